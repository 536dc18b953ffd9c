// Opening of catalogued data files with backup and recovery.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/catalogue/dbutil.h"
#include "core/catalogue/record_info.h"
#include "core/store/datafile.h"
#include "support/commit_double.h"
#include "support/fresh_catalogue.h"
#include "support/privileges.h"

namespace {

using testsupport::Exists;
using testsupport::FreshCatalogue;
using testsupport::ReadFile;
using testsupport::WriteFile;

// The description goes through snprintf, which truncates to the field and always ends it with a
// NUL. The price is fixed at 1.5.
PLU Article(const char* code, const char* description) {
    PLU record(code);
    std::snprintf(record.Descripcion, sizeof record.Descripcion, "%s", description);
    record.Precio = 1.5;
    return record;
}

// Bytes of a "plu.f" built by a store of its own (not the catalogue's) with
// the given number of articles; the file itself is removed again.
std::string PluFileBytes(unsigned articles) {
    std::string bytes;
    {
        // The store lives only in this block. It is destroyed before ReadFile below, so the bytes
        // read are those it leaves on disk.
        DataFile<PLU> scratch;
        const DatafileField* fields;
        unsigned count;
        dbUtil::GetFields<PLU>(fields, count);
        // Uses the catalogue's own descriptors for PLU. The articles get codes 100, 101, 102 and
        // so on.
        EXPECT_TRUE(scratch.Create("scratch/plu.f", fields, count));
        for (unsigned i = 0; i < articles; ++i) {
            const std::string code = std::to_string(100 + i);
            EXPECT_TRUE(scratch.WriteRecord(Article(code.c_str(), "Articulo")));
        }
    }
    bytes = ReadFile("scratch/plu.f");
    // Removing the file keeps scratch empty for the listing checks.
    std::remove("scratch/plu.f");
    return bytes;
}

// Holds three reference contents (an empty store, a store with three articles and 600 bytes that
// are not a store) plus the catalogue every test opens through dbUtil.
class Recovery : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdir must succeed, so each test must start where no "scratch" exists yet.
        ASSERT_EQ(mkdir("scratch", 0755), 0);
        emptyFile = PluFileBytes(0);
        goodFile = PluFileBytes(3);
        // One repeated byte value throughout, so the file has no valid header; the scenarios call
        // this bad magic.
        badFile = std::string(600, '\x5A');
        // The later tests depend on these sizes: the padding test needs an empty file shorter than
        // 512 bytes.
        ASSERT_EQ(emptyFile.size(), 485u);
        ASSERT_GT(goodFile.size(), 512u);
    }

    // No copy left anything of its own behind.
    static void ExpectOnlyTheCataloguesFiles() {
        // Any temporary file, or any copy under some other name, would appear here and fail the
        // check.
        for (const std::string& name : testsupport::Listing("."))
            EXPECT_TRUE(name == "plu.f" || name == "plu.bak" || name == "plu.def" || name == "scratch") << name;
    }

    FreshCatalogue catalogue;
    std::string emptyFile, goodFile, badFile;
};

// Each scenario also as the forecast tells it beforehand, which changes no
// file.
TEST_F(Recovery, ScenariosAtFirstUse) {
    // What a file holds before or after the first open; Absent means the file does not exist.
    enum Content { Absent, Bad, Good, Empty };
    using Forecast = dbUtil::OpenForecast;
    // The rows show that a bad backup is used instead of defaults. In that case an empty file is
    // created and the defaults are never consulted.
    struct Scenario {
        const char* name;
        Content data, backup, defaults;
        unsigned rows;        // rows of the store after the first use
        Content dataAfter;    // "plu.f" afterwards
        Content backupAfter;  // "plu.bak" afterwards
        Forecast::Outcome forecast;
        const char* source;  // the forecast's
    } scenarios[] = {
        {"no file at all", Absent, Absent, Absent, 0, Empty, Absent, Forecast::Creates, ""},
        {"bad magic, no copies", Bad, Absent, Absent, 0, Empty, Absent, Forecast::Creates, ""},
        {"missing, good backup", Absent, Good, Absent, 3, Good, Good, Forecast::Restores, "plu.bak"},
        {"bad magic, good backup", Bad, Good, Absent, 3, Good, Good, Forecast::Restores, "plu.bak"},
        {"missing, only defaults", Absent, Absent, Good, 3, Good, Good, Forecast::Restores, "plu.def"},
        {"bad magic, bad backup", Bad, Bad, Absent, 0, Empty, Bad, Forecast::Creates, ""},
        {"bad backup wins over good defaults", Absent, Bad, Good, 0, Empty, Bad, Forecast::Creates, ""},
        {"good file, no backup yet", Good, Absent, Absent, 3, Good, Good, Forecast::Opens, "plu.f"},
        {"good file, stale backup", Good, Bad, Absent, 3, Good, Good, Forecast::Opens, "plu.f"},
    };
    // Absent maps to an empty string. It is only used where the file is neither written nor
    // compared.
    auto bytesOf = [&](Content c) {
        switch (c) {
            case Bad: return badFile;
            case Good: return goodFile;
            case Empty: return emptyFile;
            default: return std::string();
        }
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        // Clears the per-process state, so each scenario is a first use.
        dbUtil::ResetForTesting();
        for (const char* name : {"plu.f", "plu.bak", "plu.def"}) std::remove(name);
        if (s.data != Absent) WriteFile("plu.f", bytesOf(s.data));
        if (s.backup != Absent) WriteFile("plu.bak", bytesOf(s.backup));
        if (s.defaults != Absent) WriteFile("plu.def", bytesOf(s.defaults));

        // Taken before the forecast so the check below can prove the forecast created, removed and
        // renamed nothing.
        const auto files = testsupport::Listing(".");
        const dbUtil::OpenForecast forecast = dbUtil::ForecastOpenWithFilecode(Filecodes::PLUs);
        EXPECT_EQ(forecast.outcome, s.forecast);
        EXPECT_EQ(forecast.source, s.source);
        EXPECT_EQ(forecast.exists, s.data != Absent);
        EXPECT_EQ(testsupport::Listing("."), files);
        // The data file's bytes are unchanged even when the forecast predicts a restore or a
        // create.
        if (s.data != Absent) {
            EXPECT_EQ(ReadFile("plu.f"), bytesOf(s.data));
        }
        // Forecasting opens no store.
        EXPECT_TRUE(dbUtil::dbs.empty());

        // Passing true runs the open with its backup and recovery steps.
        DataFile<PLU>& store = dbUtil::GetDatabase<PLU>(true);
        EXPECT_TRUE(store.IsOpen());
        EXPECT_EQ(store.Rows(), s.rows);
        EXPECT_EQ(ReadFile("plu.f"), bytesOf(s.dataAfter));
        // The backup is compared only where one should exist; otherwise the check is that it is
        // absent.
        EXPECT_EQ(Exists("plu.bak"), s.backupAfter != Absent);
        if (s.backupAfter != Absent) {
            EXPECT_EQ(ReadFile("plu.bak"), bytesOf(s.backupAfter));
        }
        if (s.defaults != Absent) {
            EXPECT_EQ(ReadFile("plu.def"), bytesOf(s.defaults));
        }
        ExpectOnlyTheCataloguesFiles();
    }
}

// A file created in this process gets no backup. The first open in the next process copies it.
TEST_F(Recovery, CreatedFileGetsItsBackupInTheNextProcessOnly) {
    dbUtil::GetDatabase<PLU>(true);
    EXPECT_EQ(ReadFile("plu.f"), emptyFile);
    EXPECT_FALSE(Exists("plu.bak"));

    // Per-process state is reset, so the open counts as a fresh start.
    dbUtil::ResetForTesting();  // a new process
    dbUtil::GetDatabase<PLU>(true);
    EXPECT_EQ(ReadFile("plu.bak"), emptyFile);
}

TEST_F(Recovery, RestoredRecordsAreReadable) {
    WriteFile("plu.bak", goodFile);
    DataFile<PLU>& store = dbUtil::GetDatabase<PLU>(true);
    PLU wanted("101");
    ASSERT_TRUE(store.Seek(wanted));
    PLU found;
    ASSERT_TRUE(store.ReadRecord(found));
    EXPECT_STREQ(found.Descripcion, "Articulo");
}

// Each record type has one store, and the opened-files map is keyed by file code.
TEST_F(Recovery, StoreIsSharedAndOpenedOnce) {
    DataFile<PLU>& first = dbUtil::GetDatabase<PLU>(true);
    DataFile<PLU>& second = dbUtil::GetDatabase<PLU>(true);
    EXPECT_EQ(&first, &second);
    dbUtil::GetDatabase<Cajero>(true);

    const dbUtil::OpenedDatafiles opened = dbUtil::GetOpenedDatafiles();
    ASSERT_EQ(opened.size(), 2u);
    // The map holds the store itself through its base class, not a copy of it.
    EXPECT_EQ(opened.at(Filecodes::PLUs), static_cast<BaseDatafileObject*>(&first));
    EXPECT_TRUE(opened.count(Filecodes::Cajeros));

    // Closing removes every store from both dbs and the opened-files map.
    dbUtil::CloseAllDatabases();
    EXPECT_TRUE(dbUtil::dbs.empty());
    EXPECT_TRUE(dbUtil::GetOpenedDatafiles().empty());
}

TEST_F(Recovery, FileOfWholeCopyChunksIsCopiedCompletely) {
    // 485 bytes padded with zeros to 512, exactly four 128-byte chunks. The last full chunk must
    // also be copied.
    std::string padded = emptyFile + std::string(512 - emptyFile.size(), '\0');
    ASSERT_EQ(padded.size() % 128, 0u);
    WriteFile("plu.f", padded);
    dbUtil::GetDatabase<PLU>(true);
    EXPECT_EQ(ReadFile("plu.bak"), ReadFile("plu.f"));
    EXPECT_EQ(ReadFile("plu.bak").size(), 512u);
}

// data.dir/plu.f is good and gets data.dir/plu.bak. other.dir/plu.f is missing and is restored
// from other.dir/plu.bak.
TEST_F(Recovery, PathGivenByTheCallerIsBackedUpAndRestoredThere) {
    // The backup name replaces the extension of the path; the restored path
    // is the one opened again.
    ASSERT_EQ(mkdir("data.dir", 0755), 0);
    ASSERT_EQ(mkdir("other.dir", 0755), 0);
    WriteFile("data.dir/plu.f", goodFile);
    WriteFile("other.dir/plu.bak", goodFile);
    for (const char* path : {"data.dir/plu.f", "other.dir/plu.f"}) {
        SCOPED_TRACE(path);
        DataFile<PLU> store;
        dbUtil::OpenDatabase<PLU>(store, true, path);
        EXPECT_EQ(store.Rows(), 3u);
        EXPECT_EQ(ReadFile(path), goodFile);
    }
    EXPECT_EQ(ReadFile("data.dir/plu.bak"), goodFile);
    // Nothing is written to the current directory when a path is given.
    EXPECT_FALSE(Exists("plu.f"));
    EXPECT_FALSE(Exists("plu.bak"));
}

TEST_F(Recovery, BackupThatCannotBeWrittenIsSkipped) {
    // A directory in place of "plu.bak": no backup can replace it, even for
    // a privileged user.
    WriteFile("plu.f", goodFile);
    // The directory occupies the backup's name, so any attempt to replace it fails.
    ASSERT_EQ(mkdir("plu.bak", 0755), 0);
    DataFile<PLU>& store = dbUtil::GetDatabase<PLU>(true);
    EXPECT_EQ(store.Rows(), 3u);
    // The store opened despite the skipped backup and still takes writes.
    EXPECT_TRUE(store.WriteRecord(Article("555", "Nuevo")));
    EXPECT_EQ(store.Rows(), 4u);
    struct stat info {};
    ASSERT_EQ(stat("plu.bak", &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    ExpectOnlyTheCataloguesFiles();
}

TEST_F(Recovery, CopiesShareNoFixedTemporaryName) {
    // What another process may have left under a name built from the
    // backup's blocks nothing and is not touched.
    WriteFile("plu.f", goodFile);
    WriteFile("plu.bak", badFile);
    // Both names are blocked beforehand: a directory named "plu.bak.tmp" and a file named
    // ".plu.bak.tmp".
    ASSERT_EQ(mkdir("plu.bak.tmp", 0755), 0);
    WriteFile(".plu.bak.tmp", "other");
    DataFile<PLU>& store = dbUtil::GetDatabase<PLU>(true);
    EXPECT_EQ(store.Rows(), 3u);
    // The stale backup is still replaced by the good data file.
    EXPECT_EQ(ReadFile("plu.bak"), goodFile);
    EXPECT_EQ(ReadFile(".plu.bak.tmp"), "other");
    // The listing holds exactly the names created before plus the catalogue's, so no leftover copy
    // is present.
    EXPECT_EQ(testsupport::Listing("."),
              (std::vector<std::string>{".plu.bak.tmp", "plu.bak", "plu.bak.tmp", "plu.f", "scratch"}));
}

TEST_F(Recovery, PathIsRestoredFromACopyAtMostOncePerProcess) {
    WriteFile("plu.bak", goodFile);
    DataFile<PLU>& store = dbUtil::GetDatabase<PLU>(true);
    EXPECT_EQ(store.Rows(), 3u);

    // Damaged again in the same process: the reopen creates an empty file
    // instead of restoring a second time.
    WriteFile("plu.f", badFile);
    // Still 3: the count comes from the store opened earlier, not from the damaged file.
    EXPECT_EQ(dbUtil::GetRecordCountWithFilecode(Filecodes::PLUs), 3u);
    EXPECT_EQ(dbUtil::ForecastOpenWithFilecode(Filecodes::PLUs).outcome, dbUtil::OpenForecast::Creates);
    // Reopening the same store object finds the damaged file and creates an empty one.
    dbUtil::OpenDatabase<PLU>(store, true);
    EXPECT_EQ(store.Rows(), 0u);
    EXPECT_EQ(ReadFile("plu.f"), emptyFile);
    // Creating the empty file left the backup alone.
    EXPECT_EQ(ReadFile("plu.bak"), goodFile);

    // A new process restores again.
    WriteFile("plu.f", badFile);
    // After the reset a restore is allowed again.
    dbUtil::ResetForTesting();
    EXPECT_EQ(dbUtil::ForecastOpenWithFilecode(Filecodes::PLUs).outcome, dbUtil::OpenForecast::Restores);
    EXPECT_EQ(dbUtil::GetDatabase<PLU>(true).Rows(), 3u);
}

TEST_F(Recovery, BackupWhoseFlushFailsIsSkipped) {
    WriteFile("plu.f", goodFile);
    WriteFile("plu.bak", badFile);
    // The double makes every sync fail and counts the calls.
    testsupport::CommitDouble calls(testsupport::CommitDouble::SyncFails());
    DataFile<PLU>& store = dbUtil::GetDatabase<PLU>(true);
    EXPECT_EQ(store.Rows(), 3u);
    // The single sync is the backup's. The open goes on without it and keeps the old backup.
    EXPECT_EQ(calls.Syncs(), 1);
    EXPECT_EQ(ReadFile("plu.bak"), badFile);
    ExpectOnlyTheCataloguesFiles();
}

using RecoveryDeathTest = Recovery;

// A failed sync during a restore ends the process with code 1. The damaged data file is not
// replaced, and no temporary is left.
TEST_F(RecoveryDeathTest, RestoreWhoseFlushFailsEndsTheProcessAndLeavesTheDataFile) {
    WriteFile("plu.f", badFile);
    WriteFile("plu.bak", goodFile);
    EXPECT_EXIT(
        {
            testsupport::CommitDouble calls(testsupport::CommitDouble::SyncFails());
            dbUtil::GetDatabase<PLU>(true);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(ReadFile("plu.f"), badFile);
    EXPECT_EQ(ReadFile("plu.bak"), goodFile);
    ExpectOnlyTheCataloguesFiles();
}

// Each case leaves the data file readable only under a permission the unprivileged child lacks.
TEST_F(RecoveryDeathTest, DataFileThatIsThereButMayNotBeOpenedIsLeftAsItIs) {
    // The directory lets anyone replace its files, so only the data file's
    // own permissions stand between a run and its bytes.
    ASSERT_EQ(chmod(".", 0777), 0);
    const struct {
        const char* name;
        mode_t mode;
        bool backup;
    } cases[] = {
        {"write-protected, older backup", 0444, true},       {"write-protected, no copy", 0444, false},
        {"another user's, older backup", 0600, true},        {"writable but not readable, older backup", 0222, true},
        {"writable but not readable, no copy", 0222, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"plu.f", "plu.bak"}) std::remove(name);
        WriteFile("plu.f", goodFile);
        ASSERT_EQ(chmod("plu.f", c.mode), 0);
        if (c.backup) WriteFile("plu.bak", emptyFile);
        // Exit codes 99 and 98 mark a failed privilege drop or a wrong forecast, kept apart from
        // the open's own exit code 1. rfind at position 0 tests for a prefix.
        EXPECT_EXIT(
            {
                if (!testsupport::BecomeUnprivileged()) std::exit(99);
                // Foretold, with the text the open ends the process with.
                const dbUtil::OpenForecast forecast = dbUtil::ForecastOpenWithFilecode(Filecodes::PLUs);
                if (forecast.outcome != dbUtil::OpenForecast::Refused ||
                    forecast.refusal.rfind("No puede abrirse plu.f [Art\xA1"
                                           "culos] (Can't open plu.f: ",
                                           0) != 0)
                    std::exit(98);
                dbUtil::GetDatabase<PLU>(true);
            },
            ::testing::ExitedWithCode(1), "");
        // The child ended without rewriting the data file or changing its mode or owner.
        EXPECT_EQ(ReadFile("plu.f"), goodFile);
        struct stat info {};
        ASSERT_EQ(stat("plu.f", &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.mode);
        EXPECT_EQ(info.st_uid, getuid());
        if (c.backup) {
            EXPECT_EQ(ReadFile("plu.bak"), emptyFile);
        } else {
            EXPECT_FALSE(Exists("plu.bak"));
        }
        ExpectOnlyTheCataloguesFiles();
    }
}

TEST_F(RecoveryDeathTest, UnreadableBackupEndsTheProcessAndLeavesTheDataFile) {
    WriteFile("plu.f", badFile);
    // The directory opens, but every read from it fails.
    ASSERT_EQ(mkdir("plu.bak", 0755), 0);  // opens, but every read fails
    EXPECT_EXIT(dbUtil::GetDatabase<PLU>(true), ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(ReadFile("plu.f"), badFile);
    ExpectOnlyTheCataloguesFiles();
}

// A directory holds the data file's name, so the file can be neither opened nor created.
TEST_F(RecoveryDeathTest, DataFileThatCannotBeCreatedEndsTheProcess) {
    ASSERT_EQ(mkdir("plu.f", 0755), 0);
    EXPECT_EXIT(dbUtil::GetDatabase<PLU>(true), ::testing::ExitedWithCode(1), "");
}

}  // namespace
