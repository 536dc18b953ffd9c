// Comm::Client end to end: through the real serial driver, over a
// pseudo-terminal, against the simulated registers. Every command with its
// answer check and records, packet numbers, retransmission, busy and silent
// nodes, damaged answers, the lost device and the held port.
#include "core/link/communications.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/base/globals.h"
#include "core/base/rwconfig.h"
#include "fake_driver.h"
#include "link_texts.h"
#include "support/fresh_catalogue.h"
#include "tools/regsim/simulator.h"

namespace {

using ErrorHandling::ErrNo;
using regsim::Direction;
using regsim::LoggedFrame;

std::vector<std::string> Reported;
void Record(const char* format, ...) { Reported.emplace_back(format); }

using namespace linktexts;

unsigned Mask(std::initializer_list<unsigned> nodes) {
    unsigned mask = 0;
    for (unsigned n : nodes) mask |= CommUtils::GetNodeBit(n);
    return mask;
}

// A working directory whose "drivers.a" points port 1 at the simulator, with
// empty host settings (driver "Serial1", host node 32).
class RegisterLink : public ::testing::Test {
protected:
    RegisterLink() : sim({1, 2, 3}) {}
    void SetUp() override {
        Global::HostSettings = Config();
        linktest::DrainReceiveBuffer();
        Config drivers;
        drivers.Open("drivers.a");
        drivers.PutString("Serial1", "Device", sim.DevicePath());
        ASSERT_TRUE(drivers.Write());
        Reported.clear();
    }
    void TearDown() override {
        Global::HostSettings = Config();
        linktest::DrainReceiveBuffer();
    }

    std::unique_ptr<Comm::Client> Connect(unsigned mask) {
        auto client = std::make_unique<Comm::Client>(mask, Record);
        Reported.clear();
        return client;
    }
    // The frames the host sent with a given command letter.
    std::vector<LoggedFrame> Sent(unsigned char command) const {
        std::vector<LoggedFrame> out;
        for (const LoggedFrame& f : sim.Log())
            if (f.direction == Direction::HostToSim && f.command == command) out.push_back(f);
        return out;
    }
    // Nodes polled, in order.
    std::vector<unsigned> Polled() const {
        std::vector<unsigned> out;
        for (const LoggedFrame& f : Sent('S')) out.push_back(CommUtils::GetNodeFromBit(f.mask));
        return out;
    }
    static regsim::Record MakeRecord(unsigned code, unsigned char key, unsigned char fill) {
        regsim::Record r(regsim::FindLayout(code)->recordSize, fill);
        std::fill(r.begin(), r.begin() + regsim::FindLayout(code)->keySize, 0);
        r[0] = key;
        return r;
    }
    void Fault(unsigned node, const std::function<void(regsim::Faults&)>& set) {
        regsim::Faults f;
        set(f);
        sim.SetFaults(node, f);
    }

    testsupport::FreshCatalogue dir;
    regsim::Simulator sim;
};

TEST_F(RegisterLink, RecordCommandsWriteAndReadTheRegistersFiles) {
    const auto code = Filecodes::IVAs;
    const unsigned size = regsim::FindLayout(code)->recordSize;
    std::vector<unsigned char> block;
    for (unsigned char key : {3, 1, 2}) {
        const auto r = MakeRecord(code, key, static_cast<unsigned char>(0x10 + key));
        block.insert(block.end(), r.begin(), r.end());
    }
    {
        auto c = Connect(Mask({1, 2}));
        sim.WithNode(1, [&](regsim::NodeState& n) { n.PutRecord(code, MakeRecord(code, 9, 0x99)); });
        ASSERT_TRUE(c->ClearDataFile(code));
        ASSERT_TRUE(c->MultipleUpdate(code, block.data(), static_cast<unsigned>(block.size()), 3));
        const auto extra = MakeRecord(code, 4, 0x44);
        ASSERT_TRUE(c->Update(code, extra.data(), size));
        const auto gone = MakeRecord(code, 2, 0);
        ASSERT_TRUE(c->Delete(code, gone.data(), regsim::FindLayout(code)->keySize));
        EXPECT_EQ(c->NodeStatus[0], ErrorHandling::ERR_NONE);
        EXPECT_EQ(c->NodeStatus[1], ErrorHandling::ERR_NONE);
    }
    for (unsigned node : {1u, 2u}) {
        const auto records = sim.Node(node).Records(code);
        ASSERT_EQ(records.size(), 3u) << node;
        EXPECT_EQ(records[0], MakeRecord(code, 1, 0x11));
        EXPECT_EQ(records[1], MakeRecord(code, 3, 0x13));
        EXPECT_EQ(records[2], MakeRecord(code, 4, 0x44));
    }
    EXPECT_TRUE(sim.Node(3).Records(code).empty());

    // A walk over node 2's file ends with "end of file".
    auto c = Connect(Mask({2}));
    std::vector<unsigned char> record(size);
    std::vector<std::vector<unsigned char>> walked;
    for (bool ok = c->ReadFirst(code, record.data(), size); ok; ok = c->ReadNext(code, record.data(), size))
        walked.push_back(record);
    EXPECT_EQ(c->NodeStatus[1], ErrorHandling::ERR_END_OF_FILE);
    EXPECT_EQ(walked, sim.Node(2).Records(code));

    ASSERT_TRUE(c->InvalidateDataFile(code));
    EXPECT_TRUE(sim.Node(2).files.at(code).invalid);
}

TEST_F(RegisterLink, FullBlockOfBytesThatAllNeedEscapingArrivesWhole) {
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
    auto c = Connect(Mask({1}));
    ASSERT_TRUE(c->MultipleUpdate(code, block.data(), static_cast<unsigned>(block.size()), count));
    const auto sent = Sent('M');
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].checksumOk);
    EXPECT_EQ(sent[0].data.size(), 4 + count * size);
    auto held = sim.Node(1).Records(code);
    std::sort(held.begin(), held.end());
    std::sort(records.begin(), records.end());
    EXPECT_EQ(held, records);
}

TEST_F(RegisterLink, RegisterQueriesAndSettings) {
    std::array<unsigned char, 72> z{};
    for (unsigned i = 0; i < z.size(); ++i) z[i] = static_cast<unsigned char>(200 - i);
    sim.WithNode(3, [&](regsim::NodeState& n) {
        n.versionMajor = 4;
        n.versionMinor = 17;
        n.nextZ = 0x01020304;
        n.zRecords[77] = z;
    });
    auto c = Connect(Mask({3}));
    unsigned major = 0, minor = 0;
    ASSERT_TRUE(c->GetVersion(major, minor));
    EXPECT_EQ(major, 4u);
    EXPECT_EQ(minor, 17u);
    unsigned long next = 0;
    ASSERT_TRUE(c->GetNextZ(next));
    EXPECT_EQ(next, 0x01020304u);
    Comm::ZAnswer answer{};
    ASSERT_TRUE(c->ZReport(77, answer));
    EXPECT_EQ(std::memcmp(&answer, z.data(), 72), 0);
    EXPECT_FALSE(c->ZReport(78, answer));
    EXPECT_EQ(c->NodeStatus[2], ErrorHandling::ERR_Z_NUMBER);

    ASSERT_TRUE(c->RemoteChangeDateTime("311226", "2359"));
    EXPECT_EQ(sim.Node(3).date, "311226");
    EXPECT_EQ(sim.Node(3).time, "2359");
    EXPECT_FALSE(c->RemoteChangeDateTime("3112261", "2359"));
    EXPECT_EQ(sim.Node(3).date, "311226");

    ASSERT_TRUE(c->InitEPROM("Casa", "Calle 1", "30-1", "A", "B", "C", "Sucursal", 7));
    ASSERT_TRUE(c->ChangeEPROMData("Nuevo6", "Nuevo7", 9));
    char t1[12], t2[46], t3[11], t4[7], t5[5], t6[7], t7[31];
    unsigned number = 0;
    ASSERT_TRUE(c->GetEPROMData(t1, t2, t3, t4, t5, t6, t7, number));
    EXPECT_STREQ(t1, "Casa");
    EXPECT_STREQ(t2, "Calle 1");
    EXPECT_STREQ(t3, "30-1");
    EXPECT_STREQ(t6, "Nuevo6");
    EXPECT_STREQ(t7, "Nuevo7");
    EXPECT_EQ(number, 9u);

    ASSERT_TRUE(c->Boot());
    ASSERT_TRUE(c->EndOfTransmission());
    EXPECT_EQ(sim.Node(3).boots, 1u);
    EXPECT_EQ(sim.Node(3).endOfTransmissions, 1u);
}

// A register whose status answers carry a byte 1 that is not 0, answering
// with the wrong sizes: a one-byte version answer has minor number 0 (not the
// status answer's byte left behind in the answer buffer), and a Z answer one
// byte too long is refused with nothing copied.
TEST_F(RegisterLink, AnswersOfTheWrongSizeLeaveNoStaleBytes) {
    sim.WithNode(3, [](regsim::NodeState& n) { n.statusByte1 = 0x77; });
    auto c = Connect(Mask({3}));
    Fault(3, [](regsim::Faults& f) { f.scriptedAnswers = {{9}, std::vector<unsigned char>(73, 0x11)}; });
    unsigned major = 0, minor = 99;
    ASSERT_TRUE(c->GetVersion(major, minor));
    EXPECT_EQ(major, 9u);
    EXPECT_EQ(minor, 0u);
    const std::vector<unsigned char> untouched(sizeof(Comm::ZAnswer), 0xEE);
    Comm::ZAnswer answer;
    std::memcpy(&answer, untouched.data(), sizeof answer);
    EXPECT_FALSE(c->ZReport(1, answer));
    EXPECT_EQ(c->NodeStatus[2], ErrorHandling::ERR_TIMEOUT);
    EXPECT_EQ(std::memcmp(&answer, untouched.data(), sizeof answer), 0);
}

TEST_F(RegisterLink, NodesArePolledInAscendingOrder) {
    auto c = Connect(Mask({3, 1}));
    ASSERT_TRUE(c->EndOfTransmission());
    EXPECT_EQ(Polled(), (std::vector<unsigned>{1, 3}));
    EXPECT_EQ(Sent('E').at(0).mask, Mask({1, 3}));
    EXPECT_EQ(Reported, (std::vector<std::string>{Waiting, Received, Waiting, Received}));
}

TEST_F(RegisterLink, MissedPacketIsSentAgainToThatNodeAlone) {
    auto c = Connect(Mask({1, 2, 3}));
    Fault(2, [](regsim::Faults& f) { f.dropCommands = 1; });
    ASSERT_TRUE(c->ClearDataFile(Filecodes::PLUs));
    const auto sent = Sent('c');
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].mask, Mask({1, 2, 3}));
    EXPECT_EQ(sent[1].mask, Mask({2}));
    EXPECT_EQ(sent[1].sequence, sent[0].sequence);
    EXPECT_EQ(sent[1].data, sent[0].data);
    EXPECT_EQ(std::count(Reported.begin(), Reported.end(), Retransmitting), 1);
    for (unsigned node : {1u, 2u, 3u}) EXPECT_EQ(sim.Node(node).executed['c'], 1u) << node;
}

TEST_F(RegisterLink, BusyNodeIsWaitedFor) {
    auto c = Connect(Mask({1}));
    Fault(1, [](regsim::Faults& f) { f.busyPolls = 4; });
    ASSERT_TRUE(c->EndOfTransmission());
    EXPECT_EQ(std::count(Reported.begin(), Reported.end(), Busy), 4);
    EXPECT_EQ(Reported.back(), Received);
    EXPECT_EQ(Sent('S').size(), 5u);
}

TEST_F(RegisterLink, ForcedStatusAndWrongAnswersAreJudged) {
    auto c = Connect(Mask({1, 2}));
    Fault(1, [](regsim::Faults& f) { f.forcedStatus = ErrorHandling::ERR_PRINTER_OFFLINE; });
    Fault(2, [](regsim::Faults& f) { f.scriptedAnswers.push_back({0, 0}); });
    EXPECT_FALSE(c->EndOfTransmission());
    EXPECT_EQ(c->NodeStatus[0], ErrorHandling::ERR_PRINTER_OFFLINE);
    EXPECT_EQ(c->NodeStatus[1], ErrorHandling::ERR_INVALID_ANSWER);

    const auto code = Filecodes::IVAs;
    const unsigned size = regsim::FindLayout(code)->recordSize;
    sim.WithNode(2, [&](regsim::NodeState& n) { n.PutRecord(code, MakeRecord(code, 1, 0x11)); });
    c.reset();  // the port is held by one client at a time
    auto one = Connect(Mask({2}));
    Fault(2, [](regsim::Faults& f) { f.wrongFileCode = 1; });
    std::vector<unsigned char> record(size, 0xEE);
    EXPECT_FALSE(one->ReadFirst(code, record.data(), size));
    EXPECT_EQ(one->NodeStatus[1], ErrorHandling::ERR_INVALID_ANSWER);
    EXPECT_EQ(record, std::vector<unsigned char>(size, 0xEE));
    // A record of the wrong length for this file.
    EXPECT_FALSE(one->ReadFirst(code, record.data(), size - 1));
    EXPECT_EQ(one->NodeStatus[1], ErrorHandling::ERR_INVALID_ANSWER);
    EXPECT_TRUE(one->ReadFirst(code, record.data(), size));
}

TEST_F(RegisterLink, DamagedAndStrayTrafficIsSkipped) {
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
        auto c = Connect(Mask({2}));
        sim.ClearLog();
        Fault(2, k.fault);
        unsigned major = 0, minor = 0;
        EXPECT_TRUE(c->GetVersion(major, minor));
        EXPECT_EQ(major, 1u);
        EXPECT_EQ(c->NodeStatus[1], ErrorHandling::ERR_NONE);
        EXPECT_EQ(Sent('S').size(), k.polls);
        Fault(2, [](regsim::Faults&) {});
    }
}

TEST_F(RegisterLink, FramesWithAWrongChecksumAreSkipped) {
    auto c = Connect(Mask({1}));
    // The status answer is skipped; the command's answer behind it is then
    // taken for a status answer of the wrong length, and the node is polled
    // again.
    Fault(1, [](regsim::Faults& f) { f.badChecksum = 1; });
    ASSERT_TRUE(c->EndOfTransmission());
    EXPECT_EQ(Reported, (std::vector<std::string>{Waiting, Received}));
    EXPECT_EQ(Sent('S').size(), 2u);

    // Both skipped: nothing more comes, three time-outs make a failed read.
    sim.ClearLog();
    Fault(1, [](regsim::Faults& f) { f.badChecksum = 2; });
    ASSERT_TRUE(c->EndOfTransmission());
    EXPECT_EQ(Reported, (std::vector<std::string>{Waiting, Received, Waiting, TimedOut, TimedOut, TimedOut, Received}));
    EXPECT_EQ(Sent('S').size(), 2u);
}

TEST_F(RegisterLink, LostDeviceFailsEveryNodeQuickly) {
    auto c = Connect(Mask({1, 2}));
    sim.Disconnect();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(c->EndOfTransmission());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(c->NodeStatus[0], ErrorHandling::ERR_TIMEOUT);
    EXPECT_EQ(c->NodeStatus[1], ErrorHandling::ERR_TIMEOUT);
}

// Packet numbers of a new process, checked in a fresh copy of the program.
TEST_F(RegisterLink, NewProcessNumbersItsPacketsFromOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto run = [this] {
        {
            Comm::Client first(Mask({1}), nullptr);
            if (!first.EndOfTransmission()) std::exit(3);
        }
        Comm::Client second(Mask({1}), nullptr);
        if (!second.EndOfTransmission()) std::exit(3);
        Comm::Client::Packet = 255;
        for (int i = 0; i < 2; ++i)
            if (!second.Boot()) std::exit(3);
        std::string seen = "sequences";
        for (const LoggedFrame& f : sim.Log())
            if (f.direction == Direction::HostToSim && f.command != 'S') seen += " " + std::to_string(f.sequence);
        std::fprintf(stderr, "%s\n", seen.c_str());
        std::exit(0);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "sequences 1 3 4 6 255 0\n");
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

// About 6 s: two reads of three one-second time-outs.
TEST_F(RegisterLink, SlowSilentNodeIsGivenUpAfterTwoPolls) {
    auto c = Connect(Mask({1, 2, 3}));
    Fault(2, [](regsim::Faults& f) { f.silent = true; });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(c->EndOfTransmission());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::seconds(6));
    EXPECT_LT(took, std::chrono::seconds(9));
    EXPECT_EQ(c->NodeStatus[0], ErrorHandling::ERR_NONE);
    EXPECT_EQ(c->NodeStatus[1], ErrorHandling::ERR_TIMEOUT);
    EXPECT_EQ(c->NodeStatus[2], ErrorHandling::ERR_NONE);
    EXPECT_EQ(Polled(), (std::vector<unsigned>{1, 2, 2, 3}));
    std::vector<std::string> want{Waiting, Received, Waiting};
    for (int i = 0; i < 6; ++i) want.push_back(TimedOut);
    want.push_back(GivingUp);
    want.push_back(Waiting);
    want.push_back(Received);
    EXPECT_EQ(Reported, want);
}

// At least 36 s of pauses.
TEST_F(RegisterLink, SlowBusyNodeIsGivenUpAfter1200BusyAnswers) {
    auto c = Connect(Mask({1}));
    Fault(1, [](regsim::Faults& f) { f.busyPolls = 1201; });
    EXPECT_FALSE(c->EndOfTransmission());
    EXPECT_EQ(c->NodeStatus[0], ErrorHandling::ERR_TIMEOUT);
    EXPECT_EQ(std::count(Reported.begin(), Reported.end(), Busy), 1201);
    EXPECT_EQ(Reported.back(), GivingUp);
    EXPECT_EQ(sim.Node(1).endOfTransmissions, 1u);
}

}  // namespace
