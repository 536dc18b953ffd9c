// The import and export tools when their writes fail midway: each runs with
// its file size limited (RLIMIT_FSIZE, SIGXFSZ ignored, so a write past the
// limit fails with EFBIG as on a full disk). Each reports an error with a
// non-zero status; an import leaves the existing target byte-identical and
// no file of its own behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "faults/fault_util.h"
#include "support/temp_dir.h"

namespace {

using namespace faults;

// Small enough that every output below outgrows it, large enough for the
// tools' own messages and the data files they only read.
constexpr long kLimit = 16 * 1024;

class ToolWriteFailure : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(Work());
        fs::create_directory(Logs());
    }
    fs::path Work() const { return dir.path() / "work"; }
    fs::path Logs() const { return dir.path() / "logs"; }
    std::string InWork(const std::string& name) const { return (Work() / name).string(); }
    std::string Errors(const std::string& program) const { return ReadFile((Logs() / (program + ".err")).string()); }

    testsupport::TempDir dir;
};

TEST_F(ToolWriteFailure, ImportKeepsTheExistingTargetWhenItsWritesFail) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string structure;
        std::string input;
    };
    const std::string xmlInput = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<dtos.f>\r\n" +
                                 DepartmentRecordsXml(1, 3000) + "</dtos.f>\r\n";
    const Case cases[] = {
        {"csv", {"-c"}, kDepartmentStructureCsv, DepartmentRowsCsv(1, 3000)},
        {"xml", {"-x"}, DepartmentStructureXml(), xmlInput},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Work());
        fs::create_directory(Work());
        // Inputs and the previous target are made without a limit; 3000 rows
        // make a data file of about 110 KB.
        const std::string input = std::string("input.") + c.name;
        const std::string structure = std::string("campos.") + c.name;
        WriteFile(InWork(input), c.input);
        WriteFile(InWork(structure), c.structure);
        MakeDepartments(InWork("dtos.f"), 5);
        const std::string before = ReadFile(InWork("dtos.f"));
        const std::vector<std::string> listing = Listing(Work());

        Launch launch = ToolLaunch("import", c.options, Work(), Logs(), kLimit);
        launch.args.insert(launch.args.end(), {input, structure, "dtos.f"});
        const int status = RunTool(launch);

        EXPECT_NE(status, 0) << Errors("import");
        EXPECT_LT(status, 1000) << "ended by a signal, not by an error report";
        EXPECT_FALSE(Errors("import").empty());
        EXPECT_EQ(ReadFile(InWork("dtos.f")), before);
        EXPECT_EQ(Listing(Work()), listing);

        // The same run without the limit succeeds: the limit was the cause.
        launch.fileSizeLimit = -1;
        EXPECT_EQ(RunTool(launch), 0) << Errors("import");
        dfAccess result;
        ASSERT_TRUE(result.Open(InWork("dtos.f"))) << result.GetLastError();
        EXPECT_EQ(result.GetRows(), 3000u);
    }
}

TEST_F(ToolWriteFailure, ExportReportsAFailedWrite) {
    MakeDepartments(InWork("dtos.f"), 3000);
    const std::string data = ReadFile(InWork("dtos.f"));
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"csv", {"-c", "dtos.f", "dtos.csv"}},
        {"csv with titles", {"-t", "-c", "dtos.f", "dtos.csv"}},
        {"xml", {"-x", "dtos.f", "dtos.xml"}},
        {"ansi csv", {"-a", "-c", "dtos.f", "dtos.csv"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int status = RunTool(ToolLaunch("export", c.args, Work(), Logs(), kLimit));
        EXPECT_NE(status, 0) << Errors("export");
        EXPECT_LT(status, 1000) << "ended by a signal, not by an error report";
        EXPECT_FALSE(Errors("export").empty());
        EXPECT_EQ(ReadFile(InWork("dtos.f")), data) << "the data file was touched";
        // Without the limit the same export succeeds.
        EXPECT_EQ(RunTool(ToolLaunch("export", c.args, Work(), Logs())), 0) << Errors("export");
    }
}

// An output that fails only when it is finished (the disk full at its last
// flush: the whole CSV is smaller than one write) after the field-structure
// file was written whole: neither file replaces the one that was there.
TEST_F(ToolWriteFailure, ExportWhoseOutputFailsAtItsEndKeepsBothOldFiles) {
    MakeDepartments(InWork("dtos.f"), 3000);
    WriteFile(InWork("campos.csv"), "old structure\r\n");
    WriteFile(InWork("dtos.csv"), "old rows\r\n");
    const std::vector<std::string> listing = Listing(Work());
    const std::vector<std::string> args = {"-c", "-t", "-h", "campos.csv", "dtos.f", "dtos.csv"};

    EXPECT_EQ(RunTool(ToolLaunch("export", args, Work(), Logs(), kLimit)), 3);
    EXPECT_EQ(Errors("export"), "Error al escribir dtos.csv\n");
    EXPECT_EQ(ReadFile(InWork("campos.csv")), "old structure\r\n");
    EXPECT_EQ(ReadFile(InWork("dtos.csv")), "old rows\r\n");
    EXPECT_EQ(Listing(Work()), listing);
    // Without the limit the same export replaces both.
    EXPECT_EQ(RunTool(ToolLaunch("export", args, Work(), Logs())), 0) << Errors("export");
    EXPECT_EQ(ReadFile(InWork("campos.csv")), kDepartmentStructureCsv);
}

// The field-structure file of an export fails on its own: the output goes to
// /dev/null, which no size limit applies to, and the structure of 25 fields
// with long names outgrows a limit that the tool's message fits in.
TEST_F(ToolWriteFailure, ExportReportsAFailedStructureWrite) {
    {
        dfAccess wide;
        for (unsigned i = 0; i < dfAccess::MAX_FIELDS; ++i)
            wide.SetFieldInfo(i, "CampoNumero" + std::to_string(1000 + i), dfAccess::Integer, 4);
        ASSERT_TRUE(wide.Create(InWork("wide.f"))) << wide.GetLastError();
    }
    for (const char* kind : {"-c", "-x"}) {
        SCOPED_TRACE(kind);
        const int status =
            RunTool(ToolLaunch("export", {kind, "-h", "campos", "wide.f", "/dev/null"}, Work(), Logs(), 256));
        EXPECT_EQ(status, 4) << Errors("export");
        EXPECT_FALSE(Errors("export").empty());
        EXPECT_EQ(RunTool(ToolLaunch("export", {kind, "-h", "campos", "wide.f", "/dev/null"}, Work(), Logs())), 0)
            << Errors("export");
    }
}

}  // namespace
