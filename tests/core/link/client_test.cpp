// Comm::Client against the simulated registers, one table of behaviours run
// over every transport (link_transport.h): packet numbers, polling,
// retransmission, busy and silent nodes, damaged and stray answers, the
// bytes each command sends, how each answer is judged and the registers'
// files and settings it reaches. Here the in-memory transport, and what only
// an in-memory line can stage cheaply.
#include "core/link/communications.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/base/globals.h"
#include "core/link/link_timing.h"
#include "fake_driver.h"
#include "link_texts.h"
#include "link_transport.h"

namespace linktest {
namespace {

using ErrorHandling::ErrNo;
using namespace linktexts;

// `text` and NUL bytes up to `width`.
Bytes ToBytesWithNul(const std::string& text, size_t width) {
    Bytes b(text.begin(), text.end());
    b.resize(width, 0);
    return b;
}

std::vector<std::string> Repeat(const std::string& text, unsigned n) { return std::vector<std::string>(n, text); }

SentFrame ToSentFrame(const regsim::DecodedFrame& decoded) {
    SentFrame f;
    static_cast<regsim::Frame&>(f) = decoded.frame;
    f.checksumOk = decoded.checksumOk;
    return f;
}

// The registers 1 to 3 on an in-memory line; each client gets a new driver
// over it.
class InMemoryTransport : public Transport {
public:
    static std::unique_ptr<Transport> Make() { return std::make_unique<InMemoryTransport>(); }

    std::unique_ptr<Comm::Client> Connect(unsigned mask, Comm::StatusFunction status) override {
        return std::make_unique<Comm::Client>(new FakeDriver(registers_), mask, status);
    }
    std::vector<SentFrame> HostFrames(std::size_t) override {
        std::vector<SentFrame> out;
        for (const regsim::DecodedFrame& f : registers_.hostFrames) out.push_back(ToSentFrame(f));
        return out;
    }
    void ForgetFrames() override { registers_.hostFrames.clear(); }
    void SetFaults(unsigned node, const regsim::Faults& faults) override { registers_.network.FaultsOf(node) = faults; }
    regsim::Faults GetFaults(unsigned node) override { return registers_.network.FaultsOf(node); }
    void WithNode(unsigned node, const std::function<void(regsim::NodeState&)>& f) override {
        f(registers_.network.Node(node));
    }
    regsim::NodeState Node(unsigned node) override { return registers_.network.Node(node); }
    std::chrono::milliseconds Now() override { return std::chrono::milliseconds(registers_.nowMs); }

private:
    InMemoryRegisters registers_{{1, 2, 3}};
};

const TransportKind InMemory{"FakeDriver", &InMemoryTransport::Make};
INSTANTIATE_TEST_SUITE_P(InMemory, LinkTest, ::testing::Values(InMemory));
INSTANTIATE_TEST_SUITE_P(InMemory, LinkTimeoutTest, ::testing::Values(InMemory));
INSTANTIATE_TEST_SUITE_P(InMemory, LinkDeathTest, ::testing::Values(InMemory));

// ---- Packets and polling ----------------------------------------------

TEST_P(LinkTest, CommandGoesOnceToTheMaskAndEveryNodeIsPolledInAscendingOrder) {
    Comm::Client& c = Connect(CommUtils::GetNodeBit(3) | CommUtils::GetNodeBit(1));
    const std::uint8_t packet = Comm::Client::Packet;
    ASSERT_TRUE(c.EndOfTransmission());
    const auto commands = Commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].command, 'E');
    EXPECT_EQ(commands[0].mask, Mask({1, 3}));
    EXPECT_EQ(commands[0].sequence, packet);
    EXPECT_EQ(commands[0].source, 32);
    EXPECT_EQ(Polled(), (std::vector<unsigned>{1, 3}));
    for (const auto& poll : Sent('S')) {
        EXPECT_EQ(poll.sequence, 0);
        EXPECT_EQ(poll.data, Bytes{packet});
    }
    EXPECT_EQ(Reported, (std::vector<std::string>{Waiting, Received, Waiting, Received}));
    EXPECT_EQ(Comm::Client::Packet, static_cast<std::uint8_t>(packet + 1));
}

TEST_P(LinkTest, LinkStartTakesTwoPacketNumbersAndTheHostNodeComesFromTheSettings) {
    Global::HostSettings.PutInt(Comm::COMMUNICATIONS_SECTION, "Node", 7);
    const std::uint8_t before = Comm::Client::Packet;
    Connect(0x3);
    const auto starts = Sent('N', 1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].sequence, before);
    EXPECT_EQ(starts[0].source, 7);
    EXPECT_EQ(starts[0].mask, 0x3u);
    EXPECT_TRUE(starts[0].data.empty());
    EXPECT_EQ(Comm::Client::Packet, static_cast<std::uint8_t>(before + 2));
}

TEST_P(LinkTest, PacketCounterWrapsFrom255ToZero) {
    Comm::Client& c = Connect(0x1);
    Comm::Client::Packet = 255;
    ASSERT_TRUE(c.EndOfTransmission());
    ASSERT_TRUE(c.EndOfTransmission());
    ASSERT_TRUE(c.EndOfTransmission());
    const auto commands = Commands();
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0].sequence, 255);
    EXPECT_EQ(commands[1].sequence, 0);
    EXPECT_EQ(commands[2].sequence, 1);
}

TEST_P(LinkTest, EmptyMaskPollsNobodyAndOnlyTheReadingCommandsFail) {
    Comm::Client& c = Connect(0);
    const std::uint8_t before = Comm::Client::Packet;
    unsigned char record[8];
    unsigned major = 0, minor = 0, number = 0;
    unsigned long z = 0;
    Comm::ZAnswer answer{};
    char t1[12], t2[46], t3[11], t4[7], t5[5], t6[7], t7[31];
    EXPECT_FALSE(c.Read(Filecodes::PLUs, record, sizeof record));
    EXPECT_FALSE(c.ReadFirst(Filecodes::PLUs, record, sizeof record));
    EXPECT_FALSE(c.ReadNext(Filecodes::PLUs, record, sizeof record));
    EXPECT_FALSE(c.GetVersion(major, minor));
    EXPECT_FALSE(c.GetNextZ(z));
    EXPECT_FALSE(c.ZReport(1, answer));
    EXPECT_FALSE(c.GetEPROMData(t1, t2, t3, t4, t5, t6, t7, number));
    EXPECT_TRUE(c.Update(Filecodes::PLUs, record, sizeof record));
    EXPECT_TRUE(c.MultipleUpdate(Filecodes::PLUs, record, sizeof record, 1));
    EXPECT_TRUE(c.Delete(Filecodes::PLUs, record, 5));
    EXPECT_TRUE(c.InvalidateDataFile(Filecodes::PLUs));
    EXPECT_TRUE(c.ClearDataFile(Filecodes::PLUs));
    EXPECT_TRUE(c.EndOfTransmission());
    EXPECT_TRUE(c.Boot());
    EXPECT_TRUE(c.RemoteChangeDateTime("010125", "1200"));
    EXPECT_TRUE(c.InitEPROM("a", "b", "c", "d", "e", "f", "g", 1));
    EXPECT_TRUE(c.ChangeEPROMData("f", "g", 1));
    // Nothing is awaited: the link start and the 17 commands are all sent.
    EXPECT_TRUE(Sent('S', 18).empty());
    EXPECT_EQ(Commands().size(), 17u);
    for (const auto& f : Commands()) EXPECT_EQ(f.mask, 0u);
    EXPECT_EQ(Comm::Client::Packet, static_cast<std::uint8_t>(before + 17));
}

// One row per node set: the missed command goes again to node 2 alone, and
// a node polled after it is not troubled by the retransmission.
TEST_P(LinkTest, MissedCommandIsSentAgainToThatNodeAlone) {
    const struct {
        unsigned mask;
        std::vector<std::string> reported;
    } rows[] = {
        {Mask({1, 2}), {Waiting, Received, Waiting, Retransmitting, Received}},
        {Mask({1, 2, 3}), {Waiting, Received, Waiting, Retransmitting, Received, Waiting, Received}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mask);
        FreshRegisters();
        Comm::Client& c = Connect(row.mask);
        Fault(2, [](regsim::Faults& f) { f.dropCommands = 1; });
        ASSERT_TRUE(c.ClearDataFile(Filecodes::PLUs));
        const auto commands = Commands();
        ASSERT_EQ(commands.size(), 2u);
        EXPECT_EQ(commands[0].mask, row.mask);
        EXPECT_EQ(commands[1].mask, 0x2u);
        EXPECT_EQ(commands[1].sequence, commands[0].sequence);
        EXPECT_EQ(commands[1].data, commands[0].data);
        EXPECT_EQ(Reported, row.reported);
        EXPECT_EQ(std::count(Reported.begin(), Reported.end(), Retransmitting), 1);
        CommUtils::ForEachNode(row.mask,
                               [&](unsigned node) { EXPECT_EQ(transport->Node(node).executed['c'], 1u) << node; });
    }
}

// A node that keeps missing the command is sent it again at each status
// answer that shows the packet missing, and given up after the third such
// retransmission (here it would take the tenth); the nodes after it are
// still polled.
TEST_P(LinkTest, NodeThatKeepsMissingTheCommandIsGivenUpAfterThreeRetransmissions) {
    Comm::Client& c = Connect(Mask({1, 2, 3}));
    Fault(2, [](regsim::Faults& f) { f.dropCommands = 10; });
    EXPECT_FALSE(c.ClearDataFile(Filecodes::PLUs));
    EXPECT_EQ(c.NodeStatus[0], ErrorHandling::ERR_NONE);
    EXPECT_EQ(c.NodeStatus[1], ErrorHandling::ERR_TIMEOUT);
    EXPECT_EQ(c.NodeStatus[2], ErrorHandling::ERR_NONE);
    const auto commands = Commands();
    ASSERT_EQ(commands.size(), 4u);
    for (unsigned i = 1; i < commands.size(); ++i) {
        EXPECT_EQ(commands[i].mask, 0x2u);
        EXPECT_EQ(commands[i].sequence, commands[0].sequence);
    }
    EXPECT_EQ(Reported, (std::vector<std::string>{Waiting, Received, Waiting, Retransmitting, Retransmitting,
                                                  Retransmitting, GivingUp, Waiting, Received}));
    EXPECT_EQ(PollsOf(2), 3u);
    EXPECT_EQ(transport->Node(2).executed['c'], 0u);
}

TEST_P(LinkTest, BusyNodeIsWaitedForWithoutCountingAttempts) {
    for (unsigned busy : {5u, 4u}) {
        SCOPED_TRACE(busy);
        Comm::Client& c = Connect(0x1);
        Fault(1, [busy](regsim::Faults& f) { f.busyPolls = busy; });
        ASSERT_TRUE(c.EndOfTransmission());
        std::vector<std::string> want{Waiting};
        for (unsigned i = 0; i < busy; ++i) want.push_back(Busy);
        want.push_back(Received);
        EXPECT_EQ(Reported, want);
        EXPECT_EQ(std::count(Reported.begin(), Reported.end(), Busy), busy);
        EXPECT_EQ(Reported.back(), Received);
        EXPECT_EQ(PollsOf(1), busy + 1);
        EXPECT_EQ(Sent('S').size(), busy + 1);
    }
}

TEST_P(LinkTest, StatusAnswersOfTheWrongLengthCountAttemptsWithoutRetransmission) {
    for (unsigned length : {2u, 4u}) {
        SCOPED_TRACE(length);
        Comm::Client& c = Connect(0x1);
        Fault(1, [length](regsim::Faults& f) { f.scriptedStatus.assign(3, Bytes(length, 0)); });
        EXPECT_FALSE(c.EndOfTransmission());
        EXPECT_EQ(c.NodeStatus[0], ErrorHandling::ERR_TIMEOUT);
        EXPECT_EQ(Commands().size(), 1u);
        EXPECT_EQ(PollsOf(1), 3u);
        EXPECT_EQ(Reported, (std::vector<std::string>{Waiting, GivingUp}));
    }
}

TEST_P(LinkTest, AnswerWithAnotherSequenceIsAFailedReadAndTheSecondEndsThePolling) {
    Comm::Client& c = Connect(0x1);
    Fault(1, [](regsim::Faults& f) { f.wrongSequence = 2; });
    EXPECT_FALSE(c.EndOfTransmission());
    EXPECT_EQ(c.NodeStatus[0], ErrorHandling::ERR_TIMEOUT);
    EXPECT_EQ(PollsOf(1), 2u);
    EXPECT_EQ(Reported, (std::vector<std::string>{Waiting, GivingUp}));
}

// The first failed read is one of the three attempts too: after two status
// answers of the wrong length, an answer with another sequence ends the
// polling, though a fourth poll would have been answered well.
TEST_P(LinkTest, FirstFailedReadCountsAsAnAttempt) {
    Comm::Client& c = Connect(0x1);
    Fault(1, [](regsim::Faults& f) {
        f.wrongLength = 2;
        f.wrongSequence = 1;
    });
    EXPECT_FALSE(c.EndOfTransmission());
    EXPECT_EQ(c.NodeStatus[0], ErrorHandling::ERR_TIMEOUT);
    EXPECT_EQ(PollsOf(1), 3u);
    EXPECT_EQ(Reported, (std::vector<std::string>{Waiting, GivingUp}));
}

TEST_P(LinkTest, NodeStatusKeepsTheEntriesOfNodesOutsideTheMask) {
    Comm::Client& c = Connect(0x1);
    c.NodeStatus[4] = ErrorHandling::ERR_Z_NUMBER;
    AnswerNextWith(1, {7});
    EXPECT_FALSE(c.EndOfTransmission());
    EXPECT_EQ(c.NodeStatus[0], ErrorHandling::ERR_END_OF_FILE);
    EXPECT_EQ(c.NodeStatus[4], ErrorHandling::ERR_Z_NUMBER);
}

TEST_P(LinkTest, NarrowedMaskIsNoLongerAddressed) {
    Comm::Client& c = Connect(0x3);
    c.SetNodeMask(0x1);
    EXPECT_EQ(c.GetNodeMask(), 0x1u);
    ASSERT_TRUE(c.EndOfTransmission());
    EXPECT_EQ(Commands().back().mask, 0x1u);
    EXPECT_EQ(Polled(), std::vector<unsigned>{1});
}

// ---- Damaged and stray answers ---------------------------------------

TEST_P(LinkTest, DamagedAndStrayTrafficIsSkipped) {
    struct Case {
        const char* name;
        std::function<void(regsim::Faults&)> fault;
        unsigned polls;  // status polls needed
    };
    const Case cases[] = {
        {"noise before each frame", [](regsim::Faults& f) { f.noise = 4; }, 1},
        {"frames for another node", [](regsim::Faults& f) { f.foreignFrame = 4; }, 1},
        {"frames in two parts", [](regsim::Faults& f) { f.splitPauseMs = 200; }, 1},
        {"a broken frame before each frame", [](regsim::Faults& f) { f.brokenFrames = 4; }, 1},
        {"answer with a wrong sequence", [](regsim::Faults& f) { f.wrongSequence = 1; }, 2},
        {"status answer of two bytes", [](regsim::Faults& f) { f.wrongLength = 1; }, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Comm::Client& c = Connect(Mask({2}));
        transport->ForgetFrames();
        Fault(2, k.fault);
        unsigned major = 0, minor = 0;
        EXPECT_TRUE(c.GetVersion(major, minor));
        EXPECT_EQ(major, 1u);
        EXPECT_EQ(c.NodeStatus[1], ErrorHandling::ERR_NONE);
        EXPECT_EQ(Sent('S').size(), k.polls);
        Fault(2, [](regsim::Faults&) {});
    }
}

TEST_P(LinkTest, FramesWithAWrongChecksumAreSkipped) {
    Comm::Client& c = Connect(Mask({1}));
    // The status answer is skipped; the command's answer behind it is then
    // taken for a status answer of the wrong length, and the node is polled
    // again.
    Fault(1, [](regsim::Faults& f) { f.badChecksum = 1; });
    ASSERT_TRUE(c.EndOfTransmission());
    EXPECT_EQ(Reported, (std::vector<std::string>{Waiting, Received}));
    EXPECT_EQ(Sent('S').size(), 2u);

    // Both skipped: nothing more comes, three time-outs make a failed read.
    transport->ForgetFrames();
    Fault(1, [](regsim::Faults& f) { f.badChecksum = 2; });
    ASSERT_TRUE(c.EndOfTransmission());
    EXPECT_EQ(Reported, (std::vector<std::string>{Waiting, Received, Waiting, TimedOut, TimedOut, TimedOut, Received}));
    EXPECT_EQ(Sent('S').size(), 2u);
}

// ---- What each command sends ------------------------------------------

TEST_P(LinkTest, CommandsSendTheirLettersAndData) {
    Comm::Client& c = Connect(0x1);
    Bytes records(60);
    for (unsigned i = 0; i < records.size(); ++i) records[i] = static_cast<unsigned char>(i + 1);
    Comm::ZAnswer answer{};
    unsigned long z;
    unsigned major, minor;
    unsigned char record[4];

    c.ClearDataFile(Filecodes::PLUs);
    c.InvalidateDataFile(Filecodes::Cajeros);
    c.MultipleUpdate(Filecodes::PLUs, records.data(), 60, 3);
    c.Update(Filecodes::IVAs, records.data(), 5);
    c.Delete(Filecodes::PLUs, records.data(), 5);
    c.Read(Filecodes::PLUs, record, sizeof record);
    c.ReadFirst(Filecodes::Pagos, record, sizeof record);
    c.ReadNext(Filecodes::Pagos, record, sizeof record);
    c.EndOfTransmission();
    c.Boot();
    c.GetVersion(major, minor);
    c.GetNextZ(z);
    c.ZReport(0x01020304, answer);
    c.RemoteChangeDateTime("0125", "123456");
    c.ChangeEPROMData("1234567890", "x", 0x1FF);

    Bytes multiple{0x0B, 0x03, 0x00};
    multiple.insert(multiple.end(), records.begin(), records.end());
    multiple.push_back(0);
    Bytes update{0x07, 1, 2, 3, 4, 5, 0};
    Bytes del{0x0B, 1, 2, 3, 4, 5, 0};
    Bytes dateTime{'0', '1', '2', '5', 0, 0, 0, '1', '2', '3', '4', '5', '6', 0};
    Bytes change(39, 0);
    std::memcpy(change.data(), "123456", 6);
    change[7] = 'x';
    change[38] = 0xFF;
    const std::vector<std::pair<unsigned char, Bytes>> want{
        {'c', {0x0B}},    {'F', {0x03}},    {'M', multiple},     {'U', update},   {'D', del},
        {'R', {0x0B, 0}}, {'f', {0x0A, 0}}, {'n', {0x0A, 0}},    {'E', {}},       {'B', {}},
        {'V', {}},        {'z', {}},        {'Z', {4, 3, 2, 1}}, {'T', dateTime}, {'C', change},
    };
    const auto commands = Commands();
    ASSERT_EQ(commands.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(std::string(1, static_cast<char>(want[i].first)));
        EXPECT_EQ(commands[i].command, want[i].first);
        EXPECT_EQ(commands[i].data, want[i].second);
    }
    EXPECT_EQ(multiple.size(), 64u);
}

TEST_P(LinkTest, InitEPROMFillsEachFieldAndCutsLongTexts) {
    Comm::Client& c = Connect(0x1);
    ASSERT_TRUE(c.InitEPROM("ABCDEFGHIJKLMNOPQRST", "two", nullptr, "four", "fivefive", "six", "seven", 0x12C));
    const Bytes data = Commands().at(0).data;
    ASSERT_EQ(data.size(), 120u);
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 12), ToBytesWithNul("ABCDEFGHIJK", 12));
    EXPECT_EQ(Bytes(data.begin() + 12, data.begin() + 58), ToBytesWithNul("two", 46));
    EXPECT_EQ(Bytes(data.begin() + 58, data.begin() + 69), ToBytesWithNul("", 11));
    EXPECT_EQ(Bytes(data.begin() + 69, data.begin() + 76), ToBytesWithNul("four", 7));
    EXPECT_EQ(Bytes(data.begin() + 76, data.begin() + 81), ToBytesWithNul("five", 5));
    EXPECT_EQ(Bytes(data.begin() + 81, data.begin() + 88), ToBytesWithNul("six", 7));
    EXPECT_EQ(Bytes(data.begin() + 88, data.begin() + 119), ToBytesWithNul("seven", 31));
    EXPECT_EQ(data[119], 0x2C);
}

TEST_P(LinkTest, DateAndTimeLongerThanSixCharactersAreRefusedWithoutSending) {
    Comm::Client& c = Connect(0x3);
    struct Case {
        const char* date;
        const char* time;
    };
    const Case cases[] = {{"0101250", "1200"}, {"010125", "1200000"}, {nullptr, "1200"}, {"010125", nullptr}};
    for (const Case& k : cases) {
        EXPECT_FALSE(c.RemoteChangeDateTime(k.date, k.time));
        EXPECT_EQ(ErrorHandling::GetLastError()->code, ErrorHandling::ERR_INVALID_PARAMETER);
        EXPECT_EQ(c.NodeStatus[0], ErrorHandling::ERR_INVALID_PARAMETER);
        EXPECT_EQ(c.NodeStatus[1], ErrorHandling::ERR_INVALID_PARAMETER);
    }
    EXPECT_TRUE(Commands().empty());
    EXPECT_TRUE(c.RemoteChangeDateTime("010125", "235959"));
    // Answered, so every frame sent before it has arrived: it is the only one.
    EXPECT_EQ(Commands().size(), 1u);
}

TEST_P(LinkTest, CommandTooLongForTheBufferIsRefusedWithoutSending) {
    Comm::Client& c = Connect(0x1);
    Bytes records(Comm::MAX_COMMAND_DATA, 0x1B);
    const std::uint8_t before = Comm::Client::Packet;
    EXPECT_FALSE(c.MultipleUpdate(Filecodes::PLUs, records.data(), static_cast<unsigned>(records.size()), 1));
    EXPECT_EQ(c.NodeStatus[0], ErrorHandling::ERR_INVALID_PARAMETER);
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(Comm::Client::Packet, before);
    // The largest command that fits goes out whole, every byte escaped (the
    // register takes it, though no file has records of its size).
    AnswerNextWith(1, {0});
    ASSERT_TRUE(c.MultipleUpdate(Filecodes::PLUs, records.data(), Comm::MAX_COMMAND_DATA - 4, 1));
    ASSERT_EQ(Commands().size(), 1u);
    EXPECT_EQ(Commands()[0].data.size(), Comm::MAX_COMMAND_DATA);
}

TEST_P(LinkTest, FullBlockOfBytesThatAllNeedEscapingArrivesWhole) {
    // As many article records as fit 512 bytes, every byte 0x02, 0x03 or
    // 0x1B: the frame is twice as long on the wire and must not be cut.
    const auto code = Filecodes::PLUs;
    const unsigned size = regsim::FindLayout(code)->recordSize;
    const unsigned count = 512 / size;
    const unsigned char control[3] = {0x02, 0x03, 0x1B};
    std::vector<unsigned char> block;
    std::vector<regsim::Record> records;
    for (unsigned i = 0; i < count; ++i) {
        // The key (the first 5 bytes) spells i in base 3; distinct keys.
        regsim::Record r(size);
        unsigned digits = i;
        for (unsigned j = 0; j < size; ++j) {
            r[j] = control[j < 5 ? digits % 3 : (i + j) % 3];
            if (j < 5) digits /= 3;
        }
        records.push_back(r);
        block.insert(block.end(), r.begin(), r.end());
    }
    Comm::Client& c = Connect(Mask({1}));
    ASSERT_TRUE(c.MultipleUpdate(code, block.data(), static_cast<unsigned>(block.size()), count));
    const auto sent = Sent('M');
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].checksumOk);
    EXPECT_EQ(sent[0].data.size(), 4 + count * size);
    auto held = transport->Node(1).Records(code);
    std::sort(held.begin(), held.end());
    std::sort(records.begin(), records.end());
    EXPECT_EQ(held, records);
}

// ---- How answers are judged -------------------------------------------

// One row per command and answer.
struct AnswerCase {
    const char* name;
    Bytes answer;  // what node 1 answers
    ErrNo status;  // its NodeStatus afterwards
    bool result;
};

TEST_P(LinkTest, StatusOnlyCommandsJudgeTheirAnswer) {
    const AnswerCase cases[] = {
        {"status 0", {0x00}, ErrorHandling::ERR_NONE, true},
        {"register error", {0x15}, ErrorHandling::ERR_UNKNOWN_COMMAND, false},
        {"two bytes", {0x00, 0x00}, ErrorHandling::ERR_INVALID_ANSWER, false},
        {"no data", {}, ErrorHandling::ERR_TIMEOUT, false},
    };
    for (const AnswerCase& k : cases) {
        SCOPED_TRACE(k.name);
        Comm::Client& c = Connect(0x3);
        AnswerNextWith(1, k.answer);
        EXPECT_EQ(c.EndOfTransmission(), k.result);
        EXPECT_EQ(c.NodeStatus[0], k.status);
        EXPECT_EQ(c.NodeStatus[1], ErrorHandling::ERR_NONE);  // still polled
        EXPECT_EQ(Polled(), (std::vector<unsigned>{1, 2}));
    }
}

TEST_P(LinkTest, ForcedStatusAndWrongAnswersAreJudged) {
    Comm::Client& c = Connect(Mask({1, 2}));
    Fault(1, [](regsim::Faults& f) { f.forcedStatus = ErrorHandling::ERR_PRINTER_OFFLINE; });
    Fault(2, [](regsim::Faults& f) { f.scriptedAnswers.push_back({0, 0}); });
    EXPECT_FALSE(c.EndOfTransmission());
    EXPECT_EQ(c.NodeStatus[0], ErrorHandling::ERR_PRINTER_OFFLINE);
    EXPECT_EQ(c.NodeStatus[1], ErrorHandling::ERR_INVALID_ANSWER);

    const auto code = Filecodes::IVAs;
    const unsigned size = regsim::FindLayout(code)->recordSize;
    transport->WithNode(2, [&](regsim::NodeState& n) { n.PutRecord(code, MakeRecord(code, 1, 0x11)); });
    Comm::Client& one = Connect(Mask({2}));
    Fault(2, [](regsim::Faults& f) { f.wrongFileCode = 1; });
    std::vector<unsigned char> record(size, 0xEE);
    EXPECT_FALSE(one.ReadFirst(code, record.data(), size));
    EXPECT_EQ(one.NodeStatus[1], ErrorHandling::ERR_INVALID_ANSWER);
    EXPECT_EQ(record, std::vector<unsigned char>(size, 0xEE));
    // A record of the wrong length for this file.
    EXPECT_FALSE(one.ReadFirst(code, record.data(), size - 1));
    EXPECT_EQ(one.NodeStatus[1], ErrorHandling::ERR_INVALID_ANSWER);
    EXPECT_TRUE(one.ReadFirst(code, record.data(), size));
}

TEST_P(LinkTest, ZReportAndNextZAnswers) {
    Bytes full(72);
    for (unsigned i = 0; i < full.size(); ++i) full[i] = static_cast<unsigned char>(i * 3);
    const AnswerCase zCases[] = {
        {"72 bytes", full, ErrorHandling::ERR_NONE, true},
        {"71 bytes", Bytes(71, 1), ErrorHandling::ERR_TIMEOUT, false},
        {"73 bytes", Bytes(73, 1), ErrorHandling::ERR_TIMEOUT, false},
        {"the longest answer a frame holds", Bytes(Comm::BUFFER_SIZE, 1), ErrorHandling::ERR_TIMEOUT, false},
        {"status 0x10", {0x10}, ErrorHandling::ERR_Z_NUMBER, false},
        {"status 0", {0x00}, ErrorHandling::ERR_NONE, false},
    };
    const Bytes untouched(sizeof(Comm::ZAnswer), 0xEE);
    for (const AnswerCase& k : zCases) {
        SCOPED_TRACE(k.name);
        Comm::Client& c = Connect(0x1);
        AnswerNextWith(1, k.answer);
        Comm::ZAnswer answer;
        std::memcpy(&answer, untouched.data(), sizeof answer);
        EXPECT_EQ(c.ZReport(5, answer), k.result);
        EXPECT_EQ(c.NodeStatus[0], k.status);
        EXPECT_EQ(std::memcmp(&answer, (k.result ? full : untouched).data(), sizeof answer), 0);
    }

    Comm::Client& c = Connect(0x1);
    AnswerNextWith(1, {0x2A, 0x00, 0x00, 0x00});
    unsigned long z = 0;
    ASSERT_TRUE(c.GetNextZ(z));
    EXPECT_EQ(z, 42u);
    AnswerNextWith(1, {0xFF, 0xFF, 0xFF, 0xFF});
    ASSERT_TRUE(c.GetNextZ(z));
    EXPECT_EQ(z, 0xFFFFFFFFu);
    AnswerNextWith(1, {0x2A, 0x00, 0x00});
    EXPECT_FALSE(c.GetNextZ(z));
    EXPECT_EQ(c.NodeStatus[0], ErrorHandling::ERR_TIMEOUT);
}

// With several nodes the node polled last counts: when it answers with a
// bare status byte, the number or record an earlier node gave is not handed
// out as its answer (the buffer then holds that node's bytes under the
// status byte).
TEST_P(LinkTest, AnAnswerOfAnEarlierNodeDoesNotStandForTheLastOne) {
    Bytes full(sizeof(Comm::ZAnswer), 0x11);
    Comm::Client& c = Connect(0x3);
    AnswerNextWith(1, full);
    AnswerNextWith(2, {0x00});
    Comm::ZAnswer answer;
    std::memset(&answer, 0xEE, sizeof answer);
    EXPECT_FALSE(c.ZReport(5, answer));
    EXPECT_EQ(c.NodeStatus[0], ErrorHandling::ERR_NONE);
    EXPECT_EQ(c.NodeStatus[1], ErrorHandling::ERR_NONE);
    const Bytes untouched(sizeof answer, 0xEE);
    EXPECT_EQ(std::memcmp(&answer, untouched.data(), sizeof answer), 0);

    AnswerNextWith(1, {0x2A, 0x00, 0x00, 0x00});
    AnswerNextWith(2, {0x00});
    unsigned long z = 7;
    EXPECT_FALSE(c.GetNextZ(z));
    EXPECT_EQ(z, 7u);
}

TEST_P(LinkTest, VersionAnswers) {
    Comm::Client& c = Connect(0x1);
    // The status answer before each version answer leaves 0x77 in byte 1 of
    // the answer buffer: a one-byte answer has no minor number of its own.
    transport->WithNode(1, [](regsim::NodeState& n) { n.statusByte1 = 0x77; });
    unsigned major = 99, minor = 99;
    AnswerNextWith(1, {0x02, 0x05});
    ASSERT_TRUE(c.GetVersion(major, minor));
    EXPECT_EQ(major, 2u);
    EXPECT_EQ(minor, 5u);
    AnswerNextWith(1, {0x03});
    ASSERT_TRUE(c.GetVersion(major, minor));
    EXPECT_EQ(major, 3u);
    EXPECT_EQ(minor, 0u);
    AnswerNextWith(1, {});
    EXPECT_FALSE(c.GetVersion(major, minor));
    EXPECT_EQ(c.NodeStatus[0], ErrorHandling::ERR_TIMEOUT);
}

// A register whose status answers carry a byte 1 that is not 0, answering
// with the wrong sizes: a one-byte version answer has minor number 0 (not the
// status answer's byte left behind in the answer buffer), and a Z answer one
// byte too long is refused with nothing copied.
TEST_P(LinkTest, AnswersOfTheWrongSizeLeaveNoStaleBytes) {
    transport->WithNode(3, [](regsim::NodeState& n) { n.statusByte1 = 0x77; });
    Comm::Client& c = Connect(Mask({3}));
    Fault(3, [](regsim::Faults& f) { f.scriptedAnswers = {{9}, std::vector<unsigned char>(73, 0x11)}; });
    unsigned major = 0, minor = 99;
    ASSERT_TRUE(c.GetVersion(major, minor));
    EXPECT_EQ(major, 9u);
    EXPECT_EQ(minor, 0u);
    const std::vector<unsigned char> untouched(sizeof(Comm::ZAnswer), 0xEE);
    Comm::ZAnswer answer;
    std::memcpy(&answer, untouched.data(), sizeof answer);
    EXPECT_FALSE(c.ZReport(1, answer));
    EXPECT_EQ(c.NodeStatus[2], ErrorHandling::ERR_TIMEOUT);
    EXPECT_EQ(std::memcmp(&answer, untouched.data(), sizeof answer), 0);
}

TEST_P(LinkTest, RecordReadsCopyOnlyAnExactAnswerOfTheirFile) {
    const Bytes record{1, 2, 3, 4, 5, 6};
    auto with = [](unsigned char code, Bytes body) {
        body.insert(body.begin(), code);
        return body;
    };
    const AnswerCase cases[] = {
        {"the record", with(0x0B, record), ErrorHandling::ERR_NONE, true},
        {"another file", with(0x0C, record), ErrorHandling::ERR_INVALID_ANSWER, false},
        {"one byte short", with(0x0B, Bytes(record.begin(), record.end() - 1)), ErrorHandling::ERR_INVALID_ANSWER,
         false},
        {"one byte long", with(0x0B, Bytes{1, 2, 3, 4, 5, 6, 7}), ErrorHandling::ERR_INVALID_ANSWER, false},
        {"end of file", {0x07}, ErrorHandling::ERR_END_OF_FILE, false},
        {"status 0", {0x00}, ErrorHandling::ERR_NONE, false},
    };
    for (const AnswerCase& k : cases) {
        SCOPED_TRACE(k.name);
        Comm::Client& c = Connect(0x1);
        AnswerNextWith(1, k.answer);
        Bytes out(record.size(), 0xEE);
        EXPECT_EQ(c.ReadFirst(Filecodes::PLUs, out.data(), static_cast<unsigned>(out.size())), k.result);
        EXPECT_EQ(c.NodeStatus[0], k.status);
        EXPECT_EQ(out, k.result ? record : Bytes(record.size(), 0xEE));
        if (k.status == ErrorHandling::ERR_INVALID_ANSWER) {
            EXPECT_EQ(ErrorHandling::GetLastError()->code, ErrorHandling::ERR_INVALID_ANSWER);
        }
    }
}

TEST_P(LinkTest, InitialDataIsCopiedFieldByFieldWithinTheFieldWidths) {
    Bytes data(120, 0);
    std::memcpy(data.data(), "first", 5);
    std::memset(data.data() + 12, 'B', 46);  // no NUL in the field: cut to 45
    std::memcpy(data.data() + 88, "seventh", 7);
    data[119] = 200;
    Comm::Client& c = Connect(0x1);
    AnswerNextWith(1, data);
    char t1[12], t2[46], t3[11], t4[7], t5[5], t6[7], t7[31];
    unsigned number = 0;
    ASSERT_TRUE(c.GetEPROMData(t1, t2, t3, t4, t5, t6, t7, number));
    EXPECT_STREQ(t1, "first");
    EXPECT_EQ(std::string(t2), std::string(45, 'B'));
    EXPECT_STREQ(t3, "");
    EXPECT_STREQ(t7, "seventh");
    EXPECT_EQ(number, 200u);

    AnswerNextWith(1, Bytes(60, 'x'));
    EXPECT_FALSE(c.GetEPROMData(t1, t2, t3, t4, t5, t6, t7, number));
    EXPECT_EQ(c.NodeStatus[0], ErrorHandling::ERR_INVALID_ANSWER);
}

// ---- The registers' files and settings --------------------------------

TEST_P(LinkTest, RecordCommandsWriteAndReadTheRegistersFiles) {
    const auto code = Filecodes::IVAs;
    const unsigned size = regsim::FindLayout(code)->recordSize;
    std::vector<unsigned char> block;
    for (unsigned char key : {3, 1, 2}) {
        const auto r = MakeRecord(code, key, static_cast<unsigned char>(0x10 + key));
        block.insert(block.end(), r.begin(), r.end());
    }
    {
        Comm::Client& c = Connect(Mask({1, 2}));
        transport->WithNode(1, [&](regsim::NodeState& n) { n.PutRecord(code, MakeRecord(code, 9, 0x99)); });
        ASSERT_TRUE(c.ClearDataFile(code));
        ASSERT_TRUE(c.MultipleUpdate(code, block.data(), static_cast<unsigned>(block.size()), 3));
        const auto extra = MakeRecord(code, 4, 0x44);
        ASSERT_TRUE(c.Update(code, extra.data(), size));
        const auto gone = MakeRecord(code, 2, 0);
        ASSERT_TRUE(c.Delete(code, gone.data(), regsim::FindLayout(code)->keySize));
        EXPECT_EQ(c.NodeStatus[0], ErrorHandling::ERR_NONE);
        EXPECT_EQ(c.NodeStatus[1], ErrorHandling::ERR_NONE);
    }
    for (unsigned node : {1u, 2u}) {
        const auto records = transport->Node(node).Records(code);
        ASSERT_EQ(records.size(), 3u) << node;
        EXPECT_EQ(records[0], MakeRecord(code, 1, 0x11));
        EXPECT_EQ(records[1], MakeRecord(code, 3, 0x13));
        EXPECT_EQ(records[2], MakeRecord(code, 4, 0x44));
    }
    EXPECT_TRUE(transport->Node(3).Records(code).empty());

    // A walk over node 2's file ends with "end of file".
    Comm::Client& c = Connect(Mask({2}));
    std::vector<unsigned char> record(size);
    std::vector<std::vector<unsigned char>> walked;
    for (bool ok = c.ReadFirst(code, record.data(), size); ok; ok = c.ReadNext(code, record.data(), size))
        walked.push_back(record);
    EXPECT_EQ(c.NodeStatus[1], ErrorHandling::ERR_END_OF_FILE);
    EXPECT_EQ(walked, transport->Node(2).Records(code));

    ASSERT_TRUE(c.InvalidateDataFile(code));
    EXPECT_TRUE(transport->Node(2).files.at(code).invalid);
}

TEST_P(LinkTest, RegisterQueriesAndSettings) {
    std::array<unsigned char, 72> z{};
    for (unsigned i = 0; i < z.size(); ++i) z[i] = static_cast<unsigned char>(200 - i);
    transport->WithNode(3, [&](regsim::NodeState& n) {
        n.versionMajor = 4;
        n.versionMinor = 17;
        n.nextZ = 0x01020304;
        n.zRecords[77] = z;
    });
    Comm::Client& c = Connect(Mask({3}));
    unsigned major = 0, minor = 0;
    ASSERT_TRUE(c.GetVersion(major, minor));
    EXPECT_EQ(major, 4u);
    EXPECT_EQ(minor, 17u);
    unsigned long next = 0;
    ASSERT_TRUE(c.GetNextZ(next));
    EXPECT_EQ(next, 0x01020304u);
    Comm::ZAnswer answer{};
    ASSERT_TRUE(c.ZReport(77, answer));
    EXPECT_EQ(std::memcmp(&answer, z.data(), 72), 0);
    EXPECT_FALSE(c.ZReport(78, answer));
    EXPECT_EQ(c.NodeStatus[2], ErrorHandling::ERR_Z_NUMBER);

    ASSERT_TRUE(c.RemoteChangeDateTime("311226", "2359"));
    EXPECT_EQ(transport->Node(3).date, "311226");
    EXPECT_EQ(transport->Node(3).time, "2359");
    EXPECT_FALSE(c.RemoteChangeDateTime("3112261", "2359"));
    EXPECT_EQ(transport->Node(3).date, "311226");

    ASSERT_TRUE(c.InitEPROM("Casa", "Calle 1", "30-1", "A", "B", "C", "Sucursal", 7));
    ASSERT_TRUE(c.ChangeEPROMData("Nuevo6", "Nuevo7", 9));
    char t1[12], t2[46], t3[11], t4[7], t5[5], t6[7], t7[31];
    unsigned number = 0;
    ASSERT_TRUE(c.GetEPROMData(t1, t2, t3, t4, t5, t6, t7, number));
    EXPECT_STREQ(t1, "Casa");
    EXPECT_STREQ(t2, "Calle 1");
    EXPECT_STREQ(t3, "30-1");
    EXPECT_STREQ(t6, "Nuevo6");
    EXPECT_STREQ(t7, "Nuevo7");
    EXPECT_EQ(number, 9u);

    ASSERT_TRUE(c.Boot());
    ASSERT_TRUE(c.EndOfTransmission());
    EXPECT_EQ(transport->Node(3).boots, 1u);
    EXPECT_EQ(transport->Node(3).endOfTransmissions, 1u);
}

// ---- Time-outs and the link's patience --------------------------------

// Two reads of three one-second time-outs: about 6 s on the line's clock.
TEST_P(LinkTimeoutTest, SilentNodeTimesOutTwiceAndTheOthersAreStillPolled) {
    Comm::Client& c = Connect(0x7);
    Fault(2, [](regsim::Faults& f) { f.silent = true; });
    const auto start = transport->Now();
    EXPECT_FALSE(c.ClearDataFile(Filecodes::Cajeros));
    const auto took = transport->Now() - start;
    EXPECT_GE(took, std::chrono::seconds(6));
    EXPECT_LT(took, std::chrono::seconds(9));
    EXPECT_EQ(c.NodeStatus[0], ErrorHandling::ERR_NONE);
    EXPECT_EQ(c.NodeStatus[1], ErrorHandling::ERR_TIMEOUT);
    EXPECT_EQ(c.NodeStatus[2], ErrorHandling::ERR_NONE);
    EXPECT_EQ(PollsOf(2), 2u);
    EXPECT_EQ(Polled(), (std::vector<unsigned>{1, 2, 2, 3}));
    std::vector<std::string> want{Waiting, Received, Waiting};
    for (const auto& t : Repeat(TimedOut, 6)) want.push_back(t);
    want.push_back(GivingUp);
    want.push_back(Waiting);
    want.push_back(Received);
    EXPECT_EQ(Reported, want);
}

// A register busy for the whole patience of the link: at least 36 s of
// pauses each way. The command is taken once, however long it is polled.
TEST_P(LinkTest, SlowBusyNodeIsGivenUpAfter1200BusyAnswers) {
    Comm::Client& c = Connect(0x1);
    Fault(1, [](regsim::Faults& f) { f.busyPolls = 1201; });
    EXPECT_FALSE(c.EndOfTransmission());
    EXPECT_EQ(c.NodeStatus[0], ErrorHandling::ERR_TIMEOUT);
    EXPECT_EQ(std::count(Reported.begin(), Reported.end(), Busy), 1201);
    EXPECT_EQ(Reported.back(), GivingUp);
    EXPECT_EQ(PollsOf(1), 1201u);
    EXPECT_EQ(transport->Node(1).endOfTransmissions, 1u);

    Comm::Client& again = Connect(0x1);
    Fault(1, [](regsim::Faults& f) { f.busyPolls = 1200; });
    EXPECT_TRUE(again.EndOfTransmission());
}

// ---- A new process ----------------------------------------------------

// The first client's link start has sequence 1 and its first command 3; a
// second client starts with 4 and sends commands with 6; the counter wraps
// from 255 to 0.
TEST_P(LinkDeathTest, NewProcessNumbersItsPacketsFromOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto run = [this] {
        {
            auto first = transport->Connect(Mask({1}), nullptr);
            if (!first->EndOfTransmission()) std::exit(3);
        }
        auto second = transport->Connect(Mask({1}), nullptr);
        if (!second->EndOfTransmission()) std::exit(3);
        Comm::Client::Packet = 255;
        for (int i = 0; i < 2; ++i)
            if (!second->Boot()) std::exit(3);
        std::vector<unsigned> sequences;
        for (const SentFrame& f : transport->HostFrames(0))
            if (f.command != 'S') sequences.push_back(f.sequence);
        std::string seen = "sequences";
        for (unsigned s : sequences) seen += " " + std::to_string(s);
        std::fprintf(stderr, "%s\n", seen.c_str());
        std::exit(sequences == std::vector<unsigned>{1, 3, 4, 6, 255, 0} ? 0 : 2);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "sequences 1 3 4 6 255 0\n");
}

// ---- Only on an in-memory line ----------------------------------------

using ClientTest = LinkFixture<::testing::Test>;

// Node 1 answers only after the host has given it up, while the host waits
// for silent node 2: a status and an answer from node 1 are no answers of
// node 2, which must not be "OK" for a command it never took. (Node 1's
// reply comes 1 s after the time the host gives it, well within the time it
// then gives node 2; the line's clock makes that cost no time.)
TEST_F(ClientTest, LateAnswersOfAnotherNodeAreNotTakenForThePolledOne) {
    InMemoryRegisters registers({1, 2});
    registers.network.FaultsOf(1).replyDelayMs = Comm::LINK_TIMING.SilentNodeMs() + 1000;
    registers.network.FaultsOf(2).silent = true;
    Comm::Client c(new FakeDriver(registers), 0x3, Record);
    EXPECT_FALSE(c.EndOfTransmission());
    EXPECT_EQ(c.NodeStatus[0], ErrorHandling::ERR_TIMEOUT);
    EXPECT_EQ(c.NodeStatus[1], ErrorHandling::ERR_TIMEOUT);
}

// Frames from another node waiting on the line ahead of the polled node's
// status answer (late answers of a node given up before): one answer read
// skips up to eight of them and still takes the status answer behind; behind
// nine the read fails, and the node is polled a second time.
TEST_F(ClientTest, OneAnswerReadSkipsEightFramesFromOtherNodes) {
    const struct {
        unsigned strays;
        unsigned polls;
    } rows[] = {{8, 1}, {9, 2}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.strays);
        DrainReceiveBuffer();
        InMemoryRegisters registers({1, 2});
        auto* driver = new FakeDriver(registers);
        Comm::Client c(driver, Mask({1}), Record);
        const std::uint8_t packet = Comm::Client::Packet;
        for (unsigned i = 0; i < row.strays; ++i)
            driver->Feed(RegisterFrame(0, 2, Mask({32}), 'S', {packet, 0, packet}));
        Reported.clear();
        EXPECT_TRUE(c.EndOfTransmission());
        EXPECT_EQ(c.NodeStatus[0], ErrorHandling::ERR_NONE);
        EXPECT_EQ(Reported, (std::vector<std::string>{Waiting, Received}));
        const auto polls = std::count_if(registers.hostFrames.begin(), registers.hostFrames.end(),
                                         [](const regsim::DecodedFrame& f) { return f.frame.command == 'S'; });
        EXPECT_EQ(static_cast<unsigned>(polls), row.polls);
    }
}

TEST(CommUtils, NodeBitsAndBack) {
    EXPECT_EQ(CommUtils::GetNodeBit(1), 0x1u);
    EXPECT_EQ(CommUtils::GetNodeBit(2), 0x2u);
    EXPECT_EQ(CommUtils::GetNodeBit(32), 0x80000000u);
    EXPECT_EQ(CommUtils::GetNodeBit(0), 0x80000000u);
    EXPECT_EQ(CommUtils::GetNodeBit(33), 0x1u);
    EXPECT_EQ(CommUtils::GetNodeFromBit(0x6), 0u);
    EXPECT_EQ(CommUtils::GetNodeFromBit(0), 0u);
    EXPECT_EQ(CommUtils::GetNodeFromBit(0x80000000), 32u);
    for (unsigned n = 1; n <= 32; ++n) EXPECT_EQ(CommUtils::GetNodeFromBit(CommUtils::GetNodeBit(n)), n);
}

}  // namespace
}  // namespace linktest
