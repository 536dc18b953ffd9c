// The host's end of the simulated line for the simulator's own tests: a raw
// terminal port on the simulator's device and the simulator's frame codec,
// so that these tests depend on nothing of the host's link code.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/pty.h"
#include "tools/regsim/frame_codec.h"
#include "tools/regsim/simulator.h"

namespace regsimtest {

using Bytes = std::vector<unsigned char>;

class HostLine {
public:
    static constexpr unsigned ANSWER_LIMIT_MS = 10000;

    explicit HostLine(const std::string& device, unsigned char hostNode = 32) : device_(device), hostNode_(hostNode) {
        Reopen();
    }

    void Close() { port_.reset(); }
    void Reopen() {
        std::string error;
        port_ = platform::TerminalPort::Open(device_, error);
        ASSERT_TRUE(port_) << error;
        decoder_.Reset();
        frames_.clear();
    }

    // A port that failed to open has already failed the test; its writes
    // and reads then fail too.
    bool TryWrite(const Bytes& bytes) { return port_ && port_->WriteAll(bytes.data(), bytes.size()); }
    void SendRaw(const Bytes& bytes) { ASSERT_TRUE(TryWrite(bytes)) << (port_ ? port_->LastError() : "no port"); }
    void Send(unsigned char sequence, std::uint32_t mask, unsigned char command, const Bytes& data = {}) {
        SendRaw(regsim::EncodeFrame({sequence, hostNode_, mask, command, data}));
    }
    // A status poll of one node for packet P.
    void Poll(unsigned node, unsigned char packet) { Send(0, regsim::NodeBit(node), 'S', {packet}); }

    // The next complete frame (good or damaged), or none within the time.
    // The default time is a bound against a hang, far above what an answer
    // takes on a busy machine; a frame that is there returns at once.
    std::optional<regsim::DecodedFrame> Read(unsigned timeoutMs = ANSWER_LIMIT_MS) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (frames_.empty()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || ReadWaiting(static_cast<unsigned>(left.count())) < 0) return std::nullopt;
        }
        regsim::DecodedFrame f = frames_.front();
        frames_.pop_front();
        return f;
    }

    // One read of the line: the bytes waiting, or the first to arrive within
    // the time (fed to the frame decoder). Their count; 0 when none came, -1
    // when the line failed.
    long ReadWaiting(unsigned timeoutMs) {
        if (!port_) return -1;
        unsigned char buffer[256];
        const long got = port_->Read(buffer, sizeof buffer, timeoutMs);
        if (got < 0) {
            lastReadFailed_ = true;
            return -1;
        }
        for (long i = 0; i < got; ++i) {
            raw_.push_back(buffer[i]);
            if (auto d = decoder_.Feed(buffer[i])) frames_.push_back(*d);
        }
        return got;
    }
    // Whether a complete frame has been read and not yet taken by Read.
    bool HasFrame() const { return !frames_.empty(); }

    // Polls and expects a good status answer; gives its three bytes.
    Bytes PollStatus(unsigned node, unsigned char packet) {
        Poll(node, packet);
        auto f = Read();
        if (!f) {
            ADD_FAILURE() << "no status answer from node " << node;
            return {};
        }
        EXPECT_TRUE(f->checksumOk);
        EXPECT_EQ(f->frame.command, 'S');
        return f->frame.data;
    }

    // Sends a command to one node, polls it and returns the answer's data.
    Bytes Exchange(unsigned node, unsigned char sequence, unsigned char command, const Bytes& data = {}) {
        Send(sequence, regsim::NodeBit(node), command, data);
        const Bytes status = PollStatus(node, sequence);
        EXPECT_EQ(status, (Bytes{sequence, 0, sequence}));
        auto answer = Read();
        if (!answer) {
            ADD_FAILURE() << "no answer to command " << command;
            return {};
        }
        EXPECT_TRUE(answer->checksumOk);
        EXPECT_EQ(answer->frame.sequence, sequence);
        return answer->frame.data;
    }

    // Every byte received so far, frames and noise alike.
    const Bytes& Raw() const { return raw_; }
    bool LastReadFailed() const { return lastReadFailed_; }
    unsigned char HostNode() const { return hostNode_; }

private:
    std::string device_;
    unsigned char hostNode_;
    std::unique_ptr<platform::TerminalPort> port_;
    regsim::FrameDecoder decoder_;
    std::deque<regsim::DecodedFrame> frames_;
    Bytes raw_;
    bool lastReadFailed_ = false;
};

// A record of `size` bytes whose first bytes are `key` and the rest `fill`.
inline Bytes MakeRecord(unsigned size, const Bytes& key, unsigned char fill = 0) {
    Bytes r(size, fill);
    std::copy(key.begin(), key.end(), r.begin());
    return r;
}

}  // namespace regsimtest
