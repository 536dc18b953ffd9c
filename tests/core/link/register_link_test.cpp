// Comm::Client end to end: through the real serial driver, over a
// pseudo-terminal, against the simulated registers. The behaviours of
// client_test.cpp run here too (this file instantiates them for this
// transport, the ones that wait real time-outs as slow tests); the tests
// below need the real line: the lost device, the held port and the driver
// factory.
#include "core/link/communications.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/base/globals.h"
#include "core/base/rwconfig.h"
#include "core/link/cserial.h"
#include "core/link/link_timing.h"
#include "fake_driver.h"
#include "link_transport.h"
#include "support/fresh_catalogue.h"
#include "tools/regsim/simulator.h"

namespace linktest {
namespace {

using regsim::Direction;
using regsim::LoggedFrame;

// The registers 1 to 3 served on a pseudo-terminal, in a working directory
// whose "drivers.a" points port 1 at it.
class PseudoTerminalTransport : public Transport {
public:
    static std::unique_ptr<Transport> Make() { return std::make_unique<PseudoTerminalTransport>(); }

    PseudoTerminalTransport() : sim_({1, 2, 3}) {
        Config drivers;
        drivers.Open("drivers.a");
        drivers.PutString("Serial1", "Device", sim_.DevicePath());
        if (!drivers.Write()) ADD_FAILURE() << "cannot write drivers.a";
    }

    regsim::Simulator& Simulator() { return sim_; }

    std::unique_ptr<Comm::Client> Connect(unsigned mask, Comm::StatusFunction status) override {
        return std::make_unique<Comm::Client>(mask, status);
    }
    std::vector<SentFrame> HostFrames(std::size_t count) override {
        sim_.WaitForLog(
            [count](const std::vector<LoggedFrame>& log) {
                return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [](const LoggedFrame& f) {
                           return f.direction == Direction::HostToSim;
                       })) >= count;
            },
            std::chrono::seconds(30));
        std::vector<SentFrame> out;
        for (const LoggedFrame& f : sim_.Log()) {
            if (f.direction != Direction::HostToSim) continue;
            SentFrame sent;
            static_cast<regsim::Frame&>(sent) = {f.sequence, f.source, f.mask, f.command, f.data};
            sent.checksumOk = f.checksumOk;
            out.push_back(std::move(sent));
        }
        return out;
    }
    void ForgetFrames() override { sim_.ClearLog(); }
    void SetFaults(unsigned node, const regsim::Faults& faults) override { sim_.SetFaults(node, faults); }
    regsim::Faults GetFaults(unsigned node) override { return sim_.GetFaults(node); }
    void WithNode(unsigned node, const std::function<void(regsim::NodeState&)>& f) override { sim_.WithNode(node, f); }
    regsim::NodeState Node(unsigned node) override { return sim_.Node(node); }
    std::chrono::milliseconds Now() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }

private:
    testsupport::FreshCatalogue dir_;
    regsim::Simulator sim_;
};

const TransportKind PseudoTerminal{"cserial", &PseudoTerminalTransport::Make};
INSTANTIATE_TEST_SUITE_P(PseudoTerminal, LinkTest, ::testing::Values(PseudoTerminal));
INSTANTIATE_TEST_SUITE_P(SlowPseudoTerminal, LinkTimeoutTest, ::testing::Values(PseudoTerminal));
INSTANTIATE_TEST_SUITE_P(PseudoTerminal, LinkDeathTest, ::testing::Values(PseudoTerminal));

// The registers 1 to 3 on a pseudo-terminal, their simulator at hand.
class RegisterLink : public LinkFixture<::testing::Test> {
protected:
    std::unique_ptr<Comm::Client> Connect(unsigned mask) {
        auto client = std::make_unique<Comm::Client>(mask, Record);
        Reported.clear();
        return client;
    }
    // The frames the host sent with a given command letter.
    std::vector<LoggedFrame> Sent(unsigned char command) {
        std::vector<LoggedFrame> out;
        for (const LoggedFrame& f : sim.Log())
            if (f.direction == Direction::HostToSim && f.command == command) out.push_back(f);
        return out;
    }

    PseudoTerminalTransport line;
    regsim::Simulator& sim = line.Simulator();
};

TEST_F(RegisterLink, LostDeviceFailsEveryNodeQuickly) {
    auto c = Connect(Mask({1, 2}));
    sim.Disconnect();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(c->EndOfTransmission());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(c->NodeStatus[0], ErrorHandling::ERR_TIMEOUT);
    EXPECT_EQ(c->NodeStatus[1], ErrorHandling::ERR_TIMEOUT);
}

TEST_F(RegisterLink, SecondClientOnAHeldPortEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto first = Connect(Mask({1}));
    EXPECT_EXIT(Comm::Client(Mask({2}), nullptr), ::testing::ExitedWithCode(1), "");
    EXPECT_TRUE(first->EndOfTransmission());
}

TEST_F(RegisterLink, UnknownDriverEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Global::HostSettings.PutString(Comm::COMMUNICATIONS_SECTION, "Driver", "parallel1");
    EXPECT_EXIT(Comm::Client(Mask({1}), nullptr), ::testing::ExitedWithCode(1), "");
}

// The factory for callers inside a host program gives null where the
// constructor ends the process, and sends nothing then.
TEST_F(RegisterLink, ConnectGivesNullInsteadOfEndingTheProcess) {
    auto first = Comm::Client::Connect(Mask({1}), Record);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Comm::Client::ConfiguredDriverName(), "Serial1");

    EXPECT_EQ(Comm::Client::Connect(Mask({2}), Record), nullptr);  // the port is held
    Global::HostSettings.PutString(Comm::COMMUNICATIONS_SECTION, "Driver", "parallel1");
    EXPECT_EQ(Comm::Client::ConfiguredDriverName(), "parallel1");
    EXPECT_EQ(Comm::Client::Connect(Mask({2}), Record), nullptr);
    // Answered, so every frame sent before it is in the log: one link start.
    EXPECT_TRUE(first->EndOfTransmission());
    EXPECT_EQ(Sent('N').size(), 1u);
}

// What a serial driver did, in order: "pause <ms>" for each turn-around
// pause (with how long it really lasted) and "write" for each block written.
struct DriverEvents {
    std::vector<std::string> events;
    std::vector<std::chrono::steady_clock::duration> pauses;
};

// The serial driver, noting its pauses and writes in `seen`, which outlives
// it (the client that takes it over deletes it).
class RecordingSerial : public cserial {
public:
    explicit RecordingSerial(DriverEvents& seen) : seen_(seen) {}
    unsigned WriteBuffer(const unsigned char* data, unsigned len) override {
        seen_.events.push_back("write");
        return cserial::WriteBuffer(data, len);
    }

protected:
    void TurnAround(unsigned ms) override {
        seen_.events.push_back("pause " + std::to_string(ms));
        const auto start = std::chrono::steady_clock::now();
        cserial::TurnAround(ms);
        seen_.pauses.push_back(std::chrono::steady_clock::now() - start);
    }

private:
    DriverEvents& seen_;
};

// In RS-485 mode every frame the link writes goes out after a pause of at
// least 1 ms, the line's turn-around; bytes written directly through
// WriteBuffer and WriteByte get none, and without RS-485 mode nothing waits.
TEST_F(RegisterLink, Rs485ModePausesBeforeEveryFrameAndOnlyThen) {
    for (bool rs485 : {true, false}) {
        SCOPED_TRACE(rs485 ? "RS-485" : "RS-232");
        sim.ClearLog();
        DriverEvents seen;
        auto* serial = new RecordingSerial(seen);
        ASSERT_TRUE(serial->Open(1));
        serial->Set485Mode(rs485);
        // Bytes outside a frame, which the registers skip.
        const unsigned char noise[2] = {0x41, 0x42};
        EXPECT_EQ(serial->WriteBuffer(noise, sizeof noise), 2u);
        EXPECT_TRUE(serial->WriteByte(0x43));
        EXPECT_EQ(seen.events, std::vector<std::string>{"write"});
        seen.events.clear();
        {
            Comm::Client c(serial, Mask({1, 2}), Record);
            ASSERT_TRUE(c.EndOfTransmission());
        }
        // The link start, the command and a poll of each node.
        const std::vector<LoggedFrame> log = sim.Log();
        const auto frames = std::count_if(log.begin(), log.end(),
                                          [](const LoggedFrame& f) { return f.direction == Direction::HostToSim; });
        EXPECT_EQ(frames, 4);
        std::vector<std::string> want;
        for (long i = 0; i < frames; ++i) {
            if (rs485) want.push_back("pause 1");
            want.push_back("write");
        }
        EXPECT_EQ(seen.events, want);
        for (const auto& pause : seen.pauses)
            EXPECT_GE(pause, std::chrono::milliseconds(Comm::LINK_TIMING.turnAroundMs));
    }
}

}  // namespace
}  // namespace linktest
