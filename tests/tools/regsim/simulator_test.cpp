#include "tools/regsim/simulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "regsim_test_util.h"

namespace {

using regsim::Direction;
using regsim::Faults;
using regsim::LoggedFrame;
using regsim::NodeBit;
using regsim::NodeState;
using regsimtest::Bytes;
using regsimtest::HostLine;
using regsimtest::MakeRecord;

constexpr unsigned char PLU_CODE = 11;
constexpr unsigned PLU_SIZE = 53;

class SimulatorTest : public ::testing::Test {
protected:
    regsim::Simulator sim{{1, 2, 3}};
    HostLine host{sim.DevicePath()};

    // Link start for nodes 1 to 3 with packet 1: the first command is 3.
    void SetUp() override { host.Send(1, 0x7, 'N'); }

    // Waits until the simulator has seen `count` frames from the host.
    void WaitForHostFrames(std::size_t count) {
        ASSERT_TRUE(sim.WaitForLog(
            [&](const std::vector<LoggedFrame>& log) {
                return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [](const LoggedFrame& f) {
                           return f.direction == Direction::HostToSim;
                       })) >= count;
            },
            std::chrono::seconds(30)));
    }

    // A multiple-update block of PLU records for the given 5-byte codes.
    static Bytes PluBlock(const std::vector<Bytes>& records) {
        Bytes data{PLU_CODE, static_cast<unsigned char>(records.size()), 0};
        for (const Bytes& r : records) data.insert(data.end(), r.begin(), r.end());
        data.push_back(0);
        return data;
    }
    static Bytes Plu(unsigned code, unsigned char fill) {
        return MakeRecord(PLU_SIZE, {static_cast<unsigned char>(code), static_cast<unsigned char>(code >> 8), 0, 0, 0},
                          fill);
    }
    static Bytes WithCode(unsigned char code, const Bytes& record) {
        Bytes answer{code};
        answer.insert(answer.end(), record.begin(), record.end());
        return answer;
    }
};

TEST_F(SimulatorTest, CommandForSeveralNodesIsTakenByEachAndAnsweredAfterAGoodPoll) {
    sim.WithNode(3, [](NodeState& s) { s.PutRecord(PLU_CODE, Plu(1, 0)); });
    sim.WithNode(1, [](NodeState& s) { s.PutRecord(PLU_CODE, Plu(1, 0)); });
    host.Send(3, 0x3, 'c', {PLU_CODE});
    for (unsigned node : {1u, 2u}) {
        host.Poll(node, 3);
        auto status = host.Read();
        ASSERT_TRUE(status);
        EXPECT_TRUE(status->checksumOk);
        EXPECT_EQ(status->frame.data, (Bytes{3, 0, 3}));
        EXPECT_EQ(status->frame.source, node);
        EXPECT_EQ(status->frame.mask, NodeBit(32));
        auto answer = host.Read();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->frame.sequence, 3);
        EXPECT_EQ(answer->frame.source, node);
        EXPECT_EQ(answer->frame.mask, NodeBit(32));
        EXPECT_EQ(answer->frame.data, Bytes{0});
    }
    EXPECT_TRUE(sim.Node(1).Records(PLU_CODE).empty());
    // Node 3 was not addressed: it still reports the link start's packet and
    // sends no answer.
    EXPECT_EQ(host.PollStatus(3, 3), (Bytes{1, 0, 1}));
    EXPECT_FALSE(host.Read(300));
    EXPECT_EQ(sim.Node(3).Records(PLU_CODE).size(), 1u);
}

TEST_F(SimulatorTest, BlockWritesAreKeptInKeyOrderAndReadBackRecordByRecord) {
    const Bytes a = Plu(300, 0xA1), b = Plu(2, 0xB2), c = Plu(0x1234, 0xC3);
    EXPECT_EQ(host.Exchange(1, 3, 'M', PluBlock({a, b, c})), Bytes{0});
    // An equal key replaces the record.
    const Bytes b2 = Plu(2, 0xEE);
    EXPECT_EQ(host.Exchange(1, 4, 'M', PluBlock({b2})), Bytes{0});

    EXPECT_EQ(host.Exchange(1, 5, 'f', {PLU_CODE, 0}), WithCode(PLU_CODE, b2));
    EXPECT_EQ(host.Exchange(1, 6, 'n', {PLU_CODE, 0}), WithCode(PLU_CODE, a));
    EXPECT_EQ(host.Exchange(1, 7, 'R', {PLU_CODE, 0}), WithCode(PLU_CODE, a));
    EXPECT_EQ(host.Exchange(1, 8, 'n', {PLU_CODE, 0}), WithCode(PLU_CODE, c));
    EXPECT_EQ(host.Exchange(1, 9, 'n', {PLU_CODE, 0}), Bytes{7});
    EXPECT_EQ(host.Exchange(1, 10, 'f', {PLU_CODE, 0}), WithCode(PLU_CODE, b2));
    EXPECT_EQ(sim.Node(1).Records(PLU_CODE).size(), 3u);
    // An empty file answers the first read with end of file.
    EXPECT_EQ(host.Exchange(1, 11, 'f', {3, 0}), Bytes{7});
}

TEST_F(SimulatorTest, RecordCommandsAndTheirErrors) {
    const Bytes cashier = MakeRecord(37, {7, 0}, 'x');
    Bytes update{3};
    update.insert(update.end(), cashier.begin(), cashier.end());
    update.push_back(0);
    struct Case {
        unsigned char command;
        Bytes data;
        Bytes answer;
    } cases[] = {
        {'U', update, {0}},
        {'U', {3, 7, 0, 0}, {23}},  // wrong length for a cashier record
        {'M', PluBlock({Plu(1, 0)}), {0}},
        {'M', {PLU_CODE, 2, 0, 0}, {23}},  // two records announced, none sent
        {'c', {16}, {13}},                 // no data file has code 16
        {'f', {}, {23}},                   // no file code at all
        {'q', {}, {21}},                   // no such command
        {'D', {3, 7, 0, 0}, {0}},          // deletes cashier 7
        {'D', {3, 9, 0, 0}, {0}},          // nothing to delete
        {'D', {3, 7}, {23}},               // key too short
        {'F', {PLU_CODE}, {0}},
        {'R', {3, 0}, {7}},  // no cursor on the cashier file yet
        {'E', {}, {0}},
        {'B', {}, {0}},
    };
    unsigned char seq = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, static_cast<char>(c.command)));
        EXPECT_EQ(host.Exchange(1, seq++, c.command, c.data), c.answer);
    }
    const NodeState s = sim.Node(1);
    EXPECT_TRUE(s.Records(3).empty());
    EXPECT_TRUE(s.files.at(PLU_CODE).invalid);
    EXPECT_EQ(s.Records(PLU_CODE).size(), 1u);
    EXPECT_EQ(s.endOfTransmissions, 1u);
    EXPECT_EQ(s.boots, 1u);
    EXPECT_EQ(s.executed.at('U'), 2u);
}

TEST_F(SimulatorTest, RegisterQueriesAndSettings) {
    std::array<unsigned char, regsim::Z_ANSWER_SIZE> z7{};
    for (unsigned i = 0; i < z7.size(); ++i) z7[i] = static_cast<unsigned char>(i + 1);
    sim.WithNode(2, [&](NodeState& s) {
        s.versionMajor = 2;
        s.versionMinor = 5;
        s.nextZ = 42;
        s.zRecords[7] = z7;
    });
    EXPECT_EQ(host.Exchange(2, 3, 'V'), (Bytes{2, 5}));
    EXPECT_EQ(host.Exchange(2, 4, 'z'), (Bytes{0x2A, 0, 0, 0}));
    EXPECT_EQ(host.Exchange(2, 5, 'Z', {7, 0, 0, 0}), Bytes(z7.begin(), z7.end()));
    EXPECT_EQ(host.Exchange(2, 6, 'Z', {8, 0, 0, 0}), Bytes{16});

    Bytes dateTime(14, 0);
    std::copy_n("1412", 4, dateTime.begin());
    std::copy_n("235959", 6, dateTime.begin() + 7);
    EXPECT_EQ(host.Exchange(2, 7, 'T', dateTime), Bytes{0});

    Bytes init(regsim::INIT_DATA_SIZE, 0);
    std::copy_n("TIENDA", 6, init.begin());
    init[119] = 9;
    EXPECT_EQ(host.Exchange(2, 8, 'I', init), Bytes{0});
    Bytes change(39, 0);
    std::copy_n("CAJA2", 5, change.begin());
    std::copy_n("PIE", 3, change.begin() + 7);
    change[38] = 4;
    EXPECT_EQ(host.Exchange(2, 9, 'C', change), Bytes{0});
    Bytes expected = init;
    std::copy(change.begin(), change.end(), expected.begin() + 81);
    EXPECT_EQ(host.Exchange(2, 10, 'i'), expected);
    EXPECT_EQ(host.Exchange(2, 11, 'T', {1, 2}), Bytes{23});

    const NodeState s = sim.Node(2);
    EXPECT_EQ(s.date, "1412");
    EXPECT_EQ(s.time, "235959");
    EXPECT_EQ(Bytes(s.initData.begin(), s.initData.end()), expected);
}

TEST_F(SimulatorTest, ARepeatedPacketIsNotExecutedTwiceUntilANewLinkStart) {
    EXPECT_EQ(host.Exchange(1, 3, 'E'), Bytes{0});
    host.Send(3, NodeBit(1), 'E');  // a retransmission of the same packet
    EXPECT_EQ(host.PollStatus(1, 3), (Bytes{3, 0, 3}));
    ASSERT_TRUE(host.Read());  // the kept answer comes again
    EXPECT_EQ(sim.Node(1).endOfTransmissions, 1u);
    // A new host process starts its packets afresh with a link start.
    host.Send(1, NodeBit(1), 'N');
    EXPECT_EQ(host.Exchange(1, 3, 'E'), Bytes{0});
    EXPECT_EQ(sim.Node(1).endOfTransmissions, 2u);
}

TEST_F(SimulatorTest, PollsAreAnsweredOnlyByTheOneNodePolled) {
    host.Send(3, 0x7, 'E');
    host.Send(0, 0x3, 'S', {3});         // two nodes at once: nobody talks
    host.Send(0, NodeBit(4), 'S', {3});  // a node that is not there
    EXPECT_FALSE(host.Read(300));
    WaitForHostFrames(4);
    // An answer goes to the polling host's own node.
    HostLine other(sim.DevicePath(), 5);
    other.Poll(2, 3);
    auto status = other.Read();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->frame.mask, NodeBit(5));
}

TEST_F(SimulatorTest, ADamagedCommandFrameIsNotTaken) {
    host.SendRaw(regsim::EncodeFrame({3, 32, NodeBit(1), 'E', {}}, 1));
    EXPECT_EQ(host.PollStatus(1, 3), (Bytes{1, 0, 1}));
    EXPECT_EQ(sim.Node(1).endOfTransmissions, 0u);
    const auto log = sim.Log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[1].command, 'E');
    EXPECT_FALSE(log[1].checksumOk);
}

TEST_F(SimulatorTest, ServesAHostThatClosesAndReopensThePort) {
    EXPECT_EQ(host.Exchange(1, 3, 'E'), Bytes{0});
    host.Close();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    host.Reopen();
    host.Send(5, 0x7, 'N');
    EXPECT_EQ(host.Exchange(2, 7, 'E'), Bytes{0});
}

// An earlier host polled and went away without reading the answers. The new
// host's conversation uses other packet numbers, so a stale status or answer
// could not pass for its own.
TEST_F(SimulatorTest, AnswersLeftUnreadByAnEarlierHostAreDroppedAtLinkStart) {
    host.Send(3, NodeBit(1), 'E');
    host.Poll(1, 3);
    ASSERT_TRUE(sim.WaitForLog(
        [](const std::vector<LoggedFrame>& log) {
            return std::any_of(log.begin(), log.end(), [](const LoggedFrame& f) {
                return f.direction == Direction::SimToHost && f.command == 'E' && f.sequence == 3;
            });
        },
        std::chrono::seconds(30)));
    host.Close();  // the stale status and answer stay unread on the line
    host.Reopen();
    host.Send(5, 0x7, 'N');
    // Logged once the nodes have acted on it: the stale bytes are gone.
    WaitForHostFrames(4);
    EXPECT_EQ(host.Exchange(1, 7, 'E'), Bytes{0});
    EXPECT_EQ(sim.Node(1).endOfTransmissions, 2u);
}

TEST_F(SimulatorTest, LogHoldsEveryFrameInOrderWithTimes) {
    host.Exchange(1, 3, 'c', {PLU_CODE});
    const auto log = sim.Log();
    ASSERT_EQ(log.size(), 5u);
    const struct {
        Direction direction;
        unsigned char command;
        unsigned char sequence;
        Bytes data;
    } expected[] = {{Direction::HostToSim, 'N', 1, {}},
                    {Direction::HostToSim, 'c', 3, {PLU_CODE}},
                    {Direction::HostToSim, 'S', 0, {3}},
                    {Direction::SimToHost, 'S', 0, {3, 0, 3}},
                    {Direction::SimToHost, 'c', 3, {0}}};
    for (std::size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].direction, expected[i].direction) << i;
        EXPECT_EQ(log[i].command, expected[i].command) << i;
        EXPECT_EQ(log[i].sequence, expected[i].sequence) << i;
        EXPECT_EQ(log[i].data, expected[i].data) << i;
        EXPECT_TRUE(log[i].checksumOk);
        if (i > 0) {
            EXPECT_LE(log[i - 1].time, log[i].time);
        }
    }
    EXPECT_EQ(log[3].source, 1);
    EXPECT_EQ(log[3].mask, NodeBit(32));
    const std::string line = regsim::FormatLoggedFrame(log[1], sim.Started());
    EXPECT_NE(line.find(" host>sim seq=3 src=32 mask=00000001 cmd=c len=1 ok 0b"), std::string::npos) << line;
    sim.ClearLog();
    EXPECT_TRUE(sim.Log().empty());

    // Without keeping, frames reach only the listener.
    std::mutex heardLock;
    std::vector<unsigned char> heard;
    sim.SetLogListener([&](const LoggedFrame& f) {
        std::lock_guard<std::mutex> lock(heardLock);
        heard.push_back(f.command);
    });
    sim.KeepLog(false);
    host.Exchange(1, 4, 'E');
    EXPECT_TRUE(sim.Log().empty());
    std::lock_guard<std::mutex> lock(heardLock);
    EXPECT_EQ(heard, (std::vector<unsigned char>{'E', 'S', 'S', 'E'}));
    sim.SetLogListener(nullptr);
}

TEST_F(SimulatorTest, DisconnectIsALostDevice) {
    EXPECT_EQ(host.Exchange(1, 3, 'E'), Bytes{0});
    sim.Disconnect();
    // The port fails at once, as for an unplugged device, instead of timing out.
    EXPECT_FALSE(host.TryWrite(regsim::EncodeFrame(regsim::Frame{0, 32, NodeBit(1), 'S', {3}})));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(host.Read(5000));
    EXPECT_TRUE(host.LastReadFailed());
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(4));
}

// Called from the log listener, the disconnection cuts the line at that
// frame: the command was taken, and nothing is answered any more.
TEST_F(SimulatorTest, DisconnectFromTheLogListenerCutsTheLineAtThatFrame) {
    sim.SetLogListener([this](const LoggedFrame& f) {
        if (f.direction == Direction::HostToSim && f.command == 'E') sim.Disconnect();
    });
    host.Send(3, NodeBit(1), 'E');
    host.TryWrite(regsim::EncodeFrame(regsim::Frame{0, 32, NodeBit(1), 'S', {3}}));  // may find the line gone
    EXPECT_FALSE(host.Read());
    EXPECT_TRUE(host.LastReadFailed());
    EXPECT_EQ(sim.Node(1).endOfTransmissions, 1u);
}

TEST(SimulatorSetup, RefusesBadNodeLists) {
    EXPECT_THROW(regsim::Simulator({0}), std::runtime_error);
    EXPECT_THROW(regsim::Simulator({33}), std::runtime_error);
    EXPECT_THROW(regsim::Simulator({2, 2}), std::runtime_error);
    regsim::Simulator sim({32, 1});
    EXPECT_EQ(sim.Nodes(), (std::vector<unsigned>{1, 32}));
    EXPECT_THROW(sim.SetFaults(2, Faults{}), std::out_of_range);
}

TEST(SimulatorState, PutRecordKeepsKeyOrderCapacityAndSizes) {
    NodeState s;
    EXPECT_FALSE(s.PutRecord(16, Bytes(10)));        // not a data file
    EXPECT_FALSE(s.PutRecord(PLU_CODE, Bytes(52)));  // wrong size
    for (unsigned n = 30; n >= 1; --n) EXPECT_TRUE(s.PutRecord(3, MakeRecord(37, {static_cast<unsigned char>(n), 0})));
    EXPECT_FALSE(s.PutRecord(3, MakeRecord(37, {31, 0})));     // 30 cashiers at most
    EXPECT_TRUE(s.PutRecord(3, MakeRecord(37, {5, 0}, 'z')));  // replacing needs no room
    const auto records = s.Records(3);
    ASSERT_EQ(records.size(), 30u);
    for (unsigned i = 0; i < 30; ++i) EXPECT_EQ(records[i][0], i + 1);
    EXPECT_EQ(records[4][2], 'z');
    const unsigned char key[] = {5, 0};
    EXPECT_TRUE(s.DeleteRecord(3, key));
    EXPECT_FALSE(s.DeleteRecord(3, key));
}

}  // namespace
