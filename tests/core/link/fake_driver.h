// An in-memory Driver for the link's tests. Reads are served from a queue
// of chunks: those the test feeds (an empty chunk stands for a time-out),
// or, on a driver over simulated registers, what the registers send in
// answer to the frames written (decoded with the register side's own
// codec), one chunk per write the pseudo-terminal server would make.
//
// Nothing waits: the line keeps a clock of its own, in milliseconds. A read
// that finds nothing due within its time-out moves the clock on by the
// time-out and times out at once; what the registers send late (an answer
// delay, the second half of a split frame) is due that much later on the
// clock, so reads time out until it is due. Like the server, the registers
// take the host's frames one at a time: one that comes while they are still
// sending is answered after they are done.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

#include "core/link/driver.h"
#include "core/link/frame.h"
#include "tools/regsim/frame_codec.h"
#include "tools/regsim/register_network.h"

namespace linktest {

using Bytes = std::vector<unsigned char>;

// Simulated registers on an in-memory line: the register side's own nodes
// and faults, every frame the host sent them, and the line's clock. They
// outlive the drivers over them, as registers outlive the host's
// conversations with them.
struct InMemoryRegisters {
    explicit InMemoryRegisters(std::vector<unsigned> nodes) : network(std::move(nodes)) {}

    regsim::RegisterNetwork network;
    std::vector<regsim::DecodedFrame> hostFrames;
    std::uint64_t nowMs = 0;
    // When the registers are done sending what they owe the host.
    std::uint64_t sendingUntilMs = 0;
};

class FakeDriver : public Driver {
public:
    // A line with nobody on the far side: reads get only what is fed.
    FakeDriver() : Driver("Fake") {}
    // A line to simulated registers, which take every frame written.
    explicit FakeDriver(InMemoryRegisters& registers) : Driver("Fake"), registers_(&registers) {}

    unsigned readCalls = 0;
    unsigned timeouts = 0;

    void Feed(const Bytes& bytes) { input_.push_back({bytes, Now()}); }
    void FeedTimeout() { input_.emplace_back(); }

    bool WriteByte(unsigned char b) override {
        if (!registers_) return true;
        if (auto decoded = decoder_.Feed(b)) Deliver(*decoded);
        return true;
    }
    bool ReadByte(unsigned char& b, unsigned timeoutMs) override {
        unsigned char one[1];
        if (ReadBuffer(one, 1, timeoutMs) != 1) return false;
        b = one[0];
        return true;
    }
    // The next chunk (up to `len` bytes of it) when it is due within the
    // time-out; otherwise a time-out.
    unsigned ReadBuffer(unsigned char* buf, unsigned len, unsigned timeoutMs) override {
        ++readCalls;
        std::uint64_t& now = Now();
        if (input_.empty() || input_.front().bytes.empty() || input_.front().dueMs > now + timeoutMs) {
            if (!input_.empty() && input_.front().bytes.empty()) input_.pop_front();
            ++timeouts;
            now += timeoutMs;
            return 0;
        }
        Chunk& chunk = input_.front();
        now = std::max(now, chunk.dueMs);
        const unsigned n = std::min<unsigned>(len, static_cast<unsigned>(chunk.bytes.size()));
        std::copy(chunk.bytes.begin(), chunk.bytes.begin() + n, buf);
        chunk.bytes.erase(chunk.bytes.begin(), chunk.bytes.begin() + n);
        if (chunk.bytes.empty()) input_.pop_front();
        return n;
    }
    // The bytes already due.
    unsigned Peek() override {
        unsigned n = 0;
        for (const Chunk& c : input_)
            if (c.dueMs <= Now()) n += static_cast<unsigned>(c.bytes.size());
        return n;
    }

private:
    struct Chunk {
        Bytes bytes;
        std::uint64_t dueMs = 0;
    };

    std::uint64_t& Now() { return registers_ ? registers_->nowMs : ownClockMs_; }

    // A complete frame written: the registers act on it, and what they send
    // is queued with the pauses it asks for.
    void Deliver(const regsim::DecodedFrame& frame) {
        registers_->hostFrames.push_back(frame);
        regsim::RegisterNetwork::Reply reply = registers_->network.Take(frame);
        if (reply.newConversation) input_.clear();  // stale answers of an earlier host
        std::uint64_t at = std::max(Now(), registers_->sendingUntilMs);
        for (regsim::Transmission& t : reply.sent) {
            at += t.delayMs;
            if (!t.before.empty()) input_.push_back({std::move(t.before), at});
            if (const std::size_t split = t.SplitAt(); split > 0) {
                const auto half = t.bytes.begin() + static_cast<std::ptrdiff_t>(split);
                input_.push_back({Bytes(t.bytes.begin(), half), at});
                at += t.splitPauseMs;
                input_.push_back({Bytes(half, t.bytes.end()), at});
            } else {
                input_.push_back({std::move(t.bytes), at});
            }
        }
        registers_->sendingUntilMs = at;
    }

    InMemoryRegisters* registers_ = nullptr;
    std::uint64_t ownClockMs_ = 0;
    std::deque<Chunk> input_;
    regsim::FrameDecoder decoder_;
};

// A frame as a register sends it.
inline Bytes RegisterFrame(unsigned char sequence, unsigned char source, std::uint32_t mask, unsigned char command,
                           const Bytes& data, std::uint16_t checksumDelta = 0) {
    return regsim::EncodeFrame({sequence, source, mask, command, data}, checksumDelta);
}

// Empties the link's process-wide receive buffer, so that a test starts
// without the bytes an earlier one left behind.
inline void DrainReceiveBuffer() {
    FakeDriver empty;
    unsigned char b;
    while (Comm::ReadByte(&empty, b, 0)) {
    }
}

}  // namespace linktest
