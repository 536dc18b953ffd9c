// The shared transfer procedures run in-process, as the communications
// library calls them: a local file that fails while it is being sent or may
// not be opened, the progress sink, a reception seen by the catalogue of the
// same process, a reception over a local file that cannot be read, and a
// reception without a valid node.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/catalogue/startup.h"
#include "core/link/transfer.h"
#include "net_test_util.h"
#include "support/fresh_catalogue.h"
#include "support/privileges.h"
#include "support/unreadable_file.h"

namespace {

using namespace nettest;

std::vector<std::string> progress;

void CollectProgress(const char* format, ...) {
    char text[64];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    progress.push_back(text);
}

class Transfer : public testing::Test {
protected:
    void SetUp() override {
        testsupport::WriteFile("drivers.a", "[Serial1]\nDevice=" + sim_.DevicePath() + "\n");
        ASSERT_TRUE(WriteHostSettings(1, 115200, 32, true));
        Global::Init();
        progress.clear();
    }

    testsupport::FreshCatalogue dir_;
    regsim::Simulator sim_{{1, 2}};
};

// A record that cannot be read here is not the end of the file: the nodes
// are told the local error, and what they took stays a partial file.
TEST_F(Transfer, LocalReadErrorIsReportedForTheNodes) {
    const std::vector<Record> records = PluRecords(20);
    for (Record r : records) ASSERT_NE(dbUtil::UpdateWithFilecode(Filecodes::PLUs, r.data()), 0u);
    // The store is open; the file loses all but its first block of records
    // behind its back (9 records of 53 bytes after the 512-byte header).
    std::filesystem::resize_file("plu.f", 1024);

    Comm::Client client(0x3, nullptr);
    TransferOptions options;
    options.wholeFile = true;
    options.statusFunction = CollectProgress;
    TransmitFile(client, "plu.f", options);

    EXPECT_EQ(client.NodeStatus[0], ErrorHandling::ERR_READ);
    EXPECT_EQ(client.NodeStatus[1], ErrorHandling::ERR_READ);
    EXPECT_EQ(progress, std::vector<std::string>{"45%"});
    for (unsigned n : {1u, 2u})
        EXPECT_EQ(sim_.Node(n).Records(Filecodes::PLUs), std::vector<Record>(records.begin(), records.begin() + 9));
    EXPECT_EQ(HostFrames(sim_.Log(), 'M').size(), 1u);
}

// A reception into a process whose catalogue already has the file open (a
// host that sent it before): once the node has given the whole file, the
// catalogue's store is the new file, sorted, with every record counted and
// found by key, the header counting them too.
TEST_F(Transfer, ReceivedFileIsWhatTheCatalogueThenSees) {
    const std::vector<Record> local = PluRecords(4, 1);
    const std::vector<Record> remote = PluRecords(15, 700, 3);
    sim_.WithNode(2, [&](regsim::NodeState& s) {
        for (const Record& r : remote) ASSERT_TRUE(s.PutRecord(Filecodes::PLUs, r));
    });
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "whole file" : "update");
        ASSERT_TRUE(dbUtil::ClearWithFilecode(Filecodes::PLUs));
        for (Record r : local) ASSERT_NE(dbUtil::UpdateWithFilecode(Filecodes::PLUs, r.data()), 0u);
        std::vector<Record> expected = remote;
        if (!whole) expected.insert(expected.begin(), local.begin(), local.end());

        Comm::Client client(CommUtils::GetNodeBit(2), nullptr);
        TransferOptions options;
        options.wholeFile = whole;
        ReceiveFile(client, "plu.f", 2, options);
        ASSERT_EQ(client.NodeStatus[1], ErrorHandling::ERR_NONE);

        // Read before the catalogue opens the file again, which rewrites it.
        EXPECT_EQ(HeaderRecordCount("plu.f"), expected.size());
        EXPECT_EQ(dbUtil::GetRecordCountWithFilecode(Filecodes::PLUs), expected.size());
        for (const Record& r : expected) {
            Record probe(r.size(), 0);
            std::memcpy(probe.data(), r.data(), 5);
            EXPECT_EQ(dbUtil::ReadRecordWithFilecode(Filecodes::PLUs, probe.data()), r.size());
            EXPECT_EQ(probe, r);
        }
    }
}

// A file that is there but that this user may not open (another user's,
// write-protected) is refused before anything is sent, with the catalogue's
// text; the file is left as it is.
TEST_F(Transfer, AnotherUsersWriteProtectedFileIsRefusedWithTheCataloguesText) {
    for (Record r : PluRecords(3)) ASSERT_NE(dbUtil::UpdateWithFilecode(Filecodes::PLUs, r.data()), 0u);
    dbUtil::ResetForTesting();
    const std::string bytes = testsupport::ReadFile("plu.f");
    ASSERT_EQ(chmod(".", 0777), 0);
    ASSERT_EQ(chmod("plu.f", 0444), 0);
    EXPECT_EXIT(
        {
            if (!testsupport::BecomeUnprivileged()) std::exit(99);
            std::string refusal;
            const bool sendable = OpenFileToTransmit("plu.f", refusal);
            const std::string expected =
                "No puede abrirse plu.f [Art\xA1"
                "culos] (Can't open plu.f: Can't open \"plu.f\": Error de apertura)";
            std::exit(sendable ? 2 : refusal == expected ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(testsupport::ReadFile("plu.f"), bytes);
}

// A local file this user may write but not read (made so through the open
// seam: the tests run as root) is refused at the start of an update
// reception, whose new version would start from its records: the node is
// asked nothing and reads the open error, and the file and its backup keep
// every byte. Read as missing, the file would be replaced by the node's
// records alone.
TEST_F(Transfer, UpdateReceptionOverAFileThatCannotBeReadIsRefused) {
    for (Record r : PluRecords(3)) ASSERT_NE(dbUtil::UpdateWithFilecode(Filecodes::PLUs, r.data()), 0u);
    dbUtil::ResetForTesting();
    for (Record r : PluRecords(2, 500)) ASSERT_NE(dbUtil::UpdateWithFilecode(Filecodes::PLUs, r.data()), 0u);
    dbUtil::ResetForTesting();
    sim_.WithNode(2, [&](regsim::NodeState& s) {
        for (const Record& r : PluRecords(4, 700)) ASSERT_TRUE(s.PutRecord(Filecodes::PLUs, r));
    });
    const auto before = Snapshot(".");
    ASSERT_EQ(before.count("plu.bak"), 1u);
    {
        testsupport::UnreadableFile unreadable("plu.f");
        Comm::Client client(CommUtils::GetNodeBit(2), nullptr);
        TransferOptions options;
        options.wholeFile = false;
        ReceiveFile(client, "plu.f", 2, options);
        EXPECT_EQ(client.NodeStatus[1], ErrorHandling::ERR_OPEN);
    }
    // The link start goes out unanswered, so the registers may read it after
    // the call has returned; any command after it would have been answered
    // before.
    ASSERT_TRUE(
        sim_.WaitForLog([](const auto& log) { return !HostFrames(log, 'N').empty(); }, std::chrono::seconds(5)));
    std::string sent;  // the commands of the frames the host sent
    for (const auto& frame : sim_.Log())
        if (frame.direction == regsim::Direction::HostToSim) sent += static_cast<char>(frame.command);
    EXPECT_EQ(sent, "N");  // the link start only
    EXPECT_EQ(Changes(before, Snapshot(".")), std::vector<std::string>{});
}

// A receive call without a valid node (a mask of several nodes or none gives
// node 0) touches neither the line nor the local file.
TEST_F(Transfer, ReceptionWithoutANodeDoesNothing) {
    for (Record r : PluRecords(3)) ASSERT_NE(dbUtil::UpdateWithFilecode(Filecodes::PLUs, r.data()), 0u);
    Comm::Client client(0x3, CollectProgress);
    TransferOptions options;
    options.wholeFile = true;
    for (unsigned node : {0u, 33u}) ReceiveFile(client, "plu.f", node, options);
    for (const auto& frame : sim_.Log()) EXPECT_EQ(frame.command, 'N');  // the link start only
    EXPECT_EQ(dbUtil::GetRecordCountWithFilecode(Filecodes::PLUs), 3u);
    for (auto status : client.NodeStatus) EXPECT_EQ(status, ErrorHandling::ERR_NONE);
}

}  // namespace
