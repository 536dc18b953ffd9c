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

}  // namespace
}  // namespace linktest
