// An export interrupted while its outputs are open: the output files that
// were there keep their bytes, the run's temporary files are removed and it
// ends with a non-zero status.
//
// The field-structure file is a named pipe that nobody reads, so the run
// stops at a known point: the output file is open under its temporary name
// and the tool waits to open the pipe.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "faults/fault_util.h"
#include "support/temp_dir.h"

namespace {

using namespace faults;

TEST(ExportInterrupt, InterruptedRunLeavesTheOutputAsItWas) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        testsupport::TempDir dir;
        const fs::path work = dir.path() / "work";
        const fs::path logs = dir.path() / "logs";
        fs::create_directory(work);
        fs::create_directory(logs);
        MakeDepartments((work / "dtos.f").string(), 7);
        WriteFile((work / "out.csv").string(), "previous");
        ASSERT_EQ(mkfifo((work / "campos").c_str(), 0600), 0);
        const std::vector<std::string> known = Listing(work);

        const pid_t pid = Start(ToolLaunch("export", {"-c", "-h", "campos", "dtos.f", "out.csv"}, work, logs));
        ASSERT_GT(pid, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (Listing(work).size() == known.size() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (Listing(work).size() != known.size() + 1) {
            kill(pid, SIGKILL);  // it would wait for a reader forever
            Wait(pid);
            FAIL() << "no temporary output while the export runs";
        }
        EXPECT_EQ(ReadFile((work / "out.csv").string()), "previous");

        ASSERT_EQ(kill(pid, signal), 0);
        EXPECT_EQ(Wait(pid), 128 + signal) << "not ended by the tool itself";
        EXPECT_EQ(ReadFile((work / "out.csv").string()), "previous");
        EXPECT_EQ(Listing(work), known) << "the temporary output was left";
    }
}

}  // namespace
