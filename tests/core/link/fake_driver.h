// An in-memory Driver for the link's tests: every byte written is kept (and
// decoded into frames with the register side's own codec), and reads are
// served from a queue of chunks the test fills, where an empty chunk stands
// for a time-out. Nothing waits: a time-out costs no time.
//
// FakeRegisters plays registers behind such a driver: it takes the command
// frames addressed to its nodes and answers status polls the way a register
// does, with per-node knobs for the misbehaviours the tests need.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/link/driver.h"
#include "core/link/frame.h"
#include "tools/regsim/frame_codec.h"

namespace linktest {

using Bytes = std::vector<unsigned char>;

inline Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

class FakeDriver : public Driver {
public:
    FakeDriver() : Driver("Fake") {}

    // Chunks handed out by ReadBuffer, in order; an empty chunk is one
    // time-out. An empty queue times out too.
    std::deque<Bytes> input;
    // Every byte written, and the frames they made.
    Bytes written;
    std::vector<regsim::Frame> frames;
    // Called for every complete frame written (after it is in `frames`).
    std::function<void(const regsim::Frame&)> onFrame;
    // WriteByte fails once this many bytes were written (-1: never).
    long failWriteAt = -1;
    unsigned readCalls = 0;
    unsigned timeouts = 0;

    void Feed(const Bytes& bytes) { input.push_back(bytes); }
    void FeedTimeout() { input.emplace_back(); }

    bool WriteByte(unsigned char b) override {
        if (failWriteAt >= 0 && static_cast<long>(written.size()) >= failWriteAt) return false;
        written.push_back(b);
        if (auto decoded = decoder_.Feed(b)) {
            frames.push_back(decoded->frame);
            if (onFrame) onFrame(decoded->frame);
        }
        return true;
    }
    bool ReadByte(unsigned char& b, unsigned timeoutMs) override {
        unsigned char one[1];
        if (ReadBuffer(one, 1, timeoutMs) != 1) return false;
        b = one[0];
        return true;
    }
    unsigned ReadBuffer(unsigned char* buf, unsigned len, unsigned) override {
        ++readCalls;
        if (input.empty() || input.front().empty()) {
            if (!input.empty()) input.pop_front();
            ++timeouts;
            return 0;
        }
        Bytes& chunk = input.front();
        const unsigned n = std::min<unsigned>(len, static_cast<unsigned>(chunk.size()));
        std::copy(chunk.begin(), chunk.begin() + n, buf);
        chunk.erase(chunk.begin(), chunk.begin() + n);
        if (chunk.empty()) input.pop_front();
        return n;
    }
    unsigned Peek() override {
        unsigned n = 0;
        for (const Bytes& c : input) n += static_cast<unsigned>(c.size());
        return n;
    }

    // The frames written with a given command letter.
    std::vector<regsim::Frame> FramesOf(unsigned char command) const {
        std::vector<regsim::Frame> out;
        for (const auto& f : frames)
            if (f.command == command) out.push_back(f);
        return out;
    }

private:
    regsim::FrameDecoder decoder_;
};

// A frame as a register sends it.
inline Bytes RegisterFrame(unsigned char sequence, unsigned char source, std::uint32_t mask, unsigned char command,
                           const Bytes& data, std::uint16_t checksumDelta = 0) {
    return regsim::EncodeFrame({sequence, source, mask, command, data}, checksumDelta);
}

// Registers behind a FakeDriver. A node takes every command frame whose mask
// holds its bit and answers a status poll for packet P with {last received,
// statusByte1, last processed}; when both are P the command's answer follows.
class FakeRegisters {
public:
    struct Node {
        // Answer data of a command (default: the status byte 0).
        std::function<Bytes(const regsim::Frame&)> answer;
        unsigned dropCommands = 0;      // command frames ignored (missed packets)
        unsigned busyPolls = 0;         // polls answered "received, not processed"
        bool silent = false;            // answers no poll at all
        std::deque<Bytes> rawStatus;    // status answers sent instead of the true one
        int answerSequenceDelta = 0;    // added to the answer frame's sequence
        unsigned char statusByte1 = 0;  // byte 1 of status answers (not interpreted)
        // State.
        unsigned char lastReceived = 0;
        unsigned char lastProcessed = 0;
        Bytes pending;
        unsigned commandsTaken = 0;
        unsigned polls = 0;
    };

    FakeRegisters(FakeDriver& driver, std::vector<unsigned> nodes, unsigned hostNode = 32) : driver_(driver) {
        for (unsigned n : nodes) nodes_[n];
        hostBit_ = regsim::NodeBit(hostNode);
        driver.onFrame = [this](const regsim::Frame& f) { Take(f); };
    }

    Node& operator[](unsigned node) { return nodes_.at(node); }
    // Node numbers in the order their polls arrived.
    std::vector<unsigned> pollOrder;

private:
    void Take(const regsim::Frame& f) {
        if (f.command == 'N') return;
        for (auto& [number, node] : nodes_) {
            if ((f.mask & regsim::NodeBit(number)) == 0) continue;
            if (f.command == 'S') {
                if (f.mask != regsim::NodeBit(number)) continue;
                Poll(number, node, f);
                continue;
            }
            if (node.dropCommands > 0) {
                --node.dropCommands;
                continue;
            }
            if (node.lastReceived == f.sequence && node.commandsTaken > 0) continue;  // a repeat
            ++node.commandsTaken;
            node.lastReceived = node.lastProcessed = f.sequence;
            node.pending = node.answer ? node.answer(f) : Bytes{0};
        }
    }
    void Poll(unsigned number, Node& node, const regsim::Frame& f) {
        ++node.polls;
        pollOrder.push_back(number);
        if (node.silent) return;
        const auto n = static_cast<unsigned char>(number);
        if (!node.rawStatus.empty()) {
            driver_.Feed(RegisterFrame(0, n, hostBit_, 'S', node.rawStatus.front()));
            node.rawStatus.pop_front();
            return;
        }
        unsigned char processed = node.lastProcessed;
        if (node.busyPolls > 0) {
            --node.busyPolls;
            processed = static_cast<unsigned char>(node.lastReceived - 1);
        }
        driver_.Feed(RegisterFrame(0, n, hostBit_, 'S', {node.lastReceived, node.statusByte1, processed}));
        const unsigned char packet = f.data.empty() ? 0 : f.data[0];
        if (node.lastReceived == packet && processed == packet)
            driver_.Feed(RegisterFrame(static_cast<unsigned char>(packet + node.answerSequenceDelta), n, hostBit_,
                                       f.command == 'S' ? 'A' : f.command, node.pending));
    }

    FakeDriver& driver_;
    std::map<unsigned, Node> nodes_;
    std::uint32_t hostBit_;
};

// Empties the link's process-wide receive buffer, so that a test starts
// without the bytes an earlier one left behind.
inline void DrainReceiveBuffer() {
    FakeDriver empty;
    unsigned char b;
    while (Comm::ReadByte(&empty, b, 0)) {
    }
}

}  // namespace linktest
