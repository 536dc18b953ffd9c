// Comm::Client over an in-memory driver with scripted registers: packet
// numbers, polling, retransmission, busy and silent nodes, the bytes each
// command sends and how each answer is judged.
#include "core/link/communications.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/globals.h"
#include "fake_driver.h"
#include "link_texts.h"

namespace {

using ErrorHandling::ErrNo;
using linktest::Bytes;
using linktest::FakeDriver;
using linktest::FakeRegisters;

std::vector<std::string> Reported;
void Record(const char* format, ...) { Reported.emplace_back(format); }

// `text` and NUL bytes up to `width`.
Bytes ToBytesWithNul(const std::string& text, size_t width) {
    Bytes b(text.begin(), text.end());
    b.resize(width, 0);
    return b;
}

std::vector<std::string> Repeat(const std::string& text, unsigned n) { return std::vector<std::string>(n, text); }

using namespace linktexts;

// A client over a fake driver whose registers are the given nodes; the
// driver belongs to the client, the test keeps a pointer to it.
class ClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        Global::HostSettings = Config();
        linktest::DrainReceiveBuffer();
        Reported.clear();
    }
    void TearDown() override { linktest::DrainReceiveBuffer(); }

    Comm::Client& Connect(unsigned mask, std::vector<unsigned> nodes) {
        driver = new FakeDriver;
        registers = std::make_unique<FakeRegisters>(*driver, nodes);
        client = std::make_unique<Comm::Client>(driver, mask, Record);
        Reported.clear();
        return *client;
    }
    // The command frames the client sent (link start and polls excluded).
    std::vector<regsim::Frame> Commands() const {
        std::vector<regsim::Frame> out;
        for (const auto& f : driver->frames)
            if (f.command != 'S' && f.command != 'N') out.push_back(f);
        return out;
    }
    // Makes `node` answer every command with `data`.
    void AnswerWith(unsigned node, Bytes data) {
        (*registers)[node].answer = [data](const regsim::Frame&) { return data; };
    }

    FakeDriver* driver = nullptr;
    std::unique_ptr<FakeRegisters> registers;
    std::unique_ptr<Comm::Client> client;
};

TEST_F(ClientTest, CommandGoesOnceToTheMaskAndEveryNodeIsPolledInAscendingOrder) {
    Comm::Client& c = Connect(CommUtils::GetNodeBit(3) | CommUtils::GetNodeBit(1), {1, 3});
    const std::uint8_t packet = Comm::Client::Packet;
    ASSERT_TRUE(c.EndOfTransmission());
    const auto commands = Commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].mask, 0x5u);
    EXPECT_EQ(commands[0].sequence, packet);
    EXPECT_EQ(commands[0].source, 32);
    EXPECT_EQ(registers->pollOrder, (std::vector<unsigned>{1, 3}));
    for (const auto& poll : driver->FramesOf('S')) {
        EXPECT_EQ(poll.sequence, 0);
        EXPECT_EQ(poll.data, Bytes{packet});
    }
    EXPECT_EQ(Reported, (std::vector<std::string>{Waiting, Received, Waiting, Received}));
    EXPECT_EQ(Comm::Client::Packet, static_cast<std::uint8_t>(packet + 1));
}

TEST_F(ClientTest, LinkStartTakesTwoPacketNumbersAndTheHostNodeComesFromTheSettings) {
    Global::HostSettings.PutInt(Comm::COMMUNICATIONS_SECTION, "Node", 7);
    const std::uint8_t before = Comm::Client::Packet;
    Connect(0x3, {1, 2});
    const auto starts = driver->FramesOf('N');
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].sequence, before);
    EXPECT_EQ(starts[0].source, 7);
    EXPECT_EQ(starts[0].mask, 0x3u);
    EXPECT_TRUE(starts[0].data.empty());
    EXPECT_EQ(Comm::Client::Packet, static_cast<std::uint8_t>(before + 2));
}

TEST_F(ClientTest, PacketCounterWrapsFrom255ToZero) {
    Comm::Client& c = Connect(0x1, {1});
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

TEST_F(ClientTest, EmptyMaskPollsNobodyAndOnlyTheReadingCommandsFail) {
    Comm::Client& c = Connect(0, {1});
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
    EXPECT_TRUE(driver->FramesOf('S').empty());
    EXPECT_EQ(Commands().size(), 17u);
    for (const auto& f : Commands()) EXPECT_EQ(f.mask, 0u);
    EXPECT_EQ(Comm::Client::Packet, static_cast<std::uint8_t>(before + 17));
}

// Node 1 answers only after the host has given it up, while the host waits
// for silent node 2: a status and an answer from node 1 are no answers of
// node 2, which must not be "OK" for a command it never took.
TEST_F(ClientTest, LateAnswersOfAnotherNodeAreNotTakenForThePolledOne) {
    Comm::Client& c = Connect(0x3, {1});
    (*registers)[1].silent = true;
    const std::uint8_t packet = Comm::Client::Packet;
    auto registersSee = driver->onFrame;
    driver->onFrame = [&, registersSee](const regsim::Frame& f) {
        registersSee(f);
        if (f.command == 'S' && f.mask == 0x2) {
            const Bytes late = linktest::RegisterFrame(0, 1, 1u << 31, 'S', {packet, 0, packet});
            Bytes answer = linktest::RegisterFrame(packet, 1, 1u << 31, 'E', {0});
            driver->Feed(late);
            driver->Feed(answer);
        }
    };
    EXPECT_FALSE(c.EndOfTransmission());
    EXPECT_EQ(c.NodeStatus[0], ErrorHandling::ERR_TIMEOUT);
    EXPECT_EQ(c.NodeStatus[1], ErrorHandling::ERR_TIMEOUT);
}

TEST_F(ClientTest, MissedCommandIsSentAgainToThatNodeAlone) {
    Comm::Client& c = Connect(0x3, {1, 2});
    (*registers)[2].dropCommands = 1;
    ASSERT_TRUE(c.ClearDataFile(Filecodes::PLUs));
    const auto commands = Commands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].mask, 0x3u);
    EXPECT_EQ(commands[1].mask, 0x2u);
    EXPECT_EQ(commands[1].sequence, commands[0].sequence);
    EXPECT_EQ(commands[1].data, commands[0].data);
    EXPECT_EQ(Reported, (std::vector<std::string>{Waiting, Received, Waiting, Retransmitting, Received}));
    EXPECT_EQ((*registers)[1].commandsTaken, 1u);
    EXPECT_EQ((*registers)[2].commandsTaken, 1u);
}

TEST_F(ClientTest, BusyNodeIsWaitedForWithoutCountingAttempts) {
    Comm::Client& c = Connect(0x1, {1});
    (*registers)[1].busyPolls = 5;
    ASSERT_TRUE(c.EndOfTransmission());
    std::vector<std::string> want{Waiting};
    for (int i = 0; i < 5; ++i) want.push_back(Busy);
    want.push_back(Received);
    EXPECT_EQ(Reported, want);
    EXPECT_EQ((*registers)[1].polls, 6u);
}

TEST_F(ClientTest, StatusAnswersOfTheWrongLengthCountAttemptsWithoutRetransmission) {
    for (unsigned length : {2u, 4u}) {
        SCOPED_TRACE(length);
        Comm::Client& c = Connect(0x1, {1});
        for (int i = 0; i < 3; ++i) (*registers)[1].rawStatus.push_back(Bytes(length, 0));
        EXPECT_FALSE(c.EndOfTransmission());
        EXPECT_EQ(c.NodeStatus[0], ErrorHandling::ERR_TIMEOUT);
        EXPECT_EQ(Commands().size(), 1u);
        EXPECT_EQ((*registers)[1].polls, 3u);
        EXPECT_EQ(Reported, (std::vector<std::string>{Waiting, GivingUp}));
    }
}

TEST_F(ClientTest, AnswerWithAnotherSequenceIsAFailedReadAndTheSecondEndsThePolling) {
    Comm::Client& c = Connect(0x1, {1});
    (*registers)[1].answerSequenceDelta = 1;
    EXPECT_FALSE(c.EndOfTransmission());
    EXPECT_EQ(c.NodeStatus[0], ErrorHandling::ERR_TIMEOUT);
    EXPECT_EQ((*registers)[1].polls, 2u);
    EXPECT_EQ(Reported, (std::vector<std::string>{Waiting, GivingUp}));
}

TEST_F(ClientTest, SilentNodeTimesOutTwiceAndTheOthersAreStillPolled) {
    Comm::Client& c = Connect(0x7, {1, 2, 3});
    (*registers)[2].silent = true;
    EXPECT_FALSE(c.ClearDataFile(Filecodes::Cajeros));
    EXPECT_EQ(c.NodeStatus[0], ErrorHandling::ERR_NONE);
    EXPECT_EQ(c.NodeStatus[1], ErrorHandling::ERR_TIMEOUT);
    EXPECT_EQ(c.NodeStatus[2], ErrorHandling::ERR_NONE);
    EXPECT_EQ((*registers)[2].polls, 2u);
    std::vector<std::string> want{Waiting, Received, Waiting};
    for (const auto& t : Repeat(TimedOut, 6)) want.push_back(t);
    want.push_back(GivingUp);
    want.push_back(Waiting);
    want.push_back(Received);
    EXPECT_EQ(Reported, want);
}

TEST_F(ClientTest, NodeStatusKeepsTheEntriesOfNodesOutsideTheMask) {
    Comm::Client& c = Connect(0x1, {1});
    c.NodeStatus[4] = ErrorHandling::ERR_Z_NUMBER;
    (*registers)[1].answer = [](const regsim::Frame&) { return Bytes{7}; };
    EXPECT_FALSE(c.EndOfTransmission());
    EXPECT_EQ(c.NodeStatus[0], ErrorHandling::ERR_END_OF_FILE);
    EXPECT_EQ(c.NodeStatus[4], ErrorHandling::ERR_Z_NUMBER);
}

TEST_F(ClientTest, NarrowedMaskIsNoLongerAddressed) {
    Comm::Client& c = Connect(0x3, {1, 2});
    c.SetNodeMask(0x1);
    EXPECT_EQ(c.GetNodeMask(), 0x1u);
    ASSERT_TRUE(c.EndOfTransmission());
    EXPECT_EQ(Commands().back().mask, 0x1u);
    EXPECT_EQ(registers->pollOrder, std::vector<unsigned>{1});
}

// The data bytes each command sends.
TEST_F(ClientTest, CommandsSendTheirLettersAndData) {
    Comm::Client& c = Connect(0x1, {1});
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

TEST_F(ClientTest, InitEPROMFillsEachFieldAndCutsLongTexts) {
    Comm::Client& c = Connect(0x1, {1});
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

TEST_F(ClientTest, DateAndTimeLongerThanSixCharactersAreRefusedWithoutSending) {
    Comm::Client& c = Connect(0x3, {1, 2});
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
}

TEST_F(ClientTest, CommandTooLongForTheBufferIsRefusedWithoutSending) {
    Comm::Client& c = Connect(0x1, {1});
    Bytes records(Comm::MAX_COMMAND_DATA, 0x1B);
    const std::uint8_t before = Comm::Client::Packet;
    EXPECT_FALSE(c.MultipleUpdate(Filecodes::PLUs, records.data(), static_cast<unsigned>(records.size()), 1));
    EXPECT_EQ(c.NodeStatus[0], ErrorHandling::ERR_INVALID_PARAMETER);
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(Comm::Client::Packet, before);
    // The largest command that fits goes out whole, every byte escaped.
    ASSERT_TRUE(c.MultipleUpdate(Filecodes::PLUs, records.data(), Comm::MAX_COMMAND_DATA - 4, 1));
    ASSERT_EQ(Commands().size(), 1u);
    EXPECT_EQ(Commands()[0].data.size(), Comm::MAX_COMMAND_DATA);
}

// How answers are judged: one row per command and answer.
struct AnswerCase {
    const char* name;
    Bytes answer;  // what node 1 answers
    ErrNo status;  // its NodeStatus afterwards
    bool result;
};

TEST_F(ClientTest, StatusOnlyCommandsJudgeTheirAnswer) {
    const AnswerCase cases[] = {
        {"status 0", {0x00}, ErrorHandling::ERR_NONE, true},
        {"register error", {0x15}, ErrorHandling::ERR_UNKNOWN_COMMAND, false},
        {"two bytes", {0x00, 0x00}, ErrorHandling::ERR_INVALID_ANSWER, false},
        {"no data", {}, ErrorHandling::ERR_TIMEOUT, false},
    };
    for (const AnswerCase& k : cases) {
        SCOPED_TRACE(k.name);
        Comm::Client& c = Connect(0x3, {1, 2});
        AnswerWith(1, k.answer);
        EXPECT_EQ(c.EndOfTransmission(), k.result);
        EXPECT_EQ(c.NodeStatus[0], k.status);
        EXPECT_EQ(c.NodeStatus[1], ErrorHandling::ERR_NONE);  // still polled
        EXPECT_EQ(registers->pollOrder, (std::vector<unsigned>{1, 2}));
    }
}

TEST_F(ClientTest, ZReportAndNextZAnswers) {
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
        Comm::Client& c = Connect(0x1, {1});
        AnswerWith(1, k.answer);
        Comm::ZAnswer answer;
        std::memcpy(&answer, untouched.data(), sizeof answer);
        EXPECT_EQ(c.ZReport(5, answer), k.result);
        EXPECT_EQ(c.NodeStatus[0], k.status);
        EXPECT_EQ(std::memcmp(&answer, (k.result ? full : untouched).data(), sizeof answer), 0);
    }

    Comm::Client& c = Connect(0x1, {1});
    AnswerWith(1, {0x2A, 0x00, 0x00, 0x00});
    unsigned long z = 0;
    ASSERT_TRUE(c.GetNextZ(z));
    EXPECT_EQ(z, 42u);
    AnswerWith(1, {0xFF, 0xFF, 0xFF, 0xFF});
    ASSERT_TRUE(c.GetNextZ(z));
    EXPECT_EQ(z, 0xFFFFFFFFu);
    AnswerWith(1, {0x2A, 0x00, 0x00});
    EXPECT_FALSE(c.GetNextZ(z));
    EXPECT_EQ(c.NodeStatus[0], ErrorHandling::ERR_TIMEOUT);
}

// With several nodes the node polled last counts: when it answers with a
// bare status byte, the number or record an earlier node gave is not handed
// out as its answer (the buffer then holds that node's bytes under the
// status byte).
TEST_F(ClientTest, AnAnswerOfAnEarlierNodeDoesNotStandForTheLastOne) {
    Bytes full(sizeof(Comm::ZAnswer), 0x11);
    Comm::Client& c = Connect(0x3, {1, 2});
    AnswerWith(1, full);
    AnswerWith(2, {0x00});
    Comm::ZAnswer answer;
    std::memset(&answer, 0xEE, sizeof answer);
    EXPECT_FALSE(c.ZReport(5, answer));
    EXPECT_EQ(c.NodeStatus[0], ErrorHandling::ERR_NONE);
    EXPECT_EQ(c.NodeStatus[1], ErrorHandling::ERR_NONE);
    const Bytes untouched(sizeof answer, 0xEE);
    EXPECT_EQ(std::memcmp(&answer, untouched.data(), sizeof answer), 0);

    AnswerWith(1, {0x2A, 0x00, 0x00, 0x00});
    unsigned long z = 7;
    EXPECT_FALSE(c.GetNextZ(z));
    EXPECT_EQ(z, 7u);
}

TEST_F(ClientTest, VersionAnswers) {
    Comm::Client& c = Connect(0x1, {1});
    // The status answer before each version answer leaves 0x77 in byte 1 of
    // the answer buffer: a one-byte answer has no minor number of its own.
    (*registers)[1].statusByte1 = 0x77;
    unsigned major = 99, minor = 99;
    AnswerWith(1, {0x02, 0x05});
    ASSERT_TRUE(c.GetVersion(major, minor));
    EXPECT_EQ(major, 2u);
    EXPECT_EQ(minor, 5u);
    AnswerWith(1, {0x03});
    ASSERT_TRUE(c.GetVersion(major, minor));
    EXPECT_EQ(major, 3u);
    EXPECT_EQ(minor, 0u);
    AnswerWith(1, {});
    EXPECT_FALSE(c.GetVersion(major, minor));
    EXPECT_EQ(c.NodeStatus[0], ErrorHandling::ERR_TIMEOUT);
}

TEST_F(ClientTest, RecordReadsCopyOnlyAnExactAnswerOfTheirFile) {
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
        Comm::Client& c = Connect(0x1, {1});
        AnswerWith(1, k.answer);
        Bytes out(record.size(), 0xEE);
        EXPECT_EQ(c.ReadFirst(Filecodes::PLUs, out.data(), static_cast<unsigned>(out.size())), k.result);
        EXPECT_EQ(c.NodeStatus[0], k.status);
        EXPECT_EQ(out, k.result ? record : Bytes(record.size(), 0xEE));
        if (k.status == ErrorHandling::ERR_INVALID_ANSWER) {
            EXPECT_EQ(ErrorHandling::GetLastError()->code, ErrorHandling::ERR_INVALID_ANSWER);
        }
    }
}

TEST_F(ClientTest, InitialDataIsCopiedFieldByFieldWithinTheFieldWidths) {
    Bytes data(120, 0);
    std::memcpy(data.data(), "first", 5);
    std::memset(data.data() + 12, 'B', 46);  // no NUL in the field: cut to 45
    std::memcpy(data.data() + 88, "seventh", 7);
    data[119] = 200;
    Comm::Client& c = Connect(0x1, {1});
    AnswerWith(1, data);
    char t1[12], t2[46], t3[11], t4[7], t5[5], t6[7], t7[31];
    unsigned number = 0;
    ASSERT_TRUE(c.GetEPROMData(t1, t2, t3, t4, t5, t6, t7, number));
    EXPECT_STREQ(t1, "first");
    EXPECT_EQ(std::string(t2), std::string(45, 'B'));
    EXPECT_STREQ(t3, "");
    EXPECT_STREQ(t7, "seventh");
    EXPECT_EQ(number, 200u);

    AnswerWith(1, Bytes(60, 'x'));
    EXPECT_FALSE(c.GetEPROMData(t1, t2, t3, t4, t5, t6, t7, number));
    EXPECT_EQ(c.NodeStatus[0], ErrorHandling::ERR_INVALID_ANSWER);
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

// Packet numbers of a new process: the death-test child runs this test alone
// in a freshly started copy of the program.
TEST(ClientPacketsDeathTest, NewProcessNumbersLinkStartAndCommandsFromOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto run = [] {
        std::vector<unsigned> sequences;
        for (int i = 0; i < 2; ++i) {
            auto* driver = new FakeDriver;
            FakeRegisters registers(*driver, {1});
            Comm::Client c(driver, 0x1, nullptr);
            if (!c.EndOfTransmission()) std::exit(3);
            for (const auto& f : driver->frames)
                if (f.command != 'S') sequences.push_back(f.sequence);
        }
        std::fprintf(stderr, "sequences");
        for (unsigned s : sequences) std::fprintf(stderr, " %u", s);
        std::fprintf(stderr, "\n");
        std::exit(sequences == std::vector<unsigned>{1, 3, 4, 6} ? 0 : 2);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "sequences 1 3 4 6");
}

// A register busy for the whole patience of the link: 36 s of pauses each.
TEST_F(ClientTest, SlowBusyLimitIs1200Answers) {
    {
        Comm::Client& c = Connect(0x1, {1});
        (*registers)[1].busyPolls = 1200;
        EXPECT_TRUE(c.EndOfTransmission());
    }
    Comm::Client& c = Connect(0x1, {1});
    (*registers)[1].busyPolls = 1201;
    EXPECT_FALSE(c.EndOfTransmission());
    EXPECT_EQ(c.NodeStatus[0], ErrorHandling::ERR_TIMEOUT);
    EXPECT_EQ(Reported.back(), GivingUp);
    EXPECT_EQ((*registers)[1].polls, 1201u);
}

}  // namespace
