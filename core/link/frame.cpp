#include "core/link/frame.h"

#include "core/link/node_mask.h"

namespace Comm {

namespace {

// The receive buffer of ReadByte: `Count` bytes from `p` on are not yet
// consumed. Lives as long as the process.
unsigned char ReadBuffer[BUFFER_SIZE];
unsigned char* p = ReadBuffer;
unsigned Count = 0;

}  // namespace

bool ReadByte(Driver* driver, unsigned char& b, unsigned timeoutMs) {
    if (Count == 0) {
        p = ReadBuffer;
        Count = driver->ReadBuffer(ReadBuffer, BUFFER_SIZE, timeoutMs);
        if (Count > BUFFER_SIZE) Count = BUFFER_SIZE;  // a driver that claims more than it may
        if (Count == 0) return false;
    }
    b = *p++;
    --Count;
    return true;
}

bool ReadPacket(Driver* driver, char* data, unsigned firstTimeoutMs, unsigned ownNode, unsigned char& sequence,
                unsigned& sourceNode, Commands& command, unsigned& length, void (*status)(const char*, ...)) {
    FrameDecoder decoder(data, BUFFER_SIZE);
    const unsigned ownBit = CommUtils::GetNodeBit(ownNode);
    unsigned timeouts = 0;
    for (;;) {
        unsigned char b;
        if (!ReadByte(driver, b, decoder.InFrame() ? ReadPacket::TIMEOUT : firstTimeoutMs)) {
            if (status != nullptr) status("Tiempo de espera agotado.");
            decoder.Interrupt();
            if (++timeouts == LINK_TIMING.timeoutsPerRead) return false;
        } else if (decoder.Feed(b) == FrameDecoder::Event::Frame && (decoder.Header().mask & ownBit) != 0) {
            sequence = decoder.Header().sequence;
            sourceNode = decoder.Header().source;
            command = decoder.Header().command;
            length = decoder.Length();
            return true;
        }
    }
}

}  // namespace Comm
