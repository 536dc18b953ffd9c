// The shared transfer procedures run in-process, as the communications
// library calls them: a local file that fails while it is being sent, the
// progress sink, and a reception without a valid node.
#include <gtest/gtest.h>

#include <cstdarg>
#include <filesystem>
#include <string>
#include <vector>

#include "core/catalogue/startup.h"
#include "core/link/transfer.h"
#include "net_test_util.h"
#include "support/fresh_catalogue.h"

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
