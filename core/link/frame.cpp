#include "core/link/frame.h"

#include <cstring>

#include "core/link/node_mask.h"

namespace Comm {

bool GotToEscape(unsigned char b) { return b == STX || b == ETX || b == ESC; }

char* AddByte(char b, char* out) {
    if (GotToEscape(static_cast<unsigned char>(b))) *out++ = static_cast<char>(ESC);
    *out++ = b;
    return out;
}

unsigned short GetChecksum(const char* data, unsigned long len) {
    unsigned sum = 0;
    for (unsigned long i = 0; i < len; ++i) sum += static_cast<unsigned>(static_cast<signed char>(data[i]));
    return static_cast<unsigned short>(sum);
}

int AddFrame(const void* data, unsigned len, unsigned sequence, unsigned char sourceNode, unsigned long mask,
             Commands command, char* out) {
    const auto* bytes = static_cast<const char*>(data);
    char* p = out;
    *p++ = static_cast<char>(STX);
    p = AddByte(static_cast<char>(sequence), p);
    p = AddByte(static_cast<char>(sourceNode), p);
    for (int shift = 0; shift < 32; shift += 8) p = AddByte(static_cast<char>(mask >> shift), p);
    p = AddByte(static_cast<char>(command), p);
    for (unsigned i = 0; i < len; ++i) p = AddByte(bytes[i], p);
    *p++ = static_cast<char>(ETX);
    const unsigned short checksum = len > 0 ? GetChecksum(bytes, len) : 0;
    p = AddByte(static_cast<char>(checksum & 0xFF), p);
    p = AddByte(static_cast<char>(checksum >> 8), p);
    return static_cast<int>(p - out);
}

namespace {

// The receive buffer of ReadByte: `Count` bytes from `p` on are not yet
// consumed. Lives as long as the process.
unsigned char ReadBuffer[BUFFER_SIZE];
unsigned char* p = ReadBuffer;
unsigned Count = 0;

enum class State {
    Idle,
    Sequence,
    Source,
    Mask0,
    Mask1,
    Mask2,
    Mask3,
    Command,
    Data,
    ChecksumLow,
    ChecksumHigh,
};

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
    State state = State::Idle;
    bool escaped = false;
    unsigned timeoutsLeft = LINK_TIMING.timeoutsPerRead;
    unsigned position = 0;  // data bytes stored of the current frame
    unsigned long mask = 0;
    unsigned checksum = 0;
    const unsigned long ownBit = CommUtils::GetNodeBit(ownNode);

    for (;;) {
        unsigned char b;
        if (!ReadByte(driver, b, state == State::Idle ? firstTimeoutMs : ReadPacket::TIMEOUT)) {
            if (status != nullptr) status("Tiempo de espera agotado.");
            state = State::Idle;
            if (--timeoutsLeft == 0) return false;
            continue;
        }
        if (escaped) {
            escaped = false;
        } else if (b == STX) {
            // A new frame starts; whatever was being read is dropped.
            state = State::Sequence;
            position = 0;
            mask = 0;
            continue;
        } else if (b == ETX) {
            // Only a frame whose header is complete has its data ended here;
            // anywhere else it is a broken frame.
            state = state == State::Data ? State::ChecksumLow : State::Idle;
            continue;
        } else if (b == ESC) {
            escaped = true;
            continue;
        }

        switch (state) {
            case State::Idle: break;
            case State::Sequence:
                sequence = b;
                state = State::Source;
                break;
            case State::Source:
                sourceNode = b;
                mask = 0;
                state = State::Mask0;
                break;
            case State::Mask0:
            case State::Mask1:
            case State::Mask2:
            case State::Mask3: {
                const int index = static_cast<int>(state) - static_cast<int>(State::Mask0);
                mask |= static_cast<unsigned long>(b) << (8 * index);
                state = static_cast<State>(static_cast<int>(state) + 1);
                break;
            }
            case State::Command:
                command = static_cast<Commands>(b);
                position = 0;
                state = State::Data;
                break;
            case State::Data:
                if (position == BUFFER_SIZE) {
                    // More data than the answer buffer holds: not a frame of
                    // this link. Start over at the next STX.
                    state = State::Idle;
                    break;
                }
                data[position++] = static_cast<char>(b);
                break;
            case State::ChecksumLow:
                checksum = b;
                state = State::ChecksumHigh;
                break;
            case State::ChecksumHigh:
                checksum |= static_cast<unsigned>(b) << 8;
                if (checksum == GetChecksum(data, position) && (mask & ownBit) != 0) {
                    length = position;
                    return true;
                }
                state = State::Idle;
                break;
        }
    }
}

}  // namespace Comm
