// The transfer tool when the serial device disappears mid-transfer (the far
// end of the pseudo-terminal closed, as a pulled USB adapter leaves the port
// giving EIO and hang-up): every node concerned is reported with an error,
// nothing is reported "OK", and the run ends promptly instead of spinning or
// hanging; a reception leaves the local file as it was.
#include <chrono>

#include "net_test_util.h"

namespace {

using namespace nettest;
using Clock = std::chrono::steady_clock;

using NetLostDevice = NetLink;

TEST_F(NetLostDevice, TransmissionReportsEveryNodeAndEnds) {
    StartRegisters({1, 2, 3});
    MakeLocalFile(work_.Work(), Filecodes::PLUs, PluRecords(40));
    UnplugAt('M', 2);

    const auto start = Clock::now();
    const auto result = Net({"-t", "-f", "-v", "-e", "errores.txt", "-a", "log.txt", "1_3", "plu.f", "dtos.f"});
    // A bound against a hang, far above the few seconds it takes.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(60));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out.find(": OK"), std::string::npos) << result.out;
    const std::vector<std::string> errors = TextLines(Read("errores.txt"));
    ASSERT_EQ(errors.size(), 3u);
    for (unsigned node = 1; node <= 3; ++node) {
        EXPECT_EQ(errors[node - 1].rfind(std::to_string(node) + ": ", 0), 0u) << errors[node - 1];
        EXPECT_NE(result.out.find("\tplu.f, nodo " + std::to_string(node) + ": "), std::string::npos);
    }
    // No node is left to take the second file.
    EXPECT_EQ(result.out.find("dtos.f, nodo"), std::string::npos);
    EXPECT_FALSE(Exists("host.a"));
}

TEST_F(NetLostDevice, ReceptionReportsTheNodeAndLeavesTheLocalFileAsItWas) {
    StartRegisters({4});
    SetNodeRecords(4, Filecodes::PLUs, PluRecords(30, 500, 7));
    SettlePreferences();
    MakeLocalFileAndBackup(work_.Work(), Filecodes::PLUs, PluRecords(3, 1), PluRecords(2, 100));
    const auto before = Snapshot(work_.Work());
    UnplugAt('n', 5);

    const auto start = Clock::now();
    const auto result = Net({"-r", "-f", "-v", "-e", "errores.txt", "4", "plu.f"});
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(60));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out.find(": OK"), std::string::npos) << result.out;
    EXPECT_EQ(Read("errores.txt").rfind("4: ", 0), 0u);
    // The file and its backup as they were: nothing of the node's file
    // passed off as the local one.
    EXPECT_EQ(Changes(before, Snapshot(work_.Work())), std::vector<std::string>{"errores.txt (made)"});
}

}  // namespace
