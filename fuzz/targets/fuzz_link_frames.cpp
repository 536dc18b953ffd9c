// The link's frame reader over arbitrary line traffic, and the frame writer
// read back.
//
// Input: byte 0 chooses the reading node (1 to 32), byte 1 how the traffic is
// cut into driver reads (1 to 256 bytes each; a cut of 0 is a time-out); the
// rest is the traffic.
//
// Properties: no crash and no write beyond the answer buffer (ASan); every
// accepted frame holds at most 1024 data bytes; written again with AddFrame
// to the node and read back, it gives the same header and data, and written
// to another node alone it is not taken; the reader always ends (three
// time-outs at the end of the traffic).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "core/link/communications.h"
#include "core/link/driver.h"
#include "core/link/frame.h"
#include "fuzz_util.h"

namespace {

// A driver over queued chunks; an empty chunk or an empty queue is a time-out.
class QueueDriver : public Driver {
public:
    QueueDriver() : Driver("Fuzz") {}
    std::deque<std::vector<unsigned char>> chunks;
    bool WriteByte(unsigned char) override { return true; }
    bool ReadByte(unsigned char& b, unsigned timeoutMs) override { return ReadBuffer(&b, 1, timeoutMs) == 1; }
    unsigned ReadBuffer(unsigned char* buf, unsigned len, unsigned) override {
        if (chunks.empty()) return 0;
        std::vector<unsigned char>& c = chunks.front();
        const unsigned n = std::min<unsigned>(len, static_cast<unsigned>(c.size()));
        std::copy(c.begin(), c.begin() + n, buf);
        c.erase(c.begin(), c.begin() + n);
        if (c.empty()) chunks.pop_front();
        return n;
    }
    unsigned Peek() override { return 0; }
};

// Empties the process-wide receive buffer between inputs.
void Drain() {
    QueueDriver empty;
    unsigned char b;
    while (Comm::ReadByte(&empty, b, 0)) {
    }
}

char Answer[Comm::BUFFER_SIZE];
char Again[Comm::BUFFER_SIZE];
char Frame[Comm::MaxFrameSize(Comm::BUFFER_SIZE)];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const unsigned node = data[0] % 32 + 1;
    const unsigned cut = data[1];
    Drain();
    QueueDriver driver;
    for (size_t i = 2; i < size;) {
        const size_t n = cut == 0 ? 0 : std::min<size_t>(cut, size - i);
        if (n == 0) {
            driver.chunks.emplace_back();  // a time-out
            driver.chunks.emplace_back(data + i, data + std::min(size, i + 64));
            i += 64;
            continue;
        }
        driver.chunks.emplace_back(data + i, data + i + n);
        i += n;
    }

    for (int frames = 0; frames < 10000; ++frames) {
        unsigned char sequence = 0;
        unsigned source = 0, length = 0;
        Comm::Commands command{};
        if (!Comm::ReadPacket(&driver, Answer, 1000, node, sequence, source, command, length, nullptr)) break;
        if (length > Comm::BUFFER_SIZE) fuzz::Fail("accepted frame longer than the answer buffer");

        // The accepted frame, written again to this node alone and read back.
        const int n = Comm::AddFrame(Answer, length, sequence, static_cast<unsigned char>(source), 1UL << (node - 1),
                                     command, Frame);
        if (n < 0 || static_cast<unsigned>(n) > Comm::MaxFrameSize(length)) fuzz::Fail("frame size out of bounds");
        Drain();
        QueueDriver echo;
        echo.chunks.emplace_back(Frame, Frame + n);
        unsigned char sequence2 = 0;
        unsigned source2 = 0, length2 = 0;
        Comm::Commands command2{};
        if (!Comm::ReadPacket(&echo, Again, 1000, node, sequence2, source2, command2, length2, nullptr))
            fuzz::Fail("a written frame was not read back");
        if (sequence2 != sequence || source2 != (source & 0xFF) || command2 != command || length2 != length ||
            std::memcmp(Again, Answer, length) != 0)
            fuzz::Fail("a written frame read back differently");

        // The same frame for the next node alone is not this node's.
        const unsigned other = node % 32 + 1;
        const int m = Comm::AddFrame(Answer, length, sequence, static_cast<unsigned char>(source), 1UL << (other - 1),
                                     command, Frame);
        Drain();
        QueueDriver elsewhere;
        elsewhere.chunks.emplace_back(Frame, Frame + m);
        if (Comm::ReadPacket(&elsewhere, Again, 1000, node, sequence2, source2, command2, length2, nullptr))
            fuzz::Fail("a frame for another node was taken");
    }
    Drain();
    return 0;
}
