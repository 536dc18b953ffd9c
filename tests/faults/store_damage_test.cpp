// The record store and the catalogue over damaged data files: a file cut
// short in the middle of a record, a header whose record count disagrees with
// the file's length, and a ".bak" that is itself broken. Each opens with the
// complete records only, recovers, or is created anew as the catalogue's
// recovery says; nothing is read past the file's end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/catalogue/dbutil.h"
#include "core/catalogue/record_info.h"
#include "core/catalogue/records.h"
#include "core/store/datafile.h"
#include "faults/fault_util.h"
#include "support/temp_dir.h"

namespace {

using namespace faults;

uint32_t HeaderCount(const std::string& path) {
    const std::string bytes = ReadFile(path);
    uint32_t count = 0;
    if (bytes.size() >= 8) std::memcpy(&count, bytes.data() + 4, 4);
    return count;
}

void SetHeaderCount(const std::string& path, uint32_t count) {
    std::string bytes = ReadFile(path);
    ASSERT_GE(bytes.size(), 8u);
    std::memcpy(bytes.data() + 4, &count, 4);
    WriteFile(path, bytes);
}

// Records of each type with distinct keys from a number; their key order is
// the number's order.
template <class T>
T Make(unsigned n);
template <>
PLU Make<PLU>(unsigned n) {
    PLU plu(std::to_string(1000 + n).c_str());
    std::snprintf(plu.Descripcion, sizeof plu.Descripcion, "Articulo %u", n);
    plu.Precio = n * 1.5;
    return plu;
}
template <>
TicketTemporario::Item Make<TicketTemporario::Item>(unsigned n) {
    TicketTemporario::Item item{};
    item.Numero = n;
    item.Monto = n * 2.25;
    std::memset(item.Blob, static_cast<int>(n), sizeof item.Blob);
    return item;
}
unsigned NumberOf(const PLU& plu) { return static_cast<unsigned>(plu.ToDouble()) - 1000; }
unsigned NumberOf(const TicketTemporario::Item& item) { return item.Numero; }

// A data file of T holding records `count - 1` down to 0, written in that
// physical order (out of key order).
template <class T>
void MakeStore(const std::string& path, unsigned count) {
    const typename DataFile<T>::Field* fields;
    unsigned fieldCount;
    dbUtil::GetFields<T>(fields, fieldCount);
    DataFile<T> store;
    ASSERT_TRUE(store.Create(path.c_str(), fields, fieldCount)) << ErrorHandling::GetLastError()->context;
    for (unsigned n = count; n-- > 0;) ASSERT_TRUE(store.WriteRecord(Make<T>(n)));
    ASSERT_EQ(store.Rows(), count);
}

// The bytes of such a file (made under the catalogue's name of T in a
// directory of its own, as the store needs a catalogued name).
template <class T>
std::string StoreBytes(unsigned count) {
    testsupport::TempDir scratch;
    const std::string path = scratch.file(dbUtil::GetFilename<T>());
    MakeStore<T>(path, count);
    return ReadFile(path);
}

// Reads every row in key order and gives the records' numbers; the read after
// the last row must fail.
template <class T>
std::vector<unsigned> ReadAll(DataFile<T>& store) {
    std::vector<unsigned> numbers;
    if (store.Rows() == 0) return numbers;
    EXPECT_TRUE(store.Goto(0));
    for (unsigned row = 0; row < store.Rows(); ++row) {
        T record{};
        if (!store.ReadRecord(record)) {
            ADD_FAILURE() << "row " << row << " cannot be read";
            break;
        }
        numbers.push_back(NumberOf(record));
    }
    T beyond{};
    EXPECT_FALSE(store.ReadRecord(beyond)) << "a read past the last row";
    return numbers;
}

// The numbers first to last - 1.
std::vector<unsigned> Range(unsigned first, unsigned last) {
    std::vector<unsigned> numbers;
    for (unsigned n = first; n < last; ++n) numbers.push_back(n);
    return numbers;
}
std::vector<unsigned> Upto(unsigned count) { return Range(0, count); }

template <class T>
class StoreDamage : public ::testing::Test {
protected:
    std::string Path() const { return dir.file(dbUtil::GetFilename<T>()); }
    testsupport::TempDir dir;
};
using RecordTypes = ::testing::Types<PLU, TicketTemporario::Item>;
TYPED_TEST_SUITE(StoreDamage, RecordTypes);

// Cut in the middle of physical record 10 (for "plu.f" in the second block,
// for "ticket.f" in the fourth; records 11 down to 2 lie before it): the ten
// complete records open, the header then counts them, and the broken record
// (number 1) and the one cut away (number 0) are neither indexed nor read.
TYPED_TEST(StoreDamage, FileCutMidRecordOpensWithItsCompleteRecords) {
    using T = TypeParam;
    const std::string path = this->Path();
    MakeStore<T>(path, 12);
    fs::resize_file(path, DataFile<T>::OffsetOf(10) + sizeof(T) / 2);

    DataFile<T> store;
    ASSERT_TRUE(store.Open(path.c_str())) << ErrorHandling::GetLastError()->context;
    EXPECT_EQ(store.Rows(), 10u);
    EXPECT_EQ(HeaderCount(path), 10u);
    EXPECT_EQ(ReadAll(store), Range(2, 12));
    EXPECT_FALSE(store.Seek(Make<T>(1)));
    EXPECT_FALSE(store.Seek(Make<T>(0)));

    // A new record takes the broken record's slot; the file opens whole again.
    ASSERT_TRUE(store.WriteRecord(Make<T>(1)));
    DataFile<T> again;
    ASSERT_TRUE(again.Open(path.c_str()));
    EXPECT_EQ(ReadAll(again), Range(1, 12));
}

// A header count above, below or far beyond what the length holds: the store
// goes by the length and rewrites the count.
TYPED_TEST(StoreDamage, HeaderCountDisagreeingWithLengthIsReplaced) {
    using T = TypeParam;
    const std::string path = this->Path();
    for (const uint32_t claimed : {0u, 2u, 7u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(claimed);
        MakeStore<T>(path, 5);
        SetHeaderCount(path, claimed);
        DataFile<T> store;
        ASSERT_TRUE(store.Open(path.c_str())) << ErrorHandling::GetLastError()->context;
        EXPECT_EQ(store.Rows(), 5u);
        EXPECT_EQ(HeaderCount(path), 5u);
        EXPECT_EQ(ReadAll(store), Upto(5));
    }
}

// A file shorter than the header, or with a foreign magic number, does not
// open, and the store is left closed.
TYPED_TEST(StoreDamage, TruncatedHeaderOrForeignMagicFailsTheOpen) {
    using T = TypeParam;
    const std::string path = this->Path();
    MakeStore<T>(path, 3);
    const std::string good = ReadFile(path);
    const std::string damaged[] = {good.substr(0, 484), std::string("\x01\x02\x03\x04", 4) + good.substr(4), ""};
    for (const std::string& bytes : damaged) {
        WriteFile(path, bytes);
        DataFile<T> store;
        EXPECT_FALSE(store.Open(path.c_str()));
        EXPECT_FALSE(store.IsOpen());
        EXPECT_EQ(ErrorHandling::GetLastError()->code, ErrorHandling::ERR_OPEN);
    }
}

// Field access trusts the header's count: a row the file does not hold in
// full is reported as a read error, never read past the end.
TEST(FieldAccessDamage, RowCutShortIsAReadError) {
    testsupport::TempDir dir;
    const std::string path = dir.file("dtos.f");
    MakeDepartments(path, 3);
    fs::resize_file(path, fs::file_size(path) - 10);
    dfAccess file;
    ASSERT_TRUE(file.Open(path)) << file.GetLastError();
    ASSERT_EQ(file.GetRows(), 3u);
    std::string value;
    ASSERT_TRUE(file.GoTo(1));
    EXPECT_TRUE(file.GetField(1, value));
    EXPECT_EQ(value, "Departamento 2");
    ASSERT_TRUE(file.GoTo(2));
    EXPECT_FALSE(file.GetField(1, value));
    EXPECT_EQ(file.GetLastError(), "Read error");
}

// The catalogue's opening with backup and recovery, in a directory of the
// test's own (the catalogue works on bare file names in the current
// directory) and as in a fresh process.
class CatalogueDamage : public ::testing::Test {
protected:
    void SetUp() override {
        previous = fs::current_path();
        fs::current_path(dir.path());
        dbUtil::ResetForTesting();
    }
    void TearDown() override {
        dbUtil::ResetForTesting();
        fs::current_path(previous);
    }
    static std::string Header(const std::string& path) { return ReadFile(path).substr(0, 10); }

    testsupport::TempDir dir;
    fs::path previous;
};

// A broken "plu.f" and a ".bak" that is itself broken in several ways: the
// data file ends up empty (a fresh header), the ".bak" keeps its bytes and no
// temporary copy is left.
TEST_F(CatalogueDamage, BrokenBackupOfBrokenFileGivesAnEmptyFile) {
    const std::string good = StoreBytes<PLU>(4);
    const std::string brokenBackups[] = {
        std::string("\x01\x02\x03\x04", 4) + good.substr(4),  // foreign magic
        good.substr(0, 100),                                  // shorter than a header
        "",                                                   // empty
    };
    for (const std::string& backup : brokenBackups) {
        SCOPED_TRACE(backup.size());
        dbUtil::ResetForTesting();
        WriteFile("plu.f", std::string(600, 'x'));  // long enough, foreign magic
        WriteFile("plu.bak", backup);

        DataFile<PLU>& store = dbUtil::GetDatabase<PLU>(true);
        EXPECT_TRUE(store.IsOpen());
        EXPECT_EQ(store.Rows(), 0u);
        EXPECT_EQ(fs::file_size("plu.f"), 485u);
        EXPECT_EQ(Header("plu.f"), std::string("\x02\x03\x73\x19\0\0\0\0\x08\0", 10));
        EXPECT_EQ(ReadFile("plu.bak"), backup);
        EXPECT_EQ(Listing("."), (std::vector<std::string>{"plu.bak", "plu.f"}));
    }
}

// "plu.f" missing and its ".bak" cut in the middle of a record (and with a
// header count that disagrees): restored from the ".bak", opened with the
// complete records, and the ".bak" refreshed from the opened file.
TEST_F(CatalogueDamage, BackupCutMidRecordRestoresItsCompleteRecords) {
    WriteFile("plu.bak", StoreBytes<PLU>(12));
    fs::resize_file("plu.bak", DataFile<PLU>::OffsetOf(10) + 30);
    SetHeaderCount("plu.bak", 12);

    DataFile<PLU>& store = dbUtil::GetDatabase<PLU>(true);
    ASSERT_TRUE(store.IsOpen());
    EXPECT_EQ(ReadAll(store), Range(2, 12));
    EXPECT_EQ(HeaderCount("plu.f"), 10u);
    EXPECT_EQ(ReadFile("plu.bak"), ReadFile("plu.f"));
    EXPECT_EQ(Listing("."), (std::vector<std::string>{"plu.bak", "plu.f"}));
}

// A data file cut mid-record opens as it is (no recovery): its complete
// records stay, and the ".bak" becomes a copy of it.
TEST_F(CatalogueDamage, DataFileCutMidRecordOpensWithoutRecovery) {
    MakeStore<PLU>("plu.f", 5);
    fs::resize_file("plu.f", DataFile<PLU>::OffsetOf(4) + 1);
    WriteFile("plu.bak", StoreBytes<PLU>(2));  // an older backup: must not be restored

    DataFile<PLU>& store = dbUtil::GetDatabase<PLU>(true);
    EXPECT_EQ(ReadAll(store), Range(1, 5));
    EXPECT_EQ(ReadFile("plu.bak"), ReadFile("plu.f"));
}

}  // namespace
