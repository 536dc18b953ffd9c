// The record store: file format and geometry, opening, searching, reading,
// writing, deleting, sorting and the capacity limits.
#include "core/store/datafile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/catalogue/record_info.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

using testsupport::ReadFileBytes;
using testsupport::WriteFile;

using ErrorHandling::GetLastError;

// ---- helpers --------------------------------------------------------------

std::uintmax_t FileLength(const std::string& path) { return std::filesystem::file_size(path); }

// Reads the record count that the header keeps in bytes 4 to 7, copied in host byte order. Tests
// use it to see whether the store wrote its count back to disk, apart from what Rows() reports.
std::uint32_t HeaderCount(const std::string& path) {
    const auto bytes = ReadFileBytes(path);
    std::uint32_t n = 0;
    std::memcpy(&n, bytes.data() + 4, 4);
    return n;
}

// A data file of `records` (in physical order) laid out as the format says,
// with `headerCount` in the header.
template <class T>
void WriteDataFile(const std::string& path, const std::vector<T>& records, std::uint32_t headerCount) {
    // Only recordCount is set on a default header, so FileImage supplies the rest. Callers pass
    // counts that disagree with the records (7 for 5 records, 0, 0xFFFFFFFF) to show that Open
    // takes the count from the file length instead.
    DatafileFormat::Header header;
    header.recordCount = headerCount;
    WriteFile(path, DatafileFormat::FileImage(header, records.data(), records.size(), sizeof(T)));
}

// The code goes into Codigo as five little-endian bytes, so code 10 gives {10, 0, 0, 0, 0}. Tests
// read the byte at the start of a slot (offset 512, 1024, 512 + 53) to see which code is stored
// there.
PLU Article(std::uint64_t code, const char* description = "") {
    PLU p;
    for (unsigned i = 0; i < 5; ++i) p.Codigo[i] = static_cast<unsigned char>(code >> (8 * i));
    std::strncpy(p.Descripcion, description, sizeof p.Descripcion - 1);
    return p;
}

// Tests expect this to give back the code that Article stored.
std::uint64_t CodeOf(const PLU& p) { return PLUCode::value(p.Codigo); }

// Value-initialised, so unused bytes are zero. Fecha takes the date in host byte order. The sort
// tests use Monto as a tag for each record, so they can check that every record comes back exactly
// once.
ConsolidadoPLU Consolidated(std::uint32_t date, std::uint64_t code, double amount = 0) {
    ConsolidadoPLU r{};
    std::memcpy(r.Fecha, &date, 4);
    for (unsigned i = 0; i < 5; ++i) r.Codigo[i] = static_cast<unsigned char>(code >> (8 * i));
    r.Monto = amount;
    return r;
}

// Codigo is a single byte, so the tests keep codes at 200 or below.
IVA Rate(unsigned code, double value = 0) {
    IVA r{};
    r.Codigo = static_cast<std::uint8_t>(code);
    r.Valor = value;
    return r;
}

template <class T>
bool CreateStore(DataFile<T>& db, const std::string& path) {
    // GetFields points `fields` at the catalogue's descriptors for T and sets their count, which
    // Create then writes into the header.
    const DatafileField* fields;
    unsigned count;
    dbUtil::GetFields<T>(fields, count);
    return db.Create(path.c_str(), fields, count);
}

// Codes of all rows in key order, read through the cursor.
std::vector<std::uint64_t> CodesInOrder(DataFile<PLU>& db) {
    // Goto(0) fails on an empty store, which returns an empty list. Otherwise each ReadRecord
    // moves one row on, and the first read past the last row fails and ends the loop.
    std::vector<std::uint64_t> codes;
    PLU p;
    if (!db.Goto(0)) return codes;
    while (db.ReadRecord(p)) codes.push_back(CodeOf(p));
    return codes;
}

class PluStore : public ::testing::Test {
protected:
    // Each test gets its own temporary directory, so SetUp always creates a new, empty file.
    testsupport::TempDir dir;
    std::string path;
    DataFile<PLU> db;

    void SetUp() override {
        path = dir.file("plu.f");
        ASSERT_TRUE(CreateStore(db, path));
    }
    // Appends the codes in the given order as sorted rows.
    void Load(std::initializer_list<std::uint64_t> codes) {
        // AppendRecord does not sort (see AppendOutOfOrderIsAcceptedUnchecked), so callers pass
        // codes in ascending order. The description is the code in decimal, which lets tests tell
        // an original record from a rewritten one.
        for (auto c : codes) ASSERT_TRUE(db.AppendRecord(Article(c, std::to_string(c).c_str())));
    }
};

// ---- format and geometry ----------------------------------------------------

template <class T>
void ExpectGeometry(unsigned length, unsigned perBlock, unsigned unused) {
    // The file is made of 512-byte blocks. The header fills the first block, and each later block
    // holds perBlock whole records with the rest left unused. For PLU, 9 × 53 = 477 bytes leaves
    // 35 unused, and OffsetOf(9) = 1024 shows that no record crosses a block boundary.
    EXPECT_EQ(DataFile<T>::RECORD_LENGTH, length);
    EXPECT_EQ(DataFile<T>::RECORDS_PER_BLOCK, perBlock);
    EXPECT_EQ(512 - perBlock * length, unused);
    EXPECT_EQ(DataFile<T>::OffsetOf(0), 512u);
    EXPECT_EQ(DataFile<T>::OffsetOf(perBlock), 1024u);
    EXPECT_EQ(DataFile<T>::OffsetOf(perBlock - 1), 512u + (perBlock - 1) * length);
}

TEST(DatafileFormat, BlockGeometryOfEveryCataloguedFile) {
    // Each row gives the record length, the records per block and the unused tail, for every
    // catalogued type.
    ExpectGeometry<AcumuladoFamilias>(22, 23, 6);
    ExpectGeometry<AcumuladoPLU>(21, 24, 8);
    ExpectGeometry<Cajero>(37, 13, 31);
    ExpectGeometry<Customer>(153, 3, 53);
    ExpectGeometry<Departamento>(36, 14, 8);
    ExpectGeometry<FlatPLU>(18, 28, 8);
    ExpectGeometry<IVA>(9, 56, 8);
    ExpectGeometry<Message>(52, 9, 44);
    ExpectGeometry<OpcionesReporte>(30, 17, 2);
    ExpectGeometry<Pago>(46, 11, 6);
    ExpectGeometry<PLU>(53, 9, 35);
    ExpectGeometry<RecargoDescuento>(44, 11, 28);
    ExpectGeometry<BottleLink>(10, 51, 2);
    ExpectGeometry<KeyPrg>(13, 39, 5);
    ExpectGeometry<Preference>(83, 6, 14);
    ExpectGeometry<TicketTemporario::Item>(136, 3, 104);
    ExpectGeometry<TicketRecover::Item>(72, 7, 8);
    ExpectGeometry<Updates::Record>(28, 18, 8);
    ExpectGeometry<ConsolidadoFamilias>(26, 19, 18);
    ExpectGeometry<ConsolidadoPLU>(25, 20, 12);
    ExpectGeometry<StockPLU>(29, 17, 19);
}

TEST(DatafileFormat, RecordCountFollowsTheFileLength) {
    struct Case {
        std::uint64_t length;
        std::uint64_t plu;
    };
    // Up to 564 bytes, no whole PLU fits, because the first record ends at 512 + 53 = 565. A
    // length of 1024 holds 9 records, since 9 fill the first block. At 1076 the tenth record is 52
    // of its 53 bytes in, and 1077 completes it.
    const Case cases[] = {{0, 0},   {485, 0}, {511, 0},  {512, 0},  {564, 0},
                          {565, 1}, {600, 1}, {1024, 9}, {1076, 9}, {1077, 10}};
    for (const Case& c : cases) EXPECT_EQ(DatafileFormat::RecordsForLength(c.length, 53), c.plu) << c.length;
    // 512 + 8 × 53 = 936. Row 9 jumps to 1024, skipping the 35 unused bytes at the end of the
    // first block.
    EXPECT_EQ(DataFile<PLU>::OffsetOf(8), 936u);
    EXPECT_EQ(DataFile<PLU>::OffsetOf(9), 1024u);
    // Only three 136-byte ticket items fit in a block, so item 3 opens the second block.
    EXPECT_EQ(DataFile<TicketTemporario::Item>::OffsetOf(3), 1024u);
}

TEST(DatafileCreate, WritesAHeaderOfDescriptorsAndNoRecords) {
    testsupport::TempDir dir;
    const std::string path = dir.file("plu.f");
    DataFile<PLU> db;
    ASSERT_TRUE(CreateStore(db, path));
    EXPECT_TRUE(db.IsOpen());
    EXPECT_EQ(db.Rows(), 0u);
    const auto bytes = ReadFileBytes(path);
    // A new file is 485 bytes: a 10-byte prefix plus 25 descriptor slots of 19 bytes. It is not
    // padded to 512.
    ASSERT_EQ(bytes.size(), 485u);
    const std::vector<unsigned char> head(bytes.begin(), bytes.begin() + 10);
    // The record count in bytes 4 to 7 starts at zero. Bytes 8 and 9 hold the number of
    // descriptors, 8 for PLU.
    EXPECT_EQ(head, (std::vector<unsigned char>{0x02, 0x03, 0x73, 0x19, 0, 0, 0, 0, 8, 0}));
    // Second descriptor: "Descripcion", String, 24; 19 bytes each, no padding.
    const unsigned char* d = bytes.data() + 10 + 19;
    EXPECT_STREQ(reinterpret_cast<const char*>(d), "Descripcion");
    // Within a descriptor, byte 16 is the type and bytes 17 and 18 are the field length,
    // little-endian.
    EXPECT_EQ(d[16], 1);
    EXPECT_EQ(d[17] | (d[18] << 8), 24);
}

TEST(DatafileCreate, TicketHeaderDescribesFewerBytesThanEachRecordTakes) {
    testsupport::TempDir dir;
    const std::string path = dir.file("ticket.f");
    DataFile<TicketTemporario::Item> db;
    ASSERT_TRUE(CreateStore(db, path));
    const auto bytes = ReadFileBytes(path);
    unsigned sum = 0;
    // The described lengths add up to 126, ten less than the 136 bytes each item takes. Placement
    // therefore follows the record size, not the header.
    for (unsigned i = 0; i < bytes[8]; ++i) sum += bytes[10 + i * 19 + 17] | (bytes[10 + i * 19 + 18] << 8);
    EXPECT_EQ(sum, 126u);
    for (std::uint32_t n = 0; n < 4; ++n) {
        TicketTemporario::Item item{};
        item.Numero = n;
        ASSERT_TRUE(db.AppendRecord(item));
    }
    // With 3 items per block, the fourth goes to OffsetOf(3) = 1024, which makes the file 1024 +
    // 136 bytes.
    EXPECT_EQ(FileLength(path), 1024u + 136u);  // the fourth record opens the second block
}

TEST(DatafileCreate, RefusesMoreThanTwentyFiveDescriptors) {
    testsupport::TempDir dir;
    const std::string path = dir.file("plu.f");
    // Twenty-six descriptors would need 10 + 26 × 19 = 504 bytes, more than the 25 slots of the
    // 485-byte area. Create refuses before any file exists.
    std::vector<DatafileField> fields(26, DatafileField{"F", DatafileFormat::Integer, 1});
    DataFile<PLU> db;
    EXPECT_FALSE(db.Create(path.c_str(), fields.data(), 26));
    EXPECT_EQ(GetLastError()->code, ErrorHandling::ERR_OPEN);
    EXPECT_FALSE(std::filesystem::exists(path));
}

// ---- opening ---------------------------------------------------------------

TEST(DatafileOpen, FailuresReportCodeThreeWithThePath) {
    testsupport::TempDir dir;
    const std::string missing = dir.file("plu.f");
    DataFile<PLU> db;
    // Opening a missing path creates an empty file, and the header read then fails.
    EXPECT_FALSE(db.Open(missing.c_str()));
    EXPECT_EQ(GetLastError()->code, ErrorHandling::ERR_OPEN);
    EXPECT_EQ(std::string(GetLastError()->context), "Invalid read header for " + missing);
    EXPECT_TRUE(std::filesystem::exists(missing));  // left behind, empty
    EXPECT_EQ(FileLength(missing), 0u);
    EXPECT_FALSE(db.IsOpen());

    // Two hundred zero bytes are shorter than the header, so the same header-read message follows.
    WriteFile(missing, std::vector<unsigned char>(200, 0));
    EXPECT_FALSE(db.Open(missing.c_str()));
    EXPECT_EQ(std::string(GetLastError()->context), "Invalid read header for " + missing);

    // Six hundred bytes are long enough, but the first four are not the magic, which gives the
    // format message instead.
    std::vector<unsigned char> foreign(600, 0);
    foreign[0] = 1, foreign[1] = 2, foreign[2] = 3, foreign[3] = 4;
    WriteFile(missing, foreign);
    EXPECT_FALSE(db.Open(missing.c_str()));
    EXPECT_EQ(std::string(GetLastError()->context), missing + ": Bad format");
    EXPECT_FALSE(db.IsOpen());
}

TEST(DatafileOpen, PathsOfMoreThan127CharactersAreRefused) {
    testsupport::TempDir dir;
    const std::string prefix = dir.file("");
    auto pathOf = [&](std::size_t length) {
        // Prefix, then 'd's, then "/plu.f" (6 characters) total exactly `length`. The directory is
        // created, so only the length can cause a refusal.
        std::string p = prefix + std::string(length - prefix.size() - 6, 'd') + "/plu.f";
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        return p;
    };
    DataFile<PLU> db;
    const std::string long128 = pathOf(128);
    // At 128 characters both Open and Create refuse, and Create leaves nothing on disk.
    EXPECT_FALSE(db.Open(long128.c_str()));
    EXPECT_STREQ(GetLastError()->context, "Filename too long");
    EXPECT_FALSE(CreateStore(db, long128));
    EXPECT_STREQ(GetLastError()->context, "Filename too long");
    EXPECT_FALSE(std::filesystem::exists(long128));
    const std::string long127 = pathOf(127);
    // At 127 characters Create succeeds and GetFilename returns the path unchanged.
    EXPECT_TRUE(CreateStore(db, long127));
    EXPECT_STREQ(db.GetFilename(), long127.c_str());
}

TEST(DatafileOpen, RecordCountComesFromTheFileLengthAndIsWrittenBack) {
    testsupport::TempDir dir;
    const std::string path = dir.file("plu.f");
    WriteDataFile<PLU>(path, {Article(50), Article(10), Article(40), Article(20), Article(30)}, 7);
    // A trailing incomplete record is not counted.
    auto bytes = ReadFileBytes(path);
    // Twenty bytes of 0xEE follow the fifth record. The file is 512 + 265 + 20 = 797 bytes, and
    // (797 − 512) / 53 rounds down to 5 records.
    bytes.resize(bytes.size() + 20, 0xEE);
    WriteFile(path, bytes);
    DataFile<PLU> db;
    ASSERT_TRUE(db.Open(path.c_str()));
    EXPECT_EQ(db.Rows(), 5u);
    // Open overwrites the stale count of 7 with the 5 it derived.
    EXPECT_EQ(HeaderCount(path), 5u);
    EXPECT_EQ(FileLength(path), 512u + 5 * 53 + 20);  // only whole records are ever cut
    // The records are stored as 50, 10, 40, 20, 30 on disk, and Open sorts the rows into key
    // order.
    EXPECT_EQ(CodesInOrder(db), (std::vector<std::uint64_t>{10, 20, 30, 40, 50}));
}

TEST(DatafileOpen, ReopeningReplacesTheIndex) {
    testsupport::TempDir dir;
    const std::string a = dir.file("plu.f");
    WriteDataFile<PLU>(a, {Article(2), Article(1)}, 2);
    std::filesystem::create_directories(dir.file("other"));
    DataFile<PLU> db;
    // The store first holds a different file with its own record, code 9, which would show up if
    // the old index survived.
    ASSERT_TRUE(CreateStore(db, dir.file("other/plu.f")));
    ASSERT_TRUE(db.AppendRecord(Article(9)));
    ASSERT_TRUE(db.Open(a.c_str()));
    // Opening the same file twice would give 1, 2, 1, 2 if the rows were added to the old index
    // rather than replacing it.
    ASSERT_TRUE(db.Open(a.c_str()));
    EXPECT_STREQ(db.GetFilename(), a.c_str());
    EXPECT_EQ(CodesInOrder(db), (std::vector<std::uint64_t>{1, 2}));
}

TEST(DatafileOpen, CloseAnnouncesTheFileAndKeepsTheCounts) {
    testsupport::TempDir dir;
    const std::string path = dir.file("plu.f");
    WriteDataFile<PLU>(path, {Article(1)}, 1);
    DataFile<PLU> db;
    ASSERT_TRUE(db.Open(path.c_str()));
    ::testing::internal::CaptureStdout();
    // Close reports "Close(<path>)" followed by a newline on standard output.
    EXPECT_TRUE(db.Close());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Close(" + path + ")\n");
    EXPECT_FALSE(db.IsOpen());
    // Rows still reports the count after the store is closed.
    EXPECT_EQ(db.Rows(), 1u);
}

TEST(DatafileOpen, OnlyTheMagicOfTheHeaderIsTrusted) {
    // A header whose count, field count and descriptors all lie (descriptors
    // of 1-byte fields: far shorter records than PLU's), with anything in
    // bytes 485 to 511 and in the unused end of each block.
    testsupport::TempDir dir;
    const std::string path = dir.file("plu.f");
    std::vector<PLU> records;
    // Codes 1000 down to 100 in ten records: nine fill the first block and the tenth starts at
    // 1024, making 1077 bytes.
    for (std::uint64_t c = 10; c > 0; --c) records.push_back(Article(c * 100));
    WriteDataFile<PLU>(path, records, 0xFFFFFFFFu);
    auto bytes = ReadFileBytes(path);
    ASSERT_EQ(bytes.size(), 1024u + 53u);
    bytes[8] = 0xFF, bytes[9] = 0xFF;  // fieldCount 65535
    // Bytes 10 to 484 become descriptors. In each 19-byte slot, bytes 17 and 18 give length 1, and
    // every other byte holds the low byte of its file offset.
    for (unsigned i = 10; i < 485; ++i) {
        const unsigned at = (i - 10) % 19;  // every descriptor: a 1-byte field
        bytes[i] = at == 17 ? 1 : at == 18 ? 0 : static_cast<unsigned char>(i);
    }
    // This fills the header's padding and the 35 unused bytes at the end of the first block (989
    // to 1023).
    std::fill(bytes.begin() + 485, bytes.begin() + 512, 0xEE);
    std::fill(bytes.begin() + 512 + 9 * 53, bytes.begin() + 1024, 0xEE);
    WriteFile(path, bytes);

    DataFile<PLU> db;
    ASSERT_TRUE(db.Open(path.c_str()));
    EXPECT_EQ(db.Rows(), 10u);
    EXPECT_EQ(HeaderCount(path), 10u);
    EXPECT_EQ(CodesInOrder(db), (std::vector<std::uint64_t>{100, 200, 300, 400, 500, 600, 700, 800, 900, 1000}));
    const auto after = ReadFileBytes(path);
    // Comparing from byte 8 on leaves only bytes 4 to 7 free to differ, where 0xFFFFFFFF became
    // 10.
    EXPECT_TRUE(std::equal(after.begin() + 8, after.end(), bytes.begin() + 8));  // only the count was rewritten
}

// Arbitrary bytes behind a valid magic open with the records the length
// implies, whatever the header claims, for records with and without padding;
// every row reads back in key order (the sanitizer build checks that nothing
// is read past a buffer).
template <class T>
void OpenArbitraryBytes(const std::string& path) {
    // A fixed seed keeps the arbitrary bytes the same on every run.
    std::mt19937 rng(7);
    // The lengths cover a header only, a first block partly or exactly full, a second block partly
    // full, and several blocks.
    for (std::size_t length : {485u, 511u, 600u, 1023u, 1024u, 1077u, 1500u, 4096u, 9000u}) {
        SCOPED_TRACE(length);
        std::vector<unsigned char> bytes(length);
        for (auto& b : bytes) b = static_cast<unsigned char>(rng());
        // Only the first four bytes are the magic; every other byte, the header's counts included,
        // is random.
        const std::uint32_t magic = DatafileFormat::MAGIC;
        std::memcpy(bytes.data(), &magic, 4);
        WriteFile(path, bytes);
        DataFile<T> db;
        ASSERT_TRUE(db.Open(path.c_str()));
        EXPECT_EQ(db.Rows(), DatafileFormat::RecordsForLength(length, sizeof(T)));
        T previous{}, record{};
        for (unsigned row = 0; row < db.Rows(); ++row) {
            ASSERT_TRUE(db.Goto(row));
            ASSERT_TRUE(db.ReadRecord(record));
            if (row > 0) {
                // The record type's operator< is the key order, so each row must not sort before
                // the one above it.
                EXPECT_FALSE(record < previous);
            }
            previous = record;
            // Seeking each row's own record must succeed even when random bytes give equal keys.
            EXPECT_TRUE(db.Seek(record));
        }
        // One row past the last is refused.
        EXPECT_FALSE(db.Goto(db.Rows()));
    }
}

TEST(DatafileOpen, ArbitraryBytesBehindTheMagicNeverOverrun) {
    testsupport::TempDir dir;
    // The three types are PLU with a 35-byte tail per block, the ticket item whose header
    // describes fewer bytes than it takes, and Customer at 3 records per block.
    OpenArbitraryBytes<PLU>(dir.file("plu.f"));
    OpenArbitraryBytes<TicketTemporario::Item>(dir.file("ticket.f"));
    OpenArbitraryBytes<Customer>(dir.file("clientes.f"));
}

TEST(DatafileOpen, AFileOfAnotherRecordTypeIsRefusedUntouched) {
    // "iva.f" has 1-byte keys: a Customer store over it would compare 13-byte
    // keys in a table of 1-byte entries; a Customer file under an IVA store
    // would have 13-byte keys copied out of 9-byte records.
    testsupport::TempDir dir;
    const std::string iva = dir.file("iva.f");
    // Long enough for three Customer records, whose 1-byte keys are equal, so
    // that a 13-byte comparison would go on past them.
    WriteDataFile<IVA>(iva, std::vector<IVA>(51, Rate(1)), 51);
    const auto ivaBytes = ReadFileBytes(iva);
    DataFile<Customer> customers;
    EXPECT_FALSE(customers.Open(iva.c_str()));
    EXPECT_EQ(GetLastError()->code, ErrorHandling::ERR_OPEN);
    EXPECT_EQ(std::string(GetLastError()->context), iva + ": not a file of this record type");
    EXPECT_FALSE(customers.IsOpen());
    // The refusal happens before the count is written back, so the file is byte-for-byte
    // unchanged.
    EXPECT_EQ(ReadFileBytes(iva), ivaBytes);
    // Create also refuses an existing file of another record type and leaves it as it is.
    EXPECT_FALSE(CreateStore(customers, iva));
    EXPECT_EQ(ReadFileBytes(iva), ivaBytes);

    const std::string clientes = dir.file("CLIENTES.F");
    DataFile<Customer> own;
    ASSERT_TRUE(CreateStore(own, clientes));
    Customer c{};
    // The ID fills all 13 bytes of the field, with no terminator.
    std::memcpy(c.ID, "ABCDEFGHIJKLM", 13);
    ASSERT_TRUE(own.WriteRecord(c));
    const auto customerBytes = ReadFileBytes(clientes);
    DataFile<IVA> rates;
    // The reverse case: an IVA store refuses the Customer file, which also stays unchanged.
    EXPECT_FALSE(rates.Open(clientes.c_str()));
    EXPECT_FALSE(rates.IsOpen());
    EXPECT_EQ(ReadFileBytes(clientes), customerBytes);
}

// ---- capacity and 32-bit rows ------------------------------------------------

TEST(DatafileCapacity, RecordsBeyondTheCapacityAreNeverLostOrOverwritten) {
    testsupport::TempDir dir;
    const std::string path = dir.file("iva.f");
    std::vector<IVA> rates;
    // Codes 24 down to 0, each with value 1.5 × code, go to disk in that order.
    for (unsigned c = 25; c-- > 0;) rates.push_back(Rate(c, c * 1.5));
    WriteDataFile<IVA>(path, rates, 25);
    const auto before = ReadFileBytes(path);

    DataFile<IVA> db;
    ASSERT_TRUE(db.Open(path.c_str()));
    // The IVA store holds at most 20 rows. The first 20 physical records, codes 24 down to 5, are
    // indexed, and codes 4 to 0 stay on disk.
    EXPECT_EQ(db.Rows(), 20u);  // the first 20 physical records: codes 24 down to 5
    EXPECT_EQ(HeaderCount(path), 20u);
    // The count is rewritten to 20, but the file is not cut back to 20 records.
    EXPECT_EQ(FileLength(path), before.size());

    EXPECT_TRUE(db.Seek(Rate(5)));
    EXPECT_FALSE(db.Seek(Rate(4)));  // beyond the capacity: not indexed
    // A new key is refused with the full-store message, which names the table's description rather
    // than the path.
    EXPECT_FALSE(db.WriteRecord(Rate(100)));
    EXPECT_EQ(GetLastError()->code, ErrorHandling::ERR_WRITE);
    EXPECT_EQ(std::string(GetLastError()->context), "Tabla de IVA: Base de datos llena (20 registros)");
    EXPECT_FALSE(db.WriteRecordNoSort(Rate(101)));
    EXPECT_FALSE(db.AppendRecord(Rate(102)));
    // The message for this refusal names the path, not the table.
    EXPECT_FALSE(db.Delete(Rate(10)));  // indexed, yet refused while records lie beyond the index
    EXPECT_EQ(GetLastError()->code, ErrorHandling::ERR_WRITE);
    EXPECT_EQ(std::string(GetLastError()->context), path + ": holds more records than its capacity (20 registros)");
    EXPECT_EQ(db.Rows(), 20u);
    EXPECT_TRUE(db.Seek(Rate(10)));
    // Code 7 is among the indexed rows, so rewriting it in place is accepted even with records
    // beyond the index.
    EXPECT_TRUE(db.WriteRecord(Rate(7, 99.0)));  // updating in place is fine

    auto after = ReadFileBytes(path);
    ASSERT_EQ(after.size(), before.size());
    // From offset 512 + 180, the end of the twentieth record, to the end of the file, nothing
    // changed. The five records beyond the capacity were neither moved nor overwritten.
    EXPECT_TRUE(std::equal(after.begin() + 512 + 20 * 9, after.end(), before.begin() + 512 + 20 * 9));
}

TEST(DatafileCapacity, FullStoreRefusesNewKeysWithItsDescription) {
    testsupport::TempDir dir;
    const std::string path = dir.file("IVA.F");  // a directory and another case
    DataFile<IVA> db;
    ASSERT_TRUE(CreateStore(db, path));
    // Twenty distinct codes fill the capacity exactly.
    for (unsigned c = 0; c < 20; ++c) ASSERT_TRUE(db.WriteRecord(Rate(c)));
    const auto before = ReadFileBytes(path);
    EXPECT_FALSE(db.WriteRecord(Rate(200)));
    EXPECT_EQ(GetLastError()->code, ErrorHandling::ERR_WRITE);
    EXPECT_EQ(std::string(GetLastError()->context), "Tabla de IVA: Base de datos llena (20 registros)");
    EXPECT_EQ(db.Rows(), 20u);
    // The refused write touched no byte of the file, and its key is not found afterwards.
    EXPECT_EQ(ReadFileBytes(path), before);
    EXPECT_FALSE(db.Seek(Rate(200)));
}

TEST(DatafileCapacity, RowsBeyondSixteenBitsKeepTheirOwnRecords) {
    testsupport::TempDir dir;
    const std::string path = dir.file("cfams.f");
    // Seventy thousand is more than 65535, so row numbers and physical indices need more than 16
    // bits.
    const std::uint32_t count = 70000;
    std::vector<ConsolidadoFamilias> records(count);
    for (std::uint32_t n = 0; n < count; ++n) {
        // Physical record n gets date 70000 − n, so the key order is the reverse of the file
        // order.
        const std::uint32_t date = count - n;  // descending on disk
        std::memcpy(records[n].Fecha, &date, 4);
        records[n].Monto = n;
    }
    WriteDataFile(path, records, 0);
    DataFile<ConsolidadoFamilias> db;
    ASSERT_TRUE(db.Open(path.c_str()));
    ASSERT_EQ(db.Rows(), count);
    ConsolidadoFamilias probe{}, got{};
    // Dates 1, 2 and 3 take rows 0, 1 and 2. Date 3 belongs to physical record 70000 − 3 = 69997.
    const std::uint32_t date = 3;  // physical record 69997
    std::memcpy(probe.Fecha, &date, 4);
    ASSERT_TRUE(db.Seek(probe));
    EXPECT_EQ(db.Row(), 2u);
    ASSERT_TRUE(db.ReadRecord(got));
    // Monto carries the physical index, so 69997 proves the row led to its own record.
    EXPECT_EQ(double{got.Monto}, 69997.0);
    ASSERT_TRUE(db.Goto(count - 1));
    ASSERT_TRUE(db.ReadRecord(got));
    // The last row holds the highest date, 70000, which is physical record 0.
    EXPECT_EQ(double{got.Monto}, 0.0);
}

// ---- sorting -----------------------------------------------------------------

TEST(DatafileSort, ManyEqualKeysAreAllIndexed) {
    testsupport::TempDir dir;
    const std::string path = dir.file("cplu.f");
    std::vector<ConsolidadoPLU> records;
    // Two hundred thousand records share one key and are told apart by Monto. A single record with
    // a smaller key is written last.
    for (unsigned n = 0; n < 200000; ++n) records.push_back(Consolidated(1, 7, n));
    records.push_back(Consolidated(0, 1, -1));
    WriteDataFile(path, records, 0);
    DataFile<ConsolidadoPLU> db;
    ASSERT_TRUE(db.Open(path.c_str()));
    EXPECT_EQ(db.Rows(), 200001u);
    ConsolidadoPLU r;
    ASSERT_TRUE(db.Goto(0));
    ASSERT_TRUE(db.ReadRecord(r));
    // The smaller key, date 0, sorts to row 0 even though it is last on disk.
    EXPECT_EQ(double{r.Monto}, -1.0);
    ASSERT_TRUE(db.Seek(Consolidated(1, 7)));
    // The equal keys take rows 1 to 200000, and Seek lands on the last of them.
    EXPECT_EQ(db.Row(), 200000u);  // the last of the equal rows
}

TEST(DatafileSort, OpenAndOneByOneInsertionGiveTheKeyOrder) {
    testsupport::TempDir dir;
    std::mt19937 rng(12345);
    std::vector<ConsolidadoPLU> records;
    // Five dates and 400 codes give at most 2000 keys for 3000 records, so many keys repeat.
    for (unsigned n = 0; n < 3000; ++n) records.push_back(Consolidated(rng() % 5, rng() % 400, n));  // many duplicates
    auto expectOrdered = [&](DataFile<ConsolidadoPLU>& db) {
        ASSERT_EQ(db.Rows(), records.size());
        std::vector<double> seen;
        ConsolidadoPLU prev{}, r{};
        ASSERT_TRUE(db.Goto(0));
        for (unsigned i = 0; db.ReadRecord(r); ++i) {
            if (i > 0) {
                EXPECT_FALSE(r < prev) << i;
            }
            prev = r;
            seen.push_back(double{r.Monto});  // a copy: the field is unaligned
        }
        std::sort(seen.begin(), seen.end());
        // The sorted amounts must run 0 to 2999, each once, so the sort lost or duplicated no
        // record.
        for (unsigned n = 0; n < seen.size(); ++n) ASSERT_EQ(seen[n], n);  // every record exactly once
    };
    const std::string opened = dir.file("a/cplu.f");
    std::filesystem::create_directories(dir.file("a"));
    WriteDataFile(opened, records, 0);
    DataFile<ConsolidadoPLU> a;
    ASSERT_TRUE(a.Open(opened.c_str()));
    expectOrdered(a);

    // Duplicate keys would be updates for WriteRecord, so give each its own key.
    for (unsigned n = 0; n < records.size(); ++n) records[n] = Consolidated(rng() % 5, n * 7919 % 3001 + 1, n);
    const std::string inserted = dir.file("b/cplu.f");
    std::filesystem::create_directories(dir.file("b"));
    DataFile<ConsolidadoPLU> b;
    ASSERT_TRUE(CreateStore(b, inserted));
    // Each WriteRecord inserts one new key into the sorted rows.
    for (const auto& r : records) ASSERT_TRUE(b.WriteRecord(r));
    expectOrdered(b);
    // After 3000 inserts the header count on disk matches.
    EXPECT_EQ(HeaderCount(inserted), records.size());
}

// Rows are sorted in insertion-sorted runs of 32 that are then merged in
// pairs; every size around the runs, a partial last run of 33 to 64 rows
// among them, gives the key order, whether the rows are sorted on opening or
// wait to be merged into sorted ones.
TEST(DatafileSort, EverySizeAroundTheRunsGivesTheKeyOrder) {
    // The sizes cover empty and tiny stores, one run exactly full or one short, a full run plus a
    // partial run of 1 to 32 rows, and multiples of 32 plus or minus one.
    std::vector<unsigned> sizes = {0, 1, 2, 3, 31, 32};
    for (unsigned n = 33; n <= 64; ++n) sizes.push_back(n);
    sizes.insert(sizes.end(), {65, 95, 96, 97, 127, 128, 129, 160, 200});
    // The amounts of the rows in the store's order; their keys must not
    // decrease and every amount from 0 to `count` - 1 must be there once.
    auto expectOrdered = [](DataFile<ConsolidadoPLU>& db, unsigned count) {
        ASSERT_EQ(db.Rows(), count);
        std::vector<double> seen;
        ConsolidadoPLU prev{}, r{};
        // Goto(0) fails on an empty store, so it is asserted only when rows exist.
        if (count > 0) {
            ASSERT_TRUE(db.Goto(0));
        }
        // `count` also bounds the loop, so a store with extra rows cannot run it on.
        for (unsigned i = 0; i < count && db.ReadRecord(r); ++i) {
            if (i > 0) {
                EXPECT_FALSE(r < prev) << "row " << i;
            }
            prev = r;
            seen.push_back(double{r.Monto});
        }
        std::sort(seen.begin(), seen.end());
        ASSERT_EQ(seen.size(), count);
        for (unsigned n = 0; n < count; ++n) ASSERT_EQ(seen[n], n);
    };
    testsupport::TempDir dir;
    std::mt19937 rng(4242);
    for (unsigned size : sizes) {
        SCOPED_TRACE(size);
        const std::string folder = dir.file(std::to_string(size));
        std::filesystem::create_directories(folder + "/opened");
        std::filesystem::create_directories(folder + "/waiting");

        // Few distinct keys: many equal ones, in no order.
        std::vector<ConsolidadoPLU> records;
        // Three dates and 20 codes give at most 60 distinct keys.
        for (unsigned n = 0; n < size; ++n) records.push_back(Consolidated(rng() % 3, rng() % 20, n));
        WriteDataFile(folder + "/opened/cplu.f", records, 0);
        DataFile<ConsolidadoPLU> opened;
        ASSERT_TRUE(opened.Open((folder + "/opened/cplu.f").c_str()));
        expectOrdered(opened, size);

        // Five sorted rows, then the rest waiting with keys of their own
        // (an equal key would replace a sorted row), merged at once.
        DataFile<ConsolidadoPLU> waiting;
        ASSERT_TRUE(CreateStore(waiting, folder + "/waiting/cplu.f"));
        // At most five rows are inserted sorted, fewer when the size is under 5.
        const unsigned sorted = std::min(size, 5u);
        // The sorted codes 1000n + 500 are all even.
        for (unsigned n = 0; n < sorted; ++n) ASSERT_TRUE(waiting.WriteRecord(Consolidated(1, 1000 * n + 500, n)));
        for (unsigned n = sorted; n < size; ++n)
            ASSERT_TRUE(waiting.WriteRecordNoSort(Consolidated(1, (n * 7919) % 5000 * 2 + 1, n)));
        // This merges every waiting record into the sorted rows in one call.
        ASSERT_TRUE(waiting.SortRecords());
        expectOrdered(waiting, size);
    }
}

// ---- search and reading ------------------------------------------------------

TEST_F(PluStore, SeekLandsOnTheLastEqualRowAndMissesChangeNothing) {
    // The codes sit in rows 0 to 4, with the three 7s in rows 1, 2 and 3.
    Load({5, 7, 7, 7, 9});
    ASSERT_TRUE(db.Seek(Article(7)));
    EXPECT_EQ(db.Row(), 3u);
    ASSERT_TRUE(db.Goto(0));
    // A marker error is set so the test can show that misses leave the last error alone.
    ErrorHandling::Return(ErrorHandling::ERR_CLOCK, "marker");
    EXPECT_FALSE(db.Seek(Article(6)));
    EXPECT_FALSE(db.Seek(Article(1)));
    EXPECT_FALSE(db.Seek(Article(10)));
    // After the misses, the cursor is still on row 0, where Goto put it.
    EXPECT_EQ(db.Row(), 0u);
    EXPECT_EQ(GetLastError()->code, ErrorHandling::ERR_CLOCK);
    EXPECT_STREQ(GetLastError()->context, "marker");
}

TEST_F(PluStore, SeekOnAnEmptyStoreIsFalse) {
    // On an empty store both Seek and Goto(0) fail.
    EXPECT_FALSE(db.Seek(Article(1)));
    EXPECT_FALSE(db.Goto(0));
}

TEST_F(PluStore, ReadingAfterASeekServesTheCacheThenTheNextRow) {
    Load({10, 20, 30});
    ASSERT_TRUE(db.Seek(Article(20)));
    // Change the file behind the store: the cached record is served without a read.
    DataFile<PLU> other;
    // A second store opens the same file and rewrites row 1 on disk.
    ASSERT_TRUE(other.Open(path.c_str()));
    ASSERT_TRUE(other.WriteRecord(Article(20, "changed")));
    PLU p;
    ASSERT_TRUE(db.Seek(Article(20)));
    ASSERT_TRUE(db.ReadRecord(p));
    // Even after the second Seek, ReadRecord returns db's cached copy, so the other store's change
    // does not show.
    EXPECT_STREQ(p.Descripcion, "20");
    ASSERT_TRUE(db.ReadRecord(p));
    // The next read moves on and fetches row 2 from disk.
    EXPECT_EQ(CodeOf(p), 30u);
    // A third read runs past the last row and fails with ERR_READ.
    EXPECT_FALSE(db.ReadRecord(p));
    EXPECT_EQ(GetLastError()->code, ErrorHandling::ERR_READ);
    EXPECT_EQ(std::string(GetLastError()->context), path + ": attempt to read beyond EOF");
    EXPECT_FALSE(db.Goto(db.Rows()));
}

TEST_F(PluStore, ReadingAPhysicalRecordPastTheEndIsUnexpectedEof) {
    Load({1});
    PLU p;
    // Physical index 5 lies past the single record, and the failure is reported as ERR_OPEN.
    EXPECT_FALSE(db.ReadAtPhysicalIndex(5, p));
    EXPECT_EQ(GetLastError()->code, ErrorHandling::ERR_OPEN);
    EXPECT_EQ(std::string(GetLastError()->context), path + ": ReadAt: unexpected EOF");
}

// ---- writing -----------------------------------------------------------------

TEST_F(PluStore, AppendPlacesRecordsByBlockAndCountsThem) {
    ASSERT_TRUE(db.AppendRecord(Article(1, "one")));
    // One record makes the file 512 + 53 = 565 bytes.
    EXPECT_EQ(FileLength(path), 565u);
    EXPECT_EQ(HeaderCount(path), 1u);
    // The code's low byte starts the first slot.
    EXPECT_EQ(ReadFileBytes(path)[512], 1);
    PLU p;
    // AppendRecord leaves the appended record cached, and ReadRecord serves it.
    ASSERT_TRUE(db.ReadRecord(p));  // from the cache
    EXPECT_STREQ(p.Descripcion, "one");
    for (std::uint64_t c = 2; c <= 10; ++c) ASSERT_TRUE(db.AppendRecord(Article(c)));
    // Nine records fill the first block and the tenth goes to 1024, making 1077 bytes.
    EXPECT_EQ(FileLength(path), 1077u);
    EXPECT_EQ(ReadFileBytes(path)[1024], 10);
    EXPECT_EQ(HeaderCount(path), 10u);
}

TEST_F(PluStore, WriteRecordUpdatesInPlaceOrInsertsInOrder) {
    Load({10, 20, 30});
    const auto length = FileLength(path);
    // Code 20 already exists, so its slot is rewritten and the length stays the same.
    ASSERT_TRUE(db.WriteRecord(Article(20, "new text")));
    EXPECT_EQ(db.Rows(), 3u);
    EXPECT_EQ(FileLength(path), length);
    EXPECT_EQ(HeaderCount(path), 3u);
    PLU p;
    ASSERT_TRUE(db.ReadRecord(p));  // the row after the rewritten one
    EXPECT_EQ(CodeOf(p), 30u);

    // Fifteen is a new key, so it goes in as a fourth row.
    ASSERT_TRUE(db.WriteRecord(Article(15)));
    EXPECT_EQ(db.Rows(), 4u);
    EXPECT_EQ(db.Row(), 3u);  // the former row count
    EXPECT_EQ(HeaderCount(path), 4u);
    // The insert grew the file by exactly one 53-byte record.
    EXPECT_EQ(FileLength(path), length + 53);
    EXPECT_EQ(CodesInOrder(db), (std::vector<std::uint64_t>{10, 15, 20, 30}));
    ASSERT_TRUE(db.Seek(Article(20)));
    ASSERT_TRUE(db.ReadRecord(p));
    EXPECT_STREQ(p.Descripcion, "new text");
}

TEST_F(PluStore, WaitingRecordsStayHiddenUntilSorted) {
    Load({10, 20, 30, 40, 50});
    const auto length = FileLength(path);
    // Each record is appended on disk, but the count and the index stay at 5.
    for (std::uint64_t c : {35, 5, 55}) ASSERT_TRUE(db.WriteRecordNoSort(Article(c)));
    EXPECT_EQ(db.Rows(), 5u);
    EXPECT_EQ(HeaderCount(path), 5u);
    EXPECT_EQ(FileLength(path), length + 3 * 53);
    // A waiting record cannot be found until it is sorted in.
    EXPECT_FALSE(db.Seek(Article(35)));
    ASSERT_TRUE(db.WriteRecordNoSort(Article(20, "updated")));  // existing key: in place
    EXPECT_EQ(FileLength(path), length + 3 * 53);
    ASSERT_TRUE(db.SortRecords());
    // The five sorted rows and three waiting records make 8 rows.
    EXPECT_EQ(db.Rows(), 8u);
    EXPECT_EQ(HeaderCount(path), 8u);
    EXPECT_EQ(CodesInOrder(db), (std::vector<std::uint64_t>{5, 10, 20, 30, 35, 40, 50, 55}));
    const auto bytes = ReadFileBytes(path);
    EXPECT_TRUE(db.SortRecords());  // nothing waiting: writes nothing
    EXPECT_EQ(ReadFileBytes(path), bytes);
}

TEST_F(PluStore, WriteAndAppendWhileRecordsWaitKeepEveryWaitingRecord) {
    Load({10, 20, 30, 40, 50});
    ASSERT_TRUE(db.WriteRecordNoSort(Article(25)));
    ASSERT_TRUE(db.WriteRecordNoSort(Article(45)));
    // WriteRecord first merges the waiting 25 and 45, so all three new codes appear.
    ASSERT_TRUE(db.WriteRecord(Article(15)));
    EXPECT_EQ(CodesInOrder(db), (std::vector<std::uint64_t>{10, 15, 20, 25, 30, 40, 45, 50}));
    ASSERT_TRUE(db.WriteRecordNoSort(Article(35)));
    // AppendRecord also brings in the waiting 35.
    ASSERT_TRUE(db.AppendRecord(Article(60)));
    EXPECT_EQ(CodesInOrder(db), (std::vector<std::uint64_t>{10, 15, 20, 25, 30, 35, 40, 45, 50, 60}));
    EXPECT_EQ(HeaderCount(path), 10u);
    EXPECT_EQ(FileLength(path), 1077u);  // 10 records: a full block of 9 and one more
    DataFile<PLU> reopened;
    ASSERT_TRUE(reopened.Open(path.c_str()));
    // A fresh open of the file gives the same order, so the disk, header and index agree.
    EXPECT_EQ(CodesInOrder(reopened), CodesInOrder(db));
}

// A rewrite in place merges too: after it no record waits, whichever key the
// write named.
TEST_F(PluStore, RewriteOfAPresentKeyMergesTheWaitingRecordsFirst) {
    Load({10, 20, 30});
    ASSERT_TRUE(db.WriteRecordNoSort(Article(25)));
    // Before the rewrite, 25 is still waiting and cannot be found.
    ASSERT_FALSE(db.Seek(Article(25)));
    ASSERT_TRUE(db.WriteRecord(Article(20, "rewritten")));
    EXPECT_TRUE(db.Seek(Article(25)));
    EXPECT_EQ(db.Rows(), 4u);
    EXPECT_EQ(HeaderCount(path), 4u);
    EXPECT_EQ(CodesInOrder(db), (std::vector<std::uint64_t>{10, 20, 25, 30}));
    PLU read;
    ASSERT_TRUE(db.Seek(Article(20)));
    ASSERT_TRUE(db.ReadRecord(read));
    EXPECT_STREQ(read.Descripcion, "rewritten");
}

TEST_F(PluStore, AppendOutOfOrderIsAcceptedUnchecked) {
    Load({10, 20});
    // Code 5 is appended after 20 without a check, and the row count becomes 3.
    EXPECT_TRUE(db.AppendRecord(Article(5)));
    EXPECT_EQ(db.Rows(), 3u);
    DataFile<PLU> reopened;  // a new open sorts it in
    ASSERT_TRUE(reopened.Open(path.c_str()));
    EXPECT_EQ(CodesInOrder(reopened), (std::vector<std::uint64_t>{5, 10, 20}));
}

// ---- deleting and clearing -----------------------------------------------

TEST_F(PluStore, DeletingTheOnlyRecordLeavesAnEmpty512ByteFile) {
    Load({1});
    ASSERT_TRUE(db.Delete(Article(1)));
    EXPECT_EQ(db.Rows(), 0u);
    EXPECT_EQ(HeaderCount(path), 0u);
    // The file shrinks to the full 512-byte header block, not to 485.
    EXPECT_EQ(FileLength(path), 512u);
    // Deleting a key that is no longer present fails.
    EXPECT_FALSE(db.Delete(Article(1)));
}

TEST_F(PluStore, DeleteMovesTheLastRecordIntoTheHole) {
    Load({1, 2, 3, 4, 5});
    ASSERT_TRUE(db.Delete(Article(2)));
    EXPECT_EQ(db.Row(), 4u);  // the moved record's former row
    const auto bytes = ReadFileBytes(path);
    // Four records remain: 512 + 4 × 53 = 724 bytes.
    ASSERT_EQ(bytes.size(), 512u + 4 * 53);
    // The low byte of the code at offset 512 + 53 shows which record now fills slot 1.
    EXPECT_EQ(bytes[512 + 53], 5);  // slot 1 now holds key 5
    EXPECT_EQ(HeaderCount(path), 4u);
    EXPECT_EQ(CodesInOrder(db), (std::vector<std::uint64_t>{1, 3, 4, 5}));
}

TEST_F(PluStore, DeleteWithWaitingRecordsKeepsThemAndTheFileLength) {
    Load({10, 20, 30});
    ASSERT_TRUE(db.WriteRecordNoSort(Article(25)));
    ASSERT_TRUE(db.WriteRecordNoSort(Article(5)));
    const auto length = FileLength(path);
    ASSERT_TRUE(db.Delete(Article(10)));
    EXPECT_EQ(db.Rows(), 2u);
    EXPECT_EQ(HeaderCount(path), 2u);
    // After the delete the file keeps its length, with the waiting records still on disk.
    EXPECT_EQ(FileLength(path), length);
    EXPECT_EQ(ReadFileBytes(path)[512 + 2 * 53], 5);  // the last waiting record moved into slot 2
    ASSERT_TRUE(db.SortRecords());
    EXPECT_EQ(CodesInOrder(db), (std::vector<std::uint64_t>{5, 20, 25, 30}));
    EXPECT_EQ(HeaderCount(path), 4u);
    // Sorting brings back the four live records and cuts the file to their length.
    EXPECT_EQ(FileLength(path), 512u + 4 * 53);
}

TEST_F(PluStore, DeleteAmongEqualKeysKeepsEveryOtherRecord) {
    // Slots: 7a, 7b, 3, 7c. Deleting 3 moves 7c into slot 2; a search for 7c
    // could land on the row of 7a or 7b.
    ASSERT_TRUE(db.WriteRecordNoSort(Article(7, "a")));
    ASSERT_TRUE(db.WriteRecordNoSort(Article(7, "b")));
    ASSERT_TRUE(db.WriteRecordNoSort(Article(3, "x")));
    ASSERT_TRUE(db.WriteRecordNoSort(Article(7, "c")));
    ASSERT_TRUE(db.SortRecords());
    ASSERT_TRUE(db.Delete(Article(3)));
    auto descriptions = [](DataFile<PLU>& store) {
        std::vector<std::string> d;
        PLU p;
        store.Goto(0);
        while (store.ReadRecord(p)) d.push_back(p.Descripcion);
        std::sort(d.begin(), d.end());
        return d;
    };
    EXPECT_EQ(descriptions(db), (std::vector<std::string>{"a", "b", "c"}));
    DataFile<PLU> reopened;
    ASSERT_TRUE(reopened.Open(path.c_str()));
    EXPECT_EQ(descriptions(reopened), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(PluStore, DeleteFindsTheMovedRecordsOwnRowAmongEqualKeys) {
    // Slots 2, 7a, 7b. Deleting 2 moves 7b into slot 0 while it keeps its
    // row, so the rows of key 7 hold slots 1 and 0: the last row of key 7 is
    // no longer the record in the last slot. Deleting 7 (the last row: 7b in
    // slot 0) then moves 7a from slot 1 into slot 0; a search for 7a's key
    // would give 7b's row and leave 7a's row pointing past the file.
    ASSERT_TRUE(db.AppendRecord(Article(2, "2")));
    ASSERT_TRUE(db.AppendRecord(Article(7, "a")));
    ASSERT_TRUE(db.AppendRecord(Article(7, "b")));
    ASSERT_TRUE(db.Delete(Article(2)));
    ASSERT_TRUE(db.Delete(Article(7)));
    EXPECT_EQ(db.Rows(), 1u);
    EXPECT_EQ(FileLength(path), 512u + 53u);
    PLU p;
    ASSERT_TRUE(db.Goto(0));
    ASSERT_TRUE(db.ReadRecord(p));
    EXPECT_STREQ(p.Descripcion, "a");
    DataFile<PLU> reopened;
    ASSERT_TRUE(reopened.Open(path.c_str()));
    ASSERT_TRUE(reopened.Seek(Article(7)));
    ASSERT_TRUE(reopened.ReadRecord(p));
    EXPECT_STREQ(p.Descripcion, "a");
}

TEST_F(PluStore, AFailedReadLeavesTheCachedRecordIntact) {
    Load({10, 20, 30});
    ASSERT_TRUE(db.Seek(Article(20)));  // row 1 cached
    // Another writer cuts the file in the middle of the record of row 2.
    std::filesystem::resize_file(path, DataFile<PLU>::OffsetOf(2) + 20);
    ASSERT_TRUE(db.Goto(2));
    PLU p;
    EXPECT_FALSE(db.ReadRecord(p));
    EXPECT_EQ(std::string(GetLastError()->context), path + ": ReadRecord: unexpected EOF");
    // The failed read leaves the cursor on row 2.
    EXPECT_EQ(db.Row(), 2u);
    ASSERT_TRUE(db.Goto(1));
    ASSERT_TRUE(db.ReadRecord(p));
    EXPECT_EQ(CodeOf(p), 20u);
    // Row 1 reads back whole with its own description, unmixed with row 2's partial bytes.
    EXPECT_STREQ(p.Descripcion, "20");
}

TEST_F(PluStore, ClearEmptiesTheFileButKeepsTheCursor) {
    for (std::uint64_t c = 1; c <= 10; ++c) ASSERT_TRUE(db.AppendRecord(Article(c)));
    ASSERT_TRUE(db.Goto(3));
    db.Clear();
    EXPECT_EQ(db.Rows(), 0u);
    EXPECT_EQ(HeaderCount(path), 0u);
    EXPECT_EQ(FileLength(path), 512u);
    // Clear empties the rows but keeps the cursor on row 3.
    EXPECT_EQ(db.Row(), 3u);
    PLU p;
    EXPECT_FALSE(db.ReadRecord(p));
    EXPECT_EQ(std::string(GetLastError()->context), path + ": attempt to read beyond EOF");
    EXPECT_FALSE(db.Goto(0));
    // The next write after Clear lands in the first slot, making 565 bytes.
    ASSERT_TRUE(db.WriteRecord(Article(4)));
    EXPECT_EQ(FileLength(path), 565u);
}

TEST(DatafileClear, AFreshFileKeepsItsLength) {
    testsupport::TempDir dir;
    const std::string path = dir.file("plu.f");
    DataFile<PLU> db;
    ASSERT_TRUE(CreateStore(db, path));
    db.Clear();
    // Clear on a new 485-byte file does not pad it out to 512.
    EXPECT_EQ(FileLength(path), 485u);
}

TEST(DatafileHeader, RewriteOfAHeaderCutShortIsAFailure) {
    // Another process cuts the file to 5 bytes while the store is open: there
    // is no record count to rewrite, and the rewrite must say so.
    for (const std::uintmax_t length : {0u, 5u, 7u}) {
        SCOPED_TRACE(length);
        testsupport::TempDir dir;
        const std::string path = dir.file("plu.f");
        DataFile<PLU> db;
        ASSERT_TRUE(CreateStore(db, path));
        std::filesystem::resize_file(path, length);
        // The marker shows that the failure replaces the last error with ERR_READ.
        ErrorHandling::Return(ErrorHandling::ERR_CLOCK, "marker");
        EXPECT_FALSE(db.UpdateHeader());
        EXPECT_EQ(GetLastError()->code, ErrorHandling::ERR_READ);
        EXPECT_EQ(std::string(GetLastError()->context),
                  path + ": header cut short (" + std::to_string(length) + " bytes)");
        EXPECT_EQ(FileLength(path), length);  // nothing written back
    }
    // A whole header is rewritten as before.
    testsupport::TempDir dir;
    const std::string path = dir.file("plu.f");
    DataFile<PLU> db;
    ASSERT_TRUE(CreateStore(db, path));
    EXPECT_TRUE(db.UpdateHeader());
}

TEST(DatafileCustomer, IdsFillingTheWholeFieldAreFoundByTheirOwnBytes) {
    testsupport::TempDir dir;
    const std::string path = dir.file("clientes.f");
    DataFile<Customer> db;
    ASSERT_TRUE(CreateStore(db, path));
    auto cust = [](const char* id, std::uint8_t type) {
        Customer c{};
        // The ID is copied without a terminator, and value-initialisation leaves the remaining
        // bytes zero.
        std::memcpy(c.ID, id, std::strlen(id));
        c.Type = type;
        return c;
    };
    ASSERT_TRUE(db.WriteRecord(cust("ABCDEFGHIJKLM", 1)));
    // This 12-character ID differs from the 13-character one only in its last byte, zero instead
    // of 'M'.
    ASSERT_TRUE(db.WriteRecord(cust("ABCDEFGHIJKL", 2)));
    ASSERT_TRUE(db.WriteRecord(cust("ABCDEFGHIJKLM", 3)));  // same key: an update
    // The third write reused an existing key, so only two rows exist.
    EXPECT_EQ(db.Rows(), 2u);
    Customer got;
    ASSERT_TRUE(db.Seek(cust("ABCDEFGHIJKLM", 0)));
    ASSERT_TRUE(db.ReadRecord(got));
    EXPECT_EQ(got.Type, 3);
    // Row 2 after the read means the 13-character ID was at row 1, after the 12-character one, and
    // the read moved the cursor on.
    EXPECT_EQ(db.Row(), 2u);
}

}  // namespace
