// The scripted misbehaviour of simulated registers, each fault seen from the
// host's end of the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "regsim_test_util.h"
#include "tools/regsim/simulator.h"

namespace {

using regsim::Direction;
using regsim::Faults;
using regsim::LoggedFrame;
using regsim::NodeBit;
using regsimtest::Bytes;
using regsimtest::HostLine;
using Clock = std::chrono::steady_clock;

class FaultTest : public ::testing::Test {
protected:
    regsim::Simulator sim{{1, 2}};
    HostLine host{sim.DevicePath()};

    void SetUp() override { host.Send(1, 0x3, 'N'); }
    void Script(const Faults& f) { sim.SetFaults(1, f); }

    void WaitUntilSeen(unsigned char command, unsigned char sequence) {
        ASSERT_TRUE(sim.WaitForLog(
            [&](const std::vector<LoggedFrame>& log) {
                return std::any_of(log.begin(), log.end(), [&](const LoggedFrame& f) {
                    return f.direction == Direction::HostToSim && f.command == command && f.sequence == sequence;
                });
            },
            std::chrono::seconds(30)));
    }
};

TEST_F(FaultTest, DroppedCommandIsTakenWhenRetransmitted) {
    Faults f;
    f.dropCommands = 1;
    Script(f);
    host.Send(3, 0x3, 'E');
    EXPECT_EQ(host.PollStatus(1, 3), (Bytes{1, 0, 1}));  // missed: the link start is its last packet
    EXPECT_FALSE(host.Read(300));
    EXPECT_EQ(host.Exchange(1, 3, 'E'), Bytes{0});  // the retransmission, to node 1 alone
    EXPECT_EQ(sim.Node(1).endOfTransmissions, 1u);
    EXPECT_EQ(sim.Node(2).endOfTransmissions, 1u);
    EXPECT_EQ(sim.GetFaults(1).dropCommands, 0u);
}

TEST_F(FaultTest, DroppedPollGetsNoAnswer) {
    Faults f;
    f.dropPolls = 1;
    Script(f);
    host.Send(3, NodeBit(1), 'E');
    host.Poll(1, 3);
    EXPECT_FALSE(host.Read(300));
    EXPECT_EQ(host.PollStatus(1, 3), (Bytes{3, 0, 3}));
    EXPECT_TRUE(host.Read());
}

TEST_F(FaultTest, BusyPollsDelayTheAnswer) {
    Faults f;
    f.busyPolls = 2;
    Script(f);
    host.Send(3, NodeBit(1), 'E');
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(host.PollStatus(1, 3), (Bytes{3, 0, 2}));
        EXPECT_FALSE(host.Read(200));
    }
    EXPECT_EQ(host.PollStatus(1, 3), (Bytes{3, 0, 3}));
    auto answer = host.Read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->frame.data, Bytes{0});
}

TEST_F(FaultTest, SilentNodeTakesAndAnswersNothingUntilWokenUp) {
    Faults f;
    f.silent = true;
    Script(f);
    host.Send(3, 0x3, 'E');
    host.Poll(1, 3);
    EXPECT_FALSE(host.Read(300));
    EXPECT_EQ(sim.Node(1).endOfTransmissions, 0u);
    EXPECT_EQ(host.Exchange(2, 3, 'E'), Bytes{0});  // the other node is unaffected
    sim.SetFaults(1, Faults{});
    EXPECT_EQ(host.Exchange(1, 4, 'E'), Bytes{0});
}

TEST_F(FaultTest, FramesOutOfOrderOrDamaged) {
    struct Case {
        const char* name;
        Faults faults;
    };
    std::vector<Case> cases(4);
    cases[0].name = "bad checksum";
    cases[0].faults.badChecksum = 1;
    cases[1].name = "wrong sequence";
    cases[1].faults.wrongSequence = 1;
    cases[2].name = "wrong length";
    cases[2].faults.wrongLength = 1;
    cases[3].name = "foreign frame";
    cases[3].faults.foreignFrame = 1;
    unsigned char seq = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script(c.faults);
        host.Send(seq, NodeBit(1), 'E');
        host.Poll(1, seq);
        auto first = host.Read();
        ASSERT_TRUE(first);
        if (c.faults.badChecksum) {
            EXPECT_FALSE(first->checksumOk);  // the status, damaged; the answer follows intact
            EXPECT_EQ(first->frame.data, (Bytes{seq, 0, seq}));
            auto answer = host.Read();
            ASSERT_TRUE(answer);
            EXPECT_TRUE(answer->checksumOk);
        } else if (c.faults.wrongSequence) {
            EXPECT_EQ(first->frame.data, (Bytes{seq, 0, seq}));
            auto answer = host.Read();
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->frame.sequence, static_cast<unsigned char>(seq + 1));
        } else if (c.faults.wrongLength) {
            EXPECT_EQ(first->frame.data, (Bytes{seq, 0}));
            EXPECT_FALSE(host.Read(300));  // no answer behind a short status
        } else {
            EXPECT_EQ(first->frame.mask, NodeBit(1));  // addressed to node 1, not to the host
            EXPECT_TRUE(first->checksumOk);
            auto status = host.Read();
            ASSERT_TRUE(status);
            EXPECT_EQ(status->frame.mask, NodeBit(32));
            EXPECT_EQ(status->frame.data, (Bytes{seq, 0, seq}));
            ASSERT_TRUE(host.Read());
        }
        // The fault fired once: the next poll is answered properly.
        EXPECT_EQ(host.PollStatus(1, seq), (Bytes{seq, 0, seq}));
        auto again = host.Read();
        ASSERT_TRUE(again);
        EXPECT_TRUE(again->checksumOk);
        EXPECT_EQ(again->frame.sequence, seq);
        ++seq;
    }
    EXPECT_EQ(sim.Node(1).endOfTransmissions, 4u);
}

TEST_F(FaultTest, ScriptedStatusAnswersComeWithoutTheCommandsAnswer) {
    Faults f;
    f.scriptedStatus = {{9, 9}, {3, 0, 3, 3}};
    Script(f);
    host.Send(3, NodeBit(1), 'E');
    for (const Bytes& scripted : {Bytes{9, 9}, Bytes{3, 0, 3, 3}}) {
        EXPECT_EQ(host.PollStatus(1, 3), scripted);
        EXPECT_FALSE(host.Read(300));  // no answer behind it
    }
    // Used up: the true status, and the answer of the command taken once.
    EXPECT_EQ(host.PollStatus(1, 3), (Bytes{3, 0, 3}));
    auto answer = host.Read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->frame.data, Bytes{0});
    EXPECT_EQ(sim.Node(1).endOfTransmissions, 1u);
}

TEST_F(FaultTest, ForcedAndScriptedAnswersReplaceTheCommand) {
    sim.WithNode(1, [](regsim::NodeState& s) { s.PutRecord(3, regsimtest::MakeRecord(37, {1, 0})); });
    Faults f;
    f.forcedStatus = 5;
    f.scriptedAnswers = {{0, 0}, {}};
    Script(f);
    EXPECT_EQ(host.Exchange(1, 3, 'E'), (Bytes{0, 0}));  // scripted answers come first
    EXPECT_EQ(host.Exchange(1, 4, 'E'), Bytes{});        // an answer without data
    EXPECT_EQ(host.Exchange(1, 5, 'c', {3}), Bytes{5});
    EXPECT_EQ(host.Exchange(1, 6, 'f', {3, 0}).size(), 38u);  // faults used up: executed again
    const regsim::NodeState s = sim.Node(1);
    EXPECT_EQ(s.endOfTransmissions, 0u);
    EXPECT_EQ(s.Records(3).size(), 1u);
}

TEST_F(FaultTest, WrongFileCodeInARecordAnswer) {
    sim.WithNode(1, [](regsim::NodeState& s) { s.PutRecord(3, regsimtest::MakeRecord(37, {1, 0})); });
    Faults f;
    f.wrongFileCode = 1;
    Script(f);
    EXPECT_EQ(host.Exchange(1, 3, 'f', {3, 0})[0], 4);
    EXPECT_EQ(host.Exchange(1, 4, 'f', {3, 0})[0], 3);
}

TEST_F(FaultTest, NoiseBeforeAFrameIsSeededAndNeverAControlByte) {
    Faults f;
    f.noise = 1;
    f.noiseBytes = 40;
    Script(f);
    EXPECT_EQ(host.Exchange(1, 3, 'E'), Bytes{0});
    const Bytes& raw = host.Raw();
    ASSERT_GT(raw.size(), 40u);
    const Bytes noise(raw.begin(), raw.begin() + 40);
    EXPECT_EQ(raw[40], regsim::STX);
    for (unsigned char b : noise) EXPECT_TRUE(b != regsim::STX && b != regsim::ETX && b != regsim::ESC);

    // Another simulator gives node 1 the same noise.
    regsim::Simulator again({1});
    again.SetFaults(1, f);
    HostLine other(again.DevicePath());
    other.Send(1, NodeBit(1), 'N');
    EXPECT_EQ(other.Exchange(1, 3, 'E'), Bytes{0});
    EXPECT_EQ(Bytes(other.Raw().begin(), other.Raw().begin() + 40), noise);
}

// The first part of the status answer comes alone, the rest a pause later.
// The pause is long against any stall of this test between the first part's
// arrival and its read; the whole frame cannot come sooner than a pause after
// the poll, however busy the machine.
TEST_F(FaultTest, SplitFrameArrivesInTwoPartsAfterThePause) {
    const auto pause = std::chrono::milliseconds(1000);
    Faults f;
    f.splitPauseMs = static_cast<unsigned>(pause.count());
    Script(f);
    host.Send(3, NodeBit(1), 'E');
    const auto polled = Clock::now();
    host.Poll(1, 3);
    ASSERT_GT(host.ReadWaiting(HostLine::ANSWER_LIMIT_MS), 0);
    EXPECT_FALSE(host.HasFrame());  // only the first part is there
    auto status = host.Read();
    ASSERT_TRUE(status);
    EXPECT_GE(Clock::now() - polled, pause);
    EXPECT_EQ(status->frame.data, (Bytes{3, 0, 3}));
    ASSERT_TRUE(host.Read());
}

// Nothing at all reaches the host before the delay has passed since the
// poll, whether the pause comes before each frame or before the whole reply
// to a poll; then the status answer and the command's answer.
TEST_F(FaultTest, AnswerDelay) {
    const auto delay = std::chrono::milliseconds(400);
    const struct {
        const char* name;
        unsigned Faults::*pause;
    } rows[] = {{"before each frame", &Faults::answerDelayMs}, {"before the reply to a poll", &Faults::replyDelayMs}};
    unsigned char seq = 3;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Faults f;
        f.*row.pause = static_cast<unsigned>(delay.count());
        Script(f);
        host.Send(seq, NodeBit(1), 'E');
        const auto polled = Clock::now();
        host.Poll(1, seq);
        ASSERT_GT(host.ReadWaiting(HostLine::ANSWER_LIMIT_MS), 0);
        EXPECT_GE(Clock::now() - polled, delay);
        auto status = host.Read();
        ASSERT_TRUE(status);
        EXPECT_EQ(status->frame.data, (Bytes{seq, 0, seq}));
        auto answer = host.Read();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->frame.data, Bytes{0});
        ++seq;
    }
}

TEST_F(FaultTest, DiesAfterTheGivenNumberOfCommands) {
    Faults f;
    f.dieAfterFrames = 1;
    Script(f);
    EXPECT_EQ(host.Exchange(1, 3, 'E'), Bytes{0});  // the one command it still takes, polls included
    EXPECT_EQ(host.PollStatus(1, 3), (Bytes{3, 0, 3}));
    ASSERT_TRUE(host.Read());
    host.Send(4, 0x3, 'E');
    WaitUntilSeen('E', 4);
    host.Poll(1, 4);
    EXPECT_FALSE(host.Read(300));
    EXPECT_TRUE(sim.GetFaults(1).silent);
    EXPECT_EQ(sim.Node(1).endOfTransmissions, 1u);
    EXPECT_EQ(host.PollStatus(2, 4), (Bytes{4, 0, 4}));  // node 2 took it
}

}  // namespace
