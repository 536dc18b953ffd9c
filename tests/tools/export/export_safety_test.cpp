// What keeps the export program from losing data or passing off a bad file:
// an output that is the data file itself is refused before anything is
// truncated, write errors end the run with a message and a non-zero status,
// the complete rows of a data file cut short are kept only where they could
// be put in place, and a write-protected data file can still be exported.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/store/datafile_format.h"
#include "export_test_util.h"
#include "support/arguments.h"
#include "support/commit_double.h"
#include "tools/export/export.h"
#include "tools/export/sample_data.h"

namespace export_test {
namespace {

class ExportSafety : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(Export::WriteSampleDepartments(dir.Path("dtos.f"), error)) << error;
        dataBytes = ReadFile(dir.Path("dtos.f"));
    }

    WorkDir dir;
    std::string dataBytes;
};

TEST_F(ExportSafety, OutputThatIsTheDataFileIsRefusedUntouched) {
    std::filesystem::create_hard_link(dir.Path("dtos.f"), dir.Path("enlace.f"));
    std::filesystem::create_symlink("dtos.f", dir.Path("simbolico.f"));
    for (const std::string& output :
         std::vector<std::string>{"dtos.f", "./dtos.f", "enlace.f", "simbolico.f", dir.Path("dtos.f")}) {
        for (const std::string mode : {"-c", "-x"}) {
            const Result r = RunExport(dir, {mode, "-a", "-h", "campos", "dtos.f", output});
            EXPECT_EQ(r.status, 3) << output;
            EXPECT_EQ(r.err, "No se pudo crear " + output + ": es el mismo archivo que dtos.f\n");
            EXPECT_EQ(ReadFile(dir.Path("dtos.f")), dataBytes) << output;
            EXPECT_FALSE(std::filesystem::exists(dir.Path("campos")));
        }
    }
}

TEST_F(ExportSafety, StructureFileThatIsTheDataFileIsRefusedBeforeTheOutputIsCreated) {
    for (const std::string mode : {"-c", "-x"}) {
        const Result r = RunExport(dir, {mode, "-a", "-h", "./dtos.f", "dtos.f", "out"});
        EXPECT_EQ(r.status, 4);
        EXPECT_EQ(r.err, "No se pudo crear ./dtos.f: es el mismo archivo que dtos.f\n");
        EXPECT_EQ(ReadFile(dir.Path("dtos.f")), dataBytes);
        EXPECT_FALSE(std::filesystem::exists(dir.Path("out")));
    }
}

TEST_F(ExportSafety, StructureFileThatIsTheOutputFileIsRefused) {
    // An existing output is not truncated.
    WriteFile(dir.Path("out.csv"), "previous");
    Result r = RunExport(dir, {"-c", "-h", "./out.csv", "dtos.f", "out.csv"});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, "No se pudo crear ./out.csv: es el mismo archivo que out.csv\n");
    EXPECT_EQ(ReadFile(dir.Path("out.csv")), "previous");

    // The same name: nothing is created.
    r = RunExport(dir, {"-c", "-h", "new.csv", "dtos.f", "new.csv"});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, "No se pudo crear new.csv: es el mismo archivo que new.csv\n");
    EXPECT_FALSE(std::filesystem::exists(dir.Path("new.csv")));

    // Two spellings of a file that does not exist yet: nothing is created.
    for (const char* other : {"./other.csv", "sub/../other.csv", "enlace.csv"}) {
        std::filesystem::create_directories(dir.Path("sub"));
        std::filesystem::create_symlink("other.csv", dir.Path("enlace.csv"));
        r = RunExport(dir, {"-c", "-h", other, "dtos.f", "other.csv"});
        EXPECT_EQ(r.status, 4) << other;
        EXPECT_EQ(r.err, std::string("No se pudo crear ") + other + ": es el mismo archivo que other.csv\n");
        EXPECT_FALSE(std::filesystem::exists(dir.Path("other.csv")));
        std::filesystem::remove(dir.Path("enlace.csv"));
    }
}

TEST_F(ExportSafety, WriteErrorsGiveAMessageAndANonZeroStatus) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const std::vector<Case> cases = {
        {{"-c", "dtos.f", "/dev/full"}, 3},
        {{"-c", "-t", "dtos.f", "/dev/full"}, 3},
        {{"-x", "-a", "dtos.f", "/dev/full"}, 3},
        {{"-c", "-h", "/dev/full", "dtos.f", "out.csv"}, 4},
        {{"-x", "-a", "-h", "/dev/full", "dtos.f", "out.xml"}, 4},
    };
    for (const auto& c : cases) {
        const Result r = RunExport(dir, c.args);
        EXPECT_EQ(r.status, c.status) << c.args[1];
        EXPECT_EQ(r.err, "Error al escribir /dev/full\n");
    }
}

TEST_F(ExportSafety, ClosedPipeIsAWriteError) {
    // Enough rows to fill the pipe after its reader has gone.
    std::string error;
    ASSERT_TRUE(Export::WriteSampleConsolidated(dir.Path("c.f"), 30000, error)) << error;
    const std::string err = (dir.Root() / "pipe.err").string();
    const std::string command = "cd " + ShellQuote(dir.Work().string()) + " && " + ShellQuote(BuiltProgram("export")) +
                                " -c c.f /dev/stdout 2>" + ShellQuote(err) +
                                " | head -c 10 >/dev/null; exit ${PIPESTATUS[0]}";
    const int raw = std::system(("bash -c " + ShellQuote(command)).c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 3);
    EXPECT_EQ(ReadFile(err), "Error al escribir /dev/stdout\n");
}

TEST_F(ExportSafety, FileSizeLimitIsAWriteError) {
    std::string error;
    ASSERT_TRUE(Export::WriteSampleConsolidated(dir.Path("c.f"), 30000, error)) << error;
    const std::string err = (dir.Root() / "limit.err").string();
    // 64 KB of file at most: far less than the CSV of 30,000 rows.
    const std::string command = "cd " + ShellQuote(dir.Work().string()) + " && ulimit -f 64 && exec " +
                                ShellQuote(BuiltProgram("export")) + " -c c.f out.csv 2>" + ShellQuote(err);
    const int raw = std::system(("bash -c " + ShellQuote(command)).c_str());
    ASSERT_TRUE(WIFEXITED(raw)) << "ended by a signal";
    EXPECT_EQ(WEXITSTATUS(raw), 3);
    EXPECT_EQ(ReadFile(err), "Error al escribir out.csv\n");
}

TEST_F(ExportSafety, ReplacedOutputsKeepTheirModeAndOwner) {
    const bool privileged = ::geteuid() == 0;
    for (const char* name : {"out.csv", "campos.csv"}) {
        WriteFile(dir.Path(name), "previous");
        ASSERT_EQ(::chmod(dir.Path(name).c_str(), 0640), 0);
        if (privileged) {
            ASSERT_EQ(::chown(dir.Path(name).c_str(), 65534, 65534), 0);
        }
    }
    const Result r = RunExport(dir, {"-c", "-t", "-h", "campos.csv", "dtos.f", "out.csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir.Path("out.csv")), Fixture("dtos_titles.csv"));
    EXPECT_EQ(ReadFile(dir.Path("campos.csv")), Fixture("dtos_campos.csv"));
    for (const char* name : {"out.csv", "campos.csv"}) {
        struct stat info {};
        ASSERT_EQ(::stat(dir.Path(name).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0640u) << name;
        if (privileged) {
            EXPECT_EQ(info.st_uid, 65534u) << name;
            EXPECT_EQ(info.st_gid, 65534u) << name;
        }
    }
    EXPECT_EQ(Listing(dir.Work()), (std::vector<std::string>{"campos.csv", "dtos.f", "out.csv"}));
}

// A data file cut short fails the run at its first missing row; when the
// files holding the rows before it cannot be put in place, each is named and
// the files that were there stay as they were. In-process, with a test
// double in place of the commit's fsync and rename.
TEST_F(ExportSafety, CompleteRowsThatCannotBePutInPlaceLeaveTheFilesAsTheyWere) {
    std::filesystem::resize_file(dir.Path("dtos.f"), DatafileFormat::BLOCK_SIZE + 20);  // inside row 0
    const struct {
        const char* what;
        testsupport::CommitDouble::Plan plan;
    } cases[] = {
        {"fsync fails", testsupport::CommitDouble::SyncFails()},
        {"rename fails", testsupport::CommitDouble::RenameFails()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(dir.Path("out.csv"), "previous");
        WriteFile(dir.Path("campos.csv"), "previous");
        const std::vector<std::string> listing = Listing(dir.Work());
        testsupport::Arguments arguments(
            {"export", "-c", "-t", "-h", dir.Path("campos.csv"), dir.Path("dtos.f"), dir.Path("out.csv")});

        testsupport::CommitDouble calls(c.plan);
        testing::internal::CaptureStderr();
        const int status = Export::Run(arguments.argc(), arguments.argv());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Read error\nError al escribir " + dir.Path("campos.csv") +
                                                              "\nError al escribir " + dir.Path("out.csv") + "\n");
        EXPECT_EQ(status, Export::EXIT_ACCESS);
        EXPECT_EQ(calls.Syncs(), 2);
        EXPECT_EQ(ReadFile(dir.Path("out.csv")), "previous");
        EXPECT_EQ(ReadFile(dir.Path("campos.csv")), "previous");
        EXPECT_EQ(Listing(dir.Work()), listing);
    }
}

TEST_F(ExportSafety, WriteProtectedDataFileIsExported) {
    ASSERT_EQ(::chmod(dir.Path("dtos.f").c_str(), 0444), 0);
    // Root may write any file; an immutable one it may not open for writing.
    const bool immutable =
        ::geteuid() == 0 && std::system(("chattr +i " + ShellQuote(dir.Path("dtos.f")) + " 2>/dev/null").c_str()) == 0;
    const Result r = RunExport(dir, {"-c", "-t", "dtos.f", "out.csv"});
    if (immutable && std::system(("chattr -i " + ShellQuote(dir.Path("dtos.f"))).c_str()) != 0) ADD_FAILURE();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir.Path("out.csv")), Fixture("dtos_titles.csv"));
    EXPECT_EQ(ReadFile(dir.Path("dtos.f")), dataBytes);
}

}  // namespace
}  // namespace export_test
