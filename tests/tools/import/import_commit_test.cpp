// The import's last step, putting the new data file in place of the target,
// when it fails: the import fails, the target is left as it was and no file
// of the run stays behind. The run is in-process, with a test double in
// place of the commit's fsync and rename.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import_test_util.h"
#include "support/arguments.h"
#include "support/commit_double.h"
#include "tools/import/import.h"

namespace {

using namespace import_test;
using testsupport::CommitDouble;

class ImportCommit : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(dir.Path("s.csv"), "Numero,0,2\r\nTexto,1,10\r\n");
        WriteFile(dir.Path("d.csv"), "1,uno\r\n2,dos\r\n");
        WriteFile(dir.Path("dtos.f"), kOldTarget);
    }

    int Import() {
        testsupport::Arguments arguments({"import", "-c", dir.Path("d.csv"), dir.Path("s.csv"), dir.Path("dtos.f")});
        return Import::Run(arguments.argc(), arguments.argv());
    }

    const std::string kOldTarget = "old target";
    WorkDir dir;
};

TEST_F(ImportCommit, FailedFsyncFailsTheImportAndKeepsTheTarget) {
    CommitDouble calls(CommitDouble::SyncFails());
    EXPECT_EQ(Import(), 2);
    EXPECT_EQ(calls.Syncs(), 1);
    EXPECT_EQ(calls.Renames(), 0);
    EXPECT_EQ(ReadFile(dir.Path("dtos.f")), kOldTarget);
    EXPECT_EQ(Listing(dir.Work()), (std::vector<std::string>{"d.csv", "dtos.f", "s.csv"}));
}

TEST_F(ImportCommit, TargetReplacedByADirectoryMidRunFailsTheRename) {
    const std::string target = dir.Path("dtos.f");
    CommitDouble calls(CommitDouble::BeforeRename([&target] {
        fs::remove(target);
        fs::create_directory(target);
        WriteFile(target + "/inside", "kept");
    }));
    EXPECT_EQ(Import(), 2);
    EXPECT_EQ(calls.Renames(), 1);
    ASSERT_TRUE(fs::is_directory(target));
    EXPECT_EQ(Listing(target), std::vector<std::string>{"inside"});
    EXPECT_EQ(ReadFile(target + "/inside"), "kept");
    EXPECT_EQ(Listing(dir.Work()), (std::vector<std::string>{"d.csv", "dtos.f", "s.csv"}));
}

TEST_F(ImportCommit, SucceedsThroughTheDoubleWhenNothingFails) {
    CommitDouble calls(CommitDouble::Plan{});
    EXPECT_EQ(Import(), 0);
    EXPECT_GE(calls.Syncs(), 1);
    EXPECT_EQ(calls.Renames(), 1);
    EXPECT_EQ(ReadRows(dir.Path("dtos.f")), (std::vector<std::vector<std::string>>{{"1", "uno"}, {"2", "dos"}}));
    EXPECT_EQ(Listing(dir.Work()), (std::vector<std::string>{"d.csv", "dtos.f", "s.csv"}));
}

}  // namespace
