// The last step of an export and of an import, putting the finished files in
// place, failing or interrupted at each of its calls: before the first
// rename (flushing a file, keeping an old file), between the renames and
// after them (flushing the directory). A run leaves either the old files
// with a failure status or the new files with its own status, never one of
// each, and no file of its own.
//
// The tools run in-process with a test double in place of the commit's
// fsync, rename and link. A run that raises a signal runs in a child process
// with the tools' interruption cleanup installed, as their programs install
// it (POSIX only: on Windows those rows are skipped).
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "faults/fault_util.h"
#include "platform/signals.h"
#include "support/arguments.h"
#include "support/commit_double.h"
#include "support/temp_dir.h"
#include "tools/export/export.h"
#include "tools/import/import.h"

namespace {

using namespace faults;
using testsupport::CommitDouble;
using Call = CommitDouble::Call;

enum class Tool {
    Export,          // export -c -t -h campos.csv dtos.f out.csv, both outputs there before
    ExportNewPair,   // the same, no output there before
    Import,          // import -c d.csv campos.csv dtos.f, dtos.f there before
    ImportNewTarget  // the same, no dtos.f before
};

bool IsExport(Tool tool) { return tool == Tool::Export || tool == Tool::ExportNewPair; }
bool OldFilesThere(Tool tool) { return tool == Tool::Export || tool == Tool::Import; }

// A work directory holding a tool's inputs and, for a tool whose targets
// exist, the old targets.
struct Work {
    explicit Work(Tool tool) : tool(tool) {
        if (IsExport(tool)) {
            MakeDepartments(Path("dtos.f"), 7);
            targets = {"campos.csv", "out.csv"};
        } else {
            WriteFile(Path("campos.csv"), kDepartmentStructureCsv);
            WriteFile(Path("d.csv"), DepartmentRowsCsv(1, 5));
            targets = {"dtos.f"};
        }
        if (OldFilesThere(tool))
            for (const std::string& name : targets) WriteFile(Path(name), "old " + name + "\r\n");
        before = Listing(dir.path());
    }

    std::string Path(const std::string& name) const { return dir.file(name); }

    std::vector<std::string> Arguments() const {
        if (IsExport(tool)) return {"export", "-c", "-t", "-h", Path("campos.csv"), Path("dtos.f"), Path("out.csv")};
        return {"import", "-c", Path("d.csv"), Path("campos.csv"), Path("dtos.f")};
    }

    // Runs the tool in-process; its exit status.
    int RunTool() const {
        testsupport::Arguments arguments(Arguments());
        return IsExport(tool) ? Export::Run(arguments.argc(), arguments.argv())
                              : Import::Run(arguments.argc(), arguments.argv());
    }

    Tool tool;
    testsupport::TempDir dir;
    std::vector<std::string> targets;
    std::vector<std::string> before;  // the directory's names before the run
};

// The status of a child whose signal was never raised.
constexpr int kNotRaised = 125;

struct Outcome {
    int status;       // the exit status (128 + the signal for an interrupted run)
    std::string err;  // what the run wrote on standard error
};

// Runs the tool of `work` with the double following `plan`.
Outcome RunThroughDouble(const Work& work, const CommitDouble::Plan& plan, bool interrupted) {
    if (!interrupted) {
        CommitDouble calls(plan);
        testing::internal::CaptureStderr();
        const int status = work.RunTool();
        return {status, testing::internal::GetCapturedStderr()};
    }
#ifdef _WIN32
    ADD_FAILURE() << "a signal would end the test program";
    return {-1, ""};
#else
    const testsupport::TempDir logs;
    const std::string err = logs.file("err");
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // As the tool's own program: started with the default handling of
        // every interruption, whatever the test was started with.
        const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || dup2(fd, 2) < 0) _exit(127);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, SIG_DFL);
        platform::IgnoreBrokenPipe();
        platform::IgnoreFileSizeLimit();
        platform::RemoveRegisteredFilesOnInterrupt();
        CommitDouble calls(plan);
        const int status = work.RunTool();
        // A run the signal did not end must have had it raised.
        _exit(calls.Raised() != 0 ? status : kNotRaised);
    }
    const int status = Wait(pid);
    return {status, ReadFile(err)};
#endif
}

// The files a run without any fault gives.
std::vector<std::string> NewFiles(Tool tool) {
    Work reference(tool);
    EXPECT_EQ(reference.RunTool(), 0);
    std::vector<std::string> files;
    for (const std::string& name : reference.targets) files.push_back(ReadFile(reference.Path(name)));
    return files;
}

// The calls the table's rows count: an export commits its two files with
// two fsyncs, one link, two renames and the fsync of their directory (which
// Windows does not need); an import its file with one fsync, one rename and
// the directory's fsync.
TEST(ToolCommit, CommitMakesTheCallsTheTableCounts) {
#ifdef _WIN32
    const int directorySyncs = 0;
#else
    const int directorySyncs = 1;
#endif
    for (const Tool tool : {Tool::Export, Tool::Import}) {
        SCOPED_TRACE(IsExport(tool) ? "export" : "import");
        Work work(tool);
        CommitDouble calls({});
        EXPECT_EQ(work.RunTool(), 0);
        EXPECT_EQ(calls.Syncs(), (IsExport(tool) ? 2 : 1) + directorySyncs);
        EXPECT_EQ(calls.Links(), IsExport(tool) ? 1 : 0);
        EXPECT_EQ(calls.Renames(), IsExport(tool) ? 2 : 1);
    }
}

TEST(ToolCommit, EndsWithTheOldFilesAndAFailureOrTheNewFilesAndItsStatus) {
    const int kTerm = 128 + SIGTERM;
    const int kInt = 128 + SIGINT;
    struct Row {
        const char* name;
        Tool tool;
        CommitDouble::Plan plan;
        int status;
        bool replaced;  // the new files in place; otherwise the old ones (or none)
    };
    // The calls of an export with both files there: fsync of campos.csv and
    // of out.csv, the link that keeps the old campos.csv, the rename of
    // campos.csv then of out.csv, the fsync of their directory. Of an
    // import: the fsync of its file, its rename, the directory's fsync.
    const Row rows[] = {
        {"export, no fault", Tool::Export, {}, 0, true},
        {"export, structure fsync fails", Tool::Export, CommitDouble::NthFails(Call::Sync, 1), 4, false},
        {"export, output fsync fails", Tool::Export, CommitDouble::NthFails(Call::Sync, 2), 3, false},
        {"export, first rename fails", Tool::Export, CommitDouble::NthFails(Call::Rename, 1), 4, false},
        {"export, second rename fails: the first undone", Tool::Export, CommitDouble::NthFails(Call::Rename, 2), 3,
         false},
        {"export, directory fsync fails after both renames", Tool::Export, CommitDouble::NthFails(Call::Sync, 3), 0,
         true},
        // Without a hard link the old structure file is renamed aside (the
        // first rename), then the new files take their names.
        {"export, no link: old file moved aside", Tool::Export, CommitDouble::NthFails(Call::Link, 1), 0, true},
        {"export, no link, second file's rename fails: the first undone", Tool::Export,
         CommitDouble::Faults({{Call::Link, 1}, {Call::Rename, 3}}), 3, false},
        {"export, no link, moving aside fails", Tool::Export,
         CommitDouble::Faults({{Call::Link, 1}, {Call::Rename, 1}}), 4, false},
        {"export of new files, second rename fails: the first removed", Tool::ExportNewPair,
         CommitDouble::NthFails(Call::Rename, 2), 3, false},
        {"import, fsync fails", Tool::Import, CommitDouble::NthFails(Call::Sync, 1), 2, false},
        {"import, rename fails", Tool::Import, CommitDouble::NthFails(Call::Rename, 1), 2, false},
        {"import, directory fsync fails after the rename", Tool::Import, CommitDouble::NthFails(Call::Sync, 2), 0,
         true},
        {"import of a new file, rename fails", Tool::ImportNewTarget, CommitDouble::NthFails(Call::Rename, 1), 2,
         false},

        // Interrupted before the first rename: the run stops, nothing changed.
        {"export, SIGTERM at the structure fsync", Tool::Export, CommitDouble::NthRaises(Call::Sync, 1, SIGTERM), kTerm,
         false},
        {"export, SIGINT at the output fsync", Tool::Export, CommitDouble::NthRaises(Call::Sync, 2, SIGINT), kInt,
         false},
        {"export, SIGTERM while keeping the old file", Tool::Export, CommitDouble::NthRaises(Call::Link, 1, SIGTERM),
         kTerm, false},
        {"import, SIGTERM at the fsync", Tool::Import, CommitDouble::NthRaises(Call::Sync, 1, SIGTERM), kTerm, false},
        // From the first rename on, too late: the run ends as it would have.
        {"export, SIGTERM at the first rename", Tool::Export, CommitDouble::NthRaises(Call::Rename, 1, SIGTERM), 0,
         true},
        {"export, SIGINT at the second rename", Tool::Export, CommitDouble::NthRaises(Call::Rename, 2, SIGINT), 0,
         true},
        {"export, SIGTERM after both renames", Tool::Export, CommitDouble::NthRaises(Call::Sync, 3, SIGTERM), 0, true},
        {"export of new files, SIGTERM at the second rename", Tool::ExportNewPair,
         CommitDouble::NthRaises(Call::Rename, 2, SIGTERM), 0, true},
        {"import, SIGTERM at the rename", Tool::Import, CommitDouble::NthRaises(Call::Rename, 1, SIGTERM), 0, true},
        {"import, SIGTERM after the rename", Tool::Import, CommitDouble::NthRaises(Call::Sync, 2, SIGTERM), 0, true},
        // A commit that fails once interrupted is undone before the
        // interruption ends the run.
        {"export, SIGTERM at the second rename, which fails", Tool::Export,
         CommitDouble::Faults({{Call::Rename, 2, SIGTERM}, {Call::Rename, 2}}), kTerm, false},
    };

    const std::vector<std::string> newExport = NewFiles(Tool::Export);
    const std::vector<std::string> newImport = NewFiles(Tool::Import);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        bool interrupted = false;
        for (const auto& fault : row.plan.faults) interrupted = interrupted || fault.signal != 0;
#ifdef _WIN32
        if (interrupted) continue;  // a signal would end the test program
#endif
        Work work(row.tool);
        const Outcome outcome = RunThroughDouble(work, row.plan, interrupted);
        EXPECT_EQ(outcome.status, row.status);

        // Standard error: nothing, or the file that could not be written.
        std::string message;
        if (row.status == 2) message = "Can't create " + work.Path("dtos.f") + "\n";
        if (row.status == 3) message = "Error al escribir " + work.Path("out.csv") + "\n";
        if (row.status == 4) message = "Error al escribir " + work.Path("campos.csv") + "\n";
        EXPECT_EQ(outcome.err, message);

        const std::vector<std::string>& fresh = IsExport(row.tool) ? newExport : newImport;
        for (size_t i = 0; i < work.targets.size(); ++i) {
            const std::string& name = work.targets[i];
            if (row.replaced) {
                EXPECT_EQ(ReadFile(work.Path(name)), fresh[i]) << name << " is not the new file";
            } else if (OldFilesThere(row.tool)) {
                EXPECT_EQ(ReadFile(work.Path(name)), "old " + name + "\r\n") << name << " is not the old file";
            }
        }
        // No temporary file and no old file under a hidden name.
        std::vector<std::string> expected = work.before;
        if (row.replaced && !OldFilesThere(row.tool)) {
            expected.insert(expected.end(), work.targets.begin(), work.targets.end());
            std::sort(expected.begin(), expected.end());
        }
        EXPECT_EQ(Listing(work.dir.path()), expected);
    }
}

// Putting the first file back after the second failed can fail too: the old
// file is then kept under its hidden name beside its target, never removed,
// and the run fails.
TEST(ToolCommit, OldFileThatCannotBePutBackIsKeptUnderItsHiddenName) {
    Work work(Tool::Export);
    const Outcome outcome =
        RunThroughDouble(work, CommitDouble::Faults({{Call::Rename, 2}, {Call::Rename, 3}}), /*interrupted=*/false);
    EXPECT_EQ(outcome.status, 3);
    EXPECT_EQ(outcome.err, "Error al escribir " + work.Path("out.csv") + "\n");
    EXPECT_EQ(ReadFile(work.Path("out.csv")), "old out.csv\r\n");
    std::vector<std::string> kept;
    for (const std::string& name : Listing(work.dir.path()))
        if (name.rfind(".campos.csv.", 0) == 0) kept.push_back(name);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(ReadFile(work.Path(kept[0])), "old campos.csv\r\n");
    EXPECT_EQ(Listing(work.dir.path()).size(), work.before.size() + 1);
}

}  // namespace
