// An import stopped in the middle of a large input: killed with SIGKILL, the
// previous target is intact and no partial file has taken its name;
// interrupted (SIGINT, SIGTERM, SIGHUP), it also removes its temporary file
// and ends with a non-zero status.
//
// The input is a named pipe fed by the test, so the kill lands at a known
// point: after several megabytes have been read and while the tool waits for
// more, with its new data file half-built under a temporary name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "faults/fault_util.h"
#include "support/temp_dir.h"

namespace {

using namespace faults;

// Writes all of `text` into the pipe; false when the reader went away.
bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Files of `dir` not in `known`.
std::vector<std::string> Others(const fs::path& dir, const std::vector<std::string>& known) {
    std::vector<std::string> others;
    for (const std::string& name : Listing(dir))
        if (std::find(known.begin(), known.end(), name) == known.end()) others.push_back(name);
    return others;
}

// Whether the test process was started with `signal` ignored (as nohup
// leaves SIGHUP): a child then starts with it ignored too, and rightly keeps
// it so.
bool IgnoredHere(int signal) {
    struct sigaction action {};
    return sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
}

TEST(ImportInterrupt, StoppedMidInputLeavesThePreviousTarget) {
    signal(SIGPIPE, SIG_IGN);  // the writes of a pipe whose reader was stopped fail instead
    const std::string xmlHead = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<dtos.f>\r\n";
    struct Case {
        const char* name;
        const char* option;
        std::string structure;
        std::string head;  // before the rows
        bool xml;
        int signal;
    };
    const Case cases[] = {
        {"csv, killed", "-c", kDepartmentStructureCsv, "", false, SIGKILL},
        {"xml, killed", "-x", DepartmentStructureXml(), xmlHead, true, SIGKILL},
        {"csv, SIGINT", "-c", kDepartmentStructureCsv, "", false, SIGINT},
        {"xml, SIGTERM", "-x", DepartmentStructureXml(), xmlHead, true, SIGTERM},
        {"csv, SIGHUP", "-c", kDepartmentStructureCsv, "", false, SIGHUP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (IgnoredHere(c.signal)) continue;
        testsupport::TempDir dir;
        const fs::path work = dir.path() / "work";
        const fs::path logs = dir.path() / "logs";
        fs::create_directory(work);
        fs::create_directory(logs);
        const std::string input = (work / "input").string();
        ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
        WriteFile((work / "campos").string(), c.structure);
        MakeDepartments((work / "dtos.f").string(), 7);
        ASSERT_EQ(chmod((work / "dtos.f").c_str(), 0644), 0);
        const std::string before = ReadFile((work / "dtos.f").string());
        const std::vector<std::string> known = Listing(work);

        const pid_t pid = Start(ToolLaunch("import", {c.option, "input", "campos", "dtos.f"}, work, logs));
        ASSERT_GT(pid, 0);
        const int fd = open(input.c_str(), O_WRONLY);  // waits for the tool to open the pipe
        ASSERT_GE(fd, 0);

        // Some 4 MB of rows: every write returns only once the tool has read
        // all but a pipe's worth, so after the loop it is mid-input.
        bool fed = WriteAll(fd, c.head);
        for (unsigned first = 0; fed && first < 100000; first += 5000)
            fed = WriteAll(fd, c.xml ? DepartmentRecordsXml(first, 5000) : DepartmentRowsCsv(first, 5000));
        EXPECT_TRUE(fed) << "the import stopped reading: " << ReadFile((logs / "import.err").string());

        // Its half-built file exists under another name, readable by nobody
        // else though the target is readable by all; the target is as it was.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (Others(work, known).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::vector<std::string> during = Others(work, known);
        ASSERT_EQ(during.size(), 1u) << "no temporary data file while the import runs";
        EXPECT_GT(fs::file_size(work / during[0]), 512u) << "the signal would not land mid-build";
        struct stat info {};
        ASSERT_EQ(stat((work / during[0]).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        EXPECT_EQ(ReadFile((work / "dtos.f").string()), before);

        ASSERT_EQ(kill(pid, c.signal), 0);
        const int status = Wait(pid);
        close(fd);

        EXPECT_EQ(ReadFile((work / "dtos.f").string()), before) << "the target changed";
        dfAccess target;
        ASSERT_TRUE(target.Open((work / "dtos.f").string())) << target.GetLastError();
        EXPECT_EQ(target.GetRows(), 7u);
        if (c.signal == SIGKILL) {
            EXPECT_EQ(status, 1000 + SIGKILL);
            // Only the temporary file of the killed run can be left, under its own name.
            for (const std::string& name : Others(work, known)) EXPECT_EQ(name, during[0]);
        } else {
            // An interruption the tool handles: its file removed, a failure status.
            EXPECT_EQ(status, 128 + c.signal) << "not ended by the tool itself";
            EXPECT_EQ(Listing(work), known) << "the temporary file was left";
        }
    }
}

}  // namespace
