// The link's behaviours as one table over every transport: the same tests
// run against the simulated registers 1 to 3 in memory (FakeDriver, where a
// time-out costs no time) and over a pseudo-terminal through the real serial
// driver (register_link_test.cpp). Each transport instantiates the suites
// below with its own factory.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/base/globals.h"
#include "core/base/rwconfig.h"
#include "core/link/communications.h"
#include "fake_driver.h"
#include "tools/regsim/frame_codec.h"
#include "tools/regsim/register_network.h"

namespace linktest {

// A frame the host sent, as the register side decoded it.
struct SentFrame : regsim::Frame {
    bool checksumOk = true;
};

// The simulated registers and the host's way to them.
class Transport {
public:
    virtual ~Transport() = default;

    // A client for `mask` over this transport; the port must be free (one
    // client at a time holds it).
    virtual std::unique_ptr<Comm::Client> Connect(unsigned mask, Comm::StatusFunction status) = 0;
    // The frames the host sent since the last ForgetFrames, in order, once at
    // least `count` of them have reached the registers (a bound against a
    // hang: 30 s).
    virtual std::vector<SentFrame> HostFrames(std::size_t count) = 0;
    virtual void ForgetFrames() = 0;

    virtual void SetFaults(unsigned node, const regsim::Faults& faults) = 0;
    virtual regsim::Faults GetFaults(unsigned node) = 0;
    virtual void WithNode(unsigned node, const std::function<void(regsim::NodeState&)>& f) = 0;
    virtual regsim::NodeState Node(unsigned node) = 0;

    // The line's clock: real time on a pseudo-terminal, the in-memory line's
    // own otherwise.
    virtual std::chrono::milliseconds Now() = 0;
};

// A transport as the parameter of the suites below, printed as the name of
// the Driver the client talks through.
struct TransportKind {
    const char* name;
    std::unique_ptr<Transport> (*make)();
};
inline void PrintTo(const TransportKind& kind, std::ostream* os) { *os << kind.name; }

inline unsigned Mask(std::initializer_list<unsigned> nodes) {
    unsigned mask = 0;
    for (unsigned n : nodes) mask |= CommUtils::GetNodeBit(n);
    return mask;
}

// What every link test starts and ends with: empty host settings (driver
// "Serial1", host node 32) and an empty receive buffer. Record is a status
// function that collects the texts the link reports in Reported.
template <typename Base>
class LinkFixture : public Base {
protected:
    static inline std::vector<std::string> Reported;
    static void Record(const char* format, ...) { Reported.emplace_back(format); }

    void SetUp() override {
        Global::HostSettings = Config();
        DrainReceiveBuffer();
        Reported.clear();
    }
    void TearDown() override {
        Global::HostSettings = Config();
        DrainReceiveBuffer();
    }
};

// A client of the registers 1 to 3 over the transport of the parameter.
class LinkTest : public LinkFixture<::testing::TestWithParam<TransportKind>> {
protected:
    void SetUp() override {
        LinkFixture::SetUp();
        transport = GetParam().make();
    }
    void TearDown() override {
        client.reset();
        LinkFixture::TearDown();
    }

    // A new client for `mask`, the previous one ended first; the frames sent
    // before it are forgotten and nothing is reported yet.
    Comm::Client& Connect(unsigned mask) {
        client.reset();
        transport->ForgetFrames();
        client = transport->Connect(mask, Record);
        Reported.clear();
        return *client;
    }
    // Registers as new, for one row of a table: ends the client first.
    void FreshRegisters() {
        client.reset();
        transport.reset();
        transport = GetParam().make();
    }

    // The frames the host sent with a given command letter (once at least
    // `count` frames were sent in all).
    std::vector<SentFrame> Sent(unsigned char command, std::size_t count = 0) const {
        std::vector<SentFrame> out;
        for (const SentFrame& f : transport->HostFrames(count))
            if (f.command == command) out.push_back(f);
        return out;
    }
    // The command frames the host sent (link start and polls excluded).
    std::vector<SentFrame> Commands(std::size_t count = 0) const {
        std::vector<SentFrame> out;
        for (const SentFrame& f : transport->HostFrames(count))
            if (f.command != 'S' && f.command != 'N') out.push_back(f);
        return out;
    }
    // Nodes polled, in order.
    std::vector<unsigned> Polled() const {
        std::vector<unsigned> out;
        for (const SentFrame& f : Sent('S')) out.push_back(CommUtils::GetNodeFromBit(f.mask));
        return out;
    }
    unsigned PollsOf(unsigned node) const {
        const std::vector<unsigned> polled = Polled();
        return static_cast<unsigned>(std::count(polled.begin(), polled.end(), node));
    }

    // Replaces the node's faults with those `set` makes.
    void Fault(unsigned node, const std::function<void(regsim::Faults&)>& set) {
        regsim::Faults f;
        set(f);
        transport->SetFaults(node, f);
    }
    // The node answers its next command with `data` instead of executing it.
    void AnswerNextWith(unsigned node, Bytes data) {
        regsim::Faults f = transport->GetFaults(node);
        f.scriptedAnswers.push_back(std::move(data));
        transport->SetFaults(node, f);
    }
    static regsim::Record MakeRecord(unsigned code, unsigned char key, unsigned char fill) {
        regsim::Record r(regsim::FindLayout(code)->recordSize, fill);
        std::fill(r.begin(), r.begin() + regsim::FindLayout(code)->keySize, 0);
        r[0] = key;
        return r;
    }

    std::unique_ptr<Transport> transport;
    std::unique_ptr<Comm::Client> client;
};

// Behaviours that wait the link's time-outs: on a pseudo-terminal they take
// real seconds, so that transport instantiates them as slow tests.
class LinkTimeoutTest : public LinkTest {};

// Behaviours of a new process, checked in a fresh copy of the program.
class LinkDeathTest : public LinkTest {};

}  // namespace linktest
