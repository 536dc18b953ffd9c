// A new version of a catalogued data file: built beside the file without
// touching it or its backup, put in its place sorted, with the file it
// replaced as the backup, and gone without a trace when it is abandoned or
// its commit fails.
#include "core/catalogue/datafile_replacement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/base/error_handling.h"
#include "core/base/little_endian.h"
#include "core/base/plu.h"
#include "core/catalogue/dbutil.h"
#include "core/store/datafile_format.h"
#include "support/commit_double.h"
#include "support/fresh_catalogue.h"

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

PLU Article(unsigned code) {
    PLU record(static_cast<double>(code));
    std::snprintf(record.Descripcion, sizeof record.Descripcion, "Articulo %u", code);
    record.Precio = code / 4.0;
    return record;
}

// The record count of the header of "plu.f" as it is, and its codes in key
// order as a new process reads them (whose open rewrites that count).
struct Contents {
    std::vector<unsigned> codes;
    unsigned headerCount = 0;
    bool operator==(const Contents&) const = default;
};

Contents Read() {
    Contents contents;
    const std::string bytes = ReadFile("plu.f");
    if (bytes.size() >= 8)
        contents.headerCount = static_cast<unsigned>(LittleEndian::Decode(
            reinterpret_cast<const unsigned char*>(bytes.data()) + DatafileFormat::RECORD_COUNT_OFFSET, 4));
    dbUtil::ResetForTesting();
    PLU record;
    for (unsigned got = dbUtil::ReadFirstWithFilecode(Filecodes::PLUs, &record); got != 0;
         got = dbUtil::ReadNextWithFilecode(Filecodes::PLUs, &record))
        contents.codes.push_back(static_cast<unsigned>(record.ToDouble()));
    dbUtil::ResetForTesting();
    return contents;
}

// Bytes of a "plu.f" holding these articles, made by the catalogue; the
// directory is left without any of the file's names.
std::string FileOf(const std::vector<unsigned>& codes) {
    dbUtil::ResetForTesting();
    for (unsigned code : codes) {
        PLU record = Article(code);
        EXPECT_NE(dbUtil::UpdateWithFilecode(Filecodes::PLUs, &record), 0u);
    }
    dbUtil::ResetForTesting();
    const std::string bytes = ReadFile("plu.f");
    for (const char* name : {"plu.f", "plu.bak"}) std::remove(name);
    return bytes;
}

std::map<std::string, std::string> Files() {
    std::map<std::string, std::string> files;
    for (const std::string& name : testsupport::Listing(".")) files[name] = ReadFile(name);
    return files;
}

class Replacement : public ::testing::Test {
protected:
    void SetUp() override {
        current = FileOf({30, 10, 20});
        older = FileOf({5});
    }
    testsupport::FreshCatalogue catalogue;
    std::string current, older;  // a data file and an older one for its backup
};

// Each way the catalogue would open the file, with the records kept or not:
// the new version starts from what that open would read, takes new records
// in any order, and is committed sorted; the file it replaced is the backup
// when it opened well, the backup stays as it was otherwise. Until the commit
// nothing of the file's names changes.
TEST_F(Replacement, CommittedVersionIsSortedWithTheReplacedFileAsBackup) {
    const std::string garbage(600, 'Z');
    const struct {
        const char* name;
        const std::string* file;    // null: missing
        const std::string* backup;  // null: missing
        std::vector<unsigned> kept;
        bool replacedIsBackup;
    } cases[] = {
        {"good file, older backup", &current, &older, {10, 20, 30}, true},
        {"missing, backup", nullptr, &older, {5}, false},
        {"no data file, no backup", &garbage, nullptr, {}, false},
        {"missing, no backup", nullptr, nullptr, {}, false},
    };
    for (const auto& c : cases) {
        for (const bool keep : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (keep ? ", records kept" : ", emptied"));
            for (const char* name : {"plu.f", "plu.bak"}) std::remove(name);
            if (c.file != nullptr) WriteFile("plu.f", *c.file);
            if (c.backup != nullptr) WriteFile("plu.bak", *c.backup);
            dbUtil::ResetForTesting();
            const auto before = Files();

            dbUtil::DatafileReplacement replacement(Filecodes::PLUs);
            ASSERT_EQ(replacement.RecordSize(), sizeof(PLU));
            ASSERT_TRUE(replacement.Start(keep));
            for (unsigned code : {25u, 20u, 1u}) {
                PLU record = Article(code);
                record.Precio = 99;
                ASSERT_TRUE(replacement.UpdateNoSort(&record));
            }
            // The new version is beside the file, under a name of its own.
            auto during = Files();
            EXPECT_EQ(during.size(), before.size() + 1);
            for (const auto& [name, bytes] : before) EXPECT_EQ(during[name], bytes) << name;

            ASSERT_TRUE(replacement.Commit());
            std::vector<unsigned> expected = keep ? c.kept : std::vector<unsigned>{};
            for (unsigned code : {1u, 20u, 25u})
                if (std::find(expected.begin(), expected.end(), code) == expected.end()) expected.push_back(code);
            std::sort(expected.begin(), expected.end());
            if (c.replacedIsBackup) {
                EXPECT_EQ(ReadFile("plu.bak"), *c.file);
            } else if (c.backup != nullptr) {
                EXPECT_EQ(ReadFile("plu.bak"), *c.backup);
            }
            EXPECT_EQ(testsupport::Listing(".").size(), c.backup != nullptr || c.replacedIsBackup ? 2u : 1u);
            const Contents contents = Read();
            EXPECT_EQ(contents.codes, expected);
            EXPECT_EQ(contents.headerCount, expected.size());
        }
    }
}

// Abandoned, explicitly or by going out of scope, or failing at the commit's
// flush or rename (every rename, or only the first: the new version's, after
// which the backup must not be replaced either): the file and its backup
// keep every byte and nothing else is left.
TEST_F(Replacement, UnfinishedOrFailedVersionChangesNothing) {
    const struct {
        const char* name;
        bool commit;
        testsupport::CommitDouble::Plan plan;
    } cases[] = {
        {"abandoned", false, {}},
        {"flush fails", true, testsupport::CommitDouble::SyncFails()},
        {"rename fails", true, testsupport::CommitDouble::RenameFails()},
        {"first rename fails", true, testsupport::CommitDouble::NthFails(testsupport::CommitDouble::Call::Rename, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile("plu.f", current);
        WriteFile("plu.bak", older);
        dbUtil::ResetForTesting();
        const auto before = Files();
        {
            testsupport::CommitDouble calls(c.plan);
            dbUtil::DatafileReplacement replacement(Filecodes::PLUs);
            ASSERT_TRUE(replacement.Start(true));
            PLU record = Article(40);
            ASSERT_TRUE(replacement.UpdateNoSort(&record));
            if (c.commit) {
                EXPECT_FALSE(replacement.Commit());
            }
        }
        EXPECT_EQ(Files(), before);
    }
}

// A file that cannot be replaced (a directory in its place) is refused at the
// start, emptied or not, with nothing made.
TEST_F(Replacement, FileThatCannotBeReplacedIsRefusedAtTheStart) {
    ASSERT_TRUE(std::filesystem::create_directory("plu.f"));
    for (const bool keep : {true, false}) {
        dbUtil::DatafileReplacement replacement(Filecodes::PLUs);
        EXPECT_FALSE(replacement.Start(keep));
        EXPECT_EQ(ErrorHandling::GetLastError()->code, ErrorHandling::ERR_OPEN);
        EXPECT_FALSE(replacement.Commit());
        EXPECT_EQ(testsupport::Listing("."), std::vector<std::string>{"plu.f"});
    }
}

}  // namespace
