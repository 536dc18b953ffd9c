/*
 * Unit tests for dfAccess, the reader and writer of the fixed-layout data files. The layout they
 * pin down is a header, then records packed into 512-byte blocks from offset 512. The header holds
 * a 32-bit record count at offset 4, a 16-bit field count at 8, and 19-byte field descriptors from
 * offset 10. Files are built byte by byte with RawFile or written through dfAccess, then checked
 * with ReadFileBytes, so every expectation rests on the bytes on disk rather than on dfAccess's
 * own view. On POSIX, a replacement write() lets a FailWrites scope make writes of one exact
 * length fail, to test how each failure is reported.
 */
#include "interchange/dfaccess.h"

#include "support/comma_locale.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/syscall.h>
#include <unistd.h>
#endif
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

namespace {
using testsupport::ReadFileBytes;
}  // namespace

// (POSIX only: the C library's write() replaced by the test program's own.)
#ifndef _WIN32
namespace {

// Writes of one byte count fail while a FailWrites object lives: this test
// program's own write() stands in for the C library's (the descriptor layer
// calls it) and passes every other write on to the system call.
std::atomic<long> failingWriteSize{-1};

// Scope guard for the failing write size: the constructor arms it and the destructor puts back -1.
// An expectation that returns early therefore cannot leave later writes failing. Copies are
// deleted so that no second destructor can end the failure early. The tests use 485, the length of
// a whole header write, and 8, the length of one record in their 8-byte layouts.
class FailWrites {
public:
    explicit FailWrites(long size) { failingWriteSize = size; }
    ~FailWrites() { failingWriteSize = -1; }
    FailWrites(const FailWrites&) = delete;
    FailWrites& operator=(const FailWrites&) = delete;
};

}  // namespace

// Takes the place of the C library's write() for the whole test program. Only a call whose byte
// count equals the armed size fails, with EIO. Every other call goes straight to the SYS_write
// system call, so it never calls itself.
extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
    // The count is compared as a long, so an armed size of 485 fails a header write while the
    // 8-byte record writes around it still go through.
    if (static_cast<long>(count) == failingWriteSize.load()) {
        errno = EIO;
        return -1;
    }
    return syscall(SYS_write, fd, buffer, count);
}
#endif

namespace {

using Bytes = std::vector<unsigned char>;

// Type is a plain int so that tables can hold codes outside dfAccess::FieldTypes, such as 7 and
// -1. Size is unsigned but is stored in 16 bits by RawFile.
struct FieldDef {
    std::string name;
    int type;
    unsigned size;
};

// Builds data-file images byte by byte, independently of dfAccess's writer:
// header at offset 0, records placed wherever the test says.
class RawFile {
public:
    // Lays the header out by hand: magic at 0, count at 4, field count at 8, and descriptor i at
    // 10 + i * 19 (name 16 bytes, type 1 byte, size 2 bytes). For i = 1 that puts the descriptor
    // at 29. The image starts as 512 zero bytes, so unused descriptor slots are zero and records
    // begin at offset 512.
    RawFile(const std::vector<FieldDef>& fields, uint32_t recordCount, uint32_t magic = 0x19730302) : bytes_(512, 0) {
        Put32(0, magic);
        Put32(4, recordCount);
        Put16(8, static_cast<uint16_t>(fields.size()));
        for (size_t i = 0; i < fields.size(); ++i) {
            const size_t d = 10 + i * 19;
            // At most 16 name bytes are copied; a name that fills all 16 gets no terminating NUL.
            std::memcpy(&bytes_[d], fields[i].name.data(), std::min<size_t>(fields[i].name.size(), 16));
            bytes_[d + 16] = static_cast<unsigned char>(fields[i].type);
            // Only the low 16 bits of the size are kept; 65535 still fits, as the "big sizes"
            // header case needs.
            Put16(d + 17, static_cast<uint16_t>(fields[i].size));
        }
    }
    // Grows the image with zero bytes when the data ends past it. Put(512, four bytes) on the
    // fresh 512-byte image gives 516 bytes, so a record can be placed anywhere, with gaps left as
    // zeros.
    void Put(size_t offset, const Bytes& data) {
        if (bytes_.size() < offset + data.size()) bytes_.resize(offset + data.size(), 0);
        std::copy(data.begin(), data.end(), bytes_.begin() + static_cast<long>(offset));
    }
    // Both helpers write least significant byte first, the order dfAccess is expected to read.
    void Put16(size_t offset, uint16_t v) { Put(offset, {uint8_t(v), uint8_t(v >> 8)}); }
    void Put32(size_t offset, uint32_t v) {
        Put(offset, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    }
    // Used to make a file one byte shorter than the 485-byte header that Open needs.
    void Truncate(size_t length) { bytes_.resize(length); }
    void Save(const std::string& path) const {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
    }

private:
    Bytes bytes_;
};

// Returns an empty vector when the range runs past the end, so a file that is too short fails the
// comparison instead of reading beyond the buffer.
Bytes Slice(const Bytes& b, size_t offset, size_t length) {
    if (offset + length > b.size()) return Bytes();
    return Bytes(b.begin() + static_cast<long>(offset), b.begin() + static_cast<long>(offset + length));
}

// Reads four bytes low byte first, with no bounds check; the callers only use it on files that
// hold a whole header.
uint32_t Le32(const Bytes& b, size_t offset) {
    return uint32_t(b[offset]) | uint32_t(b[offset + 1]) << 8 | uint32_t(b[offset + 2]) << 16 |
           uint32_t(b[offset + 3]) << 24;
}

// Copies the double's bits and lays them out low byte first, giving the eight bytes a Double field
// is expected to hold on disk.
Bytes DoubleBytes(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    Bytes b;
    for (int i = 0; i < 8; ++i) b.push_back(uint8_t(bits >> (8 * i)));
    return b;
}

// Each test gets its own temporary directory, so files named "data.f" never carry over from one
// test to another.
class DfAccessTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name = "data.f") const { return dir.file(name); }

    // Creates a file through dfAccess with the given fields.
    void CreateWith(dfAccess& db, const std::vector<FieldDef>& fields, const std::string& name = "data.f") {
        // Descriptors are set from index 0 upward, in the order given, before Create writes the
        // header.
        for (size_t i = 0; i < fields.size(); ++i)
            db.SetFieldInfo(unsigned(i), fields[i].name, dfAccess::FieldTypes(fields[i].type), fields[i].size);
        ASSERT_TRUE(db.Create(Path(name))) << db.GetLastError();
    }

    // Appends one row with the given texts (one per field, from field 0).
    static void Append(dfAccess& db, const std::vector<std::string>& values) {
        // The row only joins the file once a field is written (see
        // SecondFieldOfAnAppendedRowLeavesTheHeaderAlone), so each call appends exactly one row
        // when values is not empty.
        ASSERT_TRUE(db.NewRow()) << db.GetLastError();
        for (size_t i = 0; i < values.size(); ++i)
            ASSERT_TRUE(db.SetField(unsigned(i), values[i])) << i << ": " << db.GetLastError();
    }

    // The "<unset>" start shows in the failure output if GetField fails without writing the value.
    static std::string Get(dfAccess& db, unsigned row, unsigned index) {
        std::string value = "<unset>";
        EXPECT_TRUE(db.GoTo(row)) << db.GetLastError();
        EXPECT_TRUE(db.GetField(index, value)) << db.GetLastError();
        return value;
    }

    testsupport::TempDir dir;
};

// --- Type names and element names -------------------------------------------

TEST(FieldTypeNames, MapCodesToNamesAndBack) {
    // The map covers exactly the five codes 0 to 4; the loop checks that names and codes convert
    // both ways.
    const auto names = GetFieldTypesMap();
    ASSERT_EQ(names.size(), 5u);
    const char* expected[] = {"Integer", "String", "Double", "Bool", "Binary"};
    for (int code = 0; code < 5; ++code) {
        EXPECT_EQ(names.at(dfAccess::FieldTypes(code)), expected[code]);
        EXPECT_EQ(GetTypeName(code), expected[code]);
        EXPECT_EQ(GetTypeFromName(expected[code]), code);
    }
    // Codes outside 0 to 4, on either side, give the name "Unknown".
    EXPECT_EQ(GetTypeName(7), "Unknown");
    EXPECT_EQ(GetTypeName(-1), "Unknown");
    // Name lookup is exact and case-sensitive, and any name it does not know, including an empty
    // one or one with a trailing space, comes back as Binary.
    EXPECT_EQ(GetTypeFromName("integer"), dfAccess::Binary);
    EXPECT_EQ(GetTypeFromName(""), dfAccess::Binary);
    EXPECT_EQ(GetTypeFromName("Integer "), dfAccess::Binary);
}

TEST(ElementNames, AreTheInterchangeTags) {
    // These are the interchange element names the import and export formats use, fixed here so
    // that a change to them shows.
    EXPECT_EQ(TAG_NAME, "Nombre");
    EXPECT_EQ(TAG_SIZE, "Bytes");
    EXPECT_EQ(TAG_TYPE, "Tipo");
    EXPECT_EQ(RECORD_PREFIX, "Rec");
    EXPECT_EQ(FIELD_PREFIX, "Campo");
}

// --- Conversions --------------------------------------------------------------

struct ReadCase {
    int type;
    unsigned size;
    Bytes stored;
    std::string text;   // expected text, when error is empty
    std::string error;  // expected message of a failing conversion
};

// Each field lies between two 2-byte guard fields, so a conversion that
// strays outside its field shows in a neighbour.
TEST_F(DfAccessTest, StoredBytesConvertToTheTextOfTheirType) {
    // Worked cases. Integer 2 {40 9C} is 0x9C40, read as signed, so -25536. A String of size 5
    // gives at most 4 characters ("abcde" shows "abcd") and stops at the first NUL. A Binary is
    // shown last byte first ({01 0A FF} shows "FF 0A 01"). A Double prints with six decimals.
    const ReadCase cases[] = {
        {dfAccess::Integer, 1, {0xFF}, "-1", ""},
        {dfAccess::Integer, 1, {0x7F}, "127", ""},
        {dfAccess::Integer, 2, {0x40, 0x9C}, "-25536", ""},
        {dfAccess::Integer, 2, {0x39, 0x30}, "12345", ""},
        {dfAccess::Integer, 4, {0xFF, 0xFF, 0xFF, 0x7F}, "2147483647", ""},
        {dfAccess::Integer, 4, {0x00, 0x00, 0x00, 0x80}, "-2147483648", ""},
        {dfAccess::Integer, 3, {1, 2, 3}, "", "Integer size unknown"},
        {dfAccess::Integer, 8, {1, 2, 3, 4, 5, 6, 7, 8}, "", "Integer size unknown"},
        {dfAccess::Integer, 0, {}, "", "Integer size unknown"},
        {dfAccess::String, 5, {'a', 'b', 0, 0, 0}, "ab", ""},
        {dfAccess::String, 5, {'a', 'b', 'c', 'd', 'e'}, "abcd", ""},
        {dfAccess::String, 5, {'a', 0, 'c', 0, 0}, "a", ""},
        {dfAccess::String, 1, {'x'}, "", ""},
        {dfAccess::String, 3, {0xA4, 0x82, 0}, "\xA4\x82", ""},
        {dfAccess::String, 0, {}, "", "Error converting field"},
        {dfAccess::Double, 8, DoubleBytes(12.5), "12.500000", ""},
        {dfAccess::Double, 8, DoubleBytes(-0.25), "-0.250000", ""},
        {dfAccess::Double, 8, DoubleBytes(0.0000004), "0.000000", ""},
        {dfAccess::Double, 8, DoubleBytes(1e20), "100000000000000000000.000000", ""},
        {dfAccess::Double, 4, {0, 0, 0x48, 0x41}, "", "Invalid floating point size"},
        {dfAccess::Bool, 1, {0}, "No", ""},
        {dfAccess::Bool, 1, {1}, "Yes", ""},
        {dfAccess::Bool, 1, {2}, "Yes", ""},
        {dfAccess::Bool, 2, {1, 0}, "", "Invalid bool size"},
        {dfAccess::Binary, 3, {0x01, 0x0A, 0xFF}, "FF 0A 01", ""},
        {dfAccess::Binary, 5, {0x39, 0x30, 0, 0, 0}, "00 00 00 30 39", ""},
        {dfAccess::Binary, 1, {0x00}, "00", ""},
        {dfAccess::Binary, 0, {}, "", ""},
        {7, 1, {0}, "", "Unknown field type"},
        {-1, 1, {0}, "", "Unknown field type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " size " + std::to_string(c.size) + " -> " + c.text + c.error);
        const std::string path = Path();
        // The record is 2 + size + 2 bytes; for the 4-byte Integer cases that is 8 bytes starting
        // at offset 512.
        RawFile raw({{"before", dfAccess::Binary, 2}, {"field", c.type, c.size}, {"after", dfAccess::Binary, 2}}, 1);
        Bytes record = {0xAA, 0xBB};
        for (unsigned char b : c.stored) record.push_back(b);
        record.push_back(0xCC);
        // The guard fields are filled with AA BB before the value and CC DD after it.
        record.push_back(0xDD);
        raw.Put(512, record);
        raw.Save(path);

        dfAccess db;
        ASSERT_TRUE(db.Open(path)) << db.GetLastError();
        ASSERT_TRUE(db.GoTo(0));
        std::string value = "<unchanged>";
        if (c.error.empty()) {
            EXPECT_TRUE(db.GetField(1, value)) << db.GetLastError();
            EXPECT_EQ(value, c.text);
        } else {
            EXPECT_FALSE(db.GetField(1, value));
            EXPECT_EQ(db.GetLastError(), c.error);
            // A failed conversion must leave the caller's string as it was.
            EXPECT_EQ(value, "<unchanged>");
        }
        // The bytes themselves, whatever their type makes of them.
        const unsigned char* bytes = nullptr;
        // Raw bytes are available even for a field whose conversion fails, such as type 7 or a
        // 3-byte Integer.
        ASSERT_TRUE(db.GetFieldBytes(1, bytes)) << db.GetLastError();
        EXPECT_EQ(Bytes(bytes, bytes + c.stored.size()), c.stored);
        EXPECT_TRUE(db.GetField(0, value));
        // Both guards must still read as their own bytes, last byte first, proving that the
        // conversion stayed inside its field.
        EXPECT_EQ(value, "BB AA");
        EXPECT_TRUE(db.GetField(2, value));
        EXPECT_EQ(value, "DD CC");
    }
}

struct WriteCase {
    int type;
    unsigned size;
    std::string text;
    Bytes stored;  // expected field bytes; empty with ok == false
    bool ok;
};

TEST_F(DfAccessTest, TextsConvertToTheStoredBytesOfTheirType) {
    // Integers accept the signed or the unsigned range of their size: for 1 byte, -128 to 255.
    // Text is read from leading spaces and a sign up to the first non-digit, so "  +12x5" stores
    // 12 and "abc" stores 0. Binary needs exactly size hexadecimal words, with any whitespace
    // between them, and stores the first word last. In "0x1f zz", 0x1F goes to byte 1 and "zz"
    // gives 0 in byte 0.
    const WriteCase cases[] = {
        // An Integer takes any value that fits its size as a signed or as an
        // unsigned number; anything else is refused, never stored wrapped.
        {dfAccess::Integer, 1, "255", {0xFF}, true},
        {dfAccess::Integer, 1, "-128", {0x80}, true},
        {dfAccess::Integer, 1, "256", {}, false},
        {dfAccess::Integer, 1, "300", {}, false},
        {dfAccess::Integer, 1, "-129", {}, false},
        {dfAccess::Integer, 1, "-1", {0xFF}, true},
        {dfAccess::Integer, 2, "40000", {0x40, 0x9C}, true},
        {dfAccess::Integer, 2, "-25536", {0x40, 0x9C}, true},
        {dfAccess::Integer, 2, "65535", {0xFF, 0xFF}, true},
        {dfAccess::Integer, 2, "70000", {}, false},
        {dfAccess::Integer, 2, "-32769", {}, false},
        {dfAccess::Integer, 4, "-1", {0xFF, 0xFF, 0xFF, 0xFF}, true},
        {dfAccess::Integer, 4, "  +12x5", {0x0C, 0, 0, 0}, true},
        {dfAccess::Integer, 4, "abc", {0, 0, 0, 0}, true},
        {dfAccess::Integer, 4, "", {0, 0, 0, 0}, true},
        {dfAccess::Integer, 4, "- 5", {0, 0, 0, 0}, true},
        {dfAccess::Integer, 4, "2147483647", {0xFF, 0xFF, 0xFF, 0x7F}, true},
        {dfAccess::Integer, 4, "-2147483648", {0x00, 0x00, 0x00, 0x80}, true},
        {dfAccess::Integer, 4, "2147483648", {0x00, 0x00, 0x00, 0x80}, true},
        {dfAccess::Integer, 4, "4294967295", {0xFF, 0xFF, 0xFF, 0xFF}, true},
        {dfAccess::Integer, 4, "4294967296", {}, false},
        {dfAccess::Integer, 4, "-2147483649", {}, false},
        {dfAccess::Integer, 4, "99999999999999999999999", {}, false},
        {dfAccess::Integer, 4, "-99999999999999999999999", {}, false},
        {dfAccess::Integer, 3, "1", {}, false},
        {dfAccess::Integer, 8, "1", {}, false},
        {dfAccess::Integer, 0, "1", {}, false},
        {dfAccess::String, 5, "abcdefgh", {'a', 'b', 'c', 'd', 0}, true},
        {dfAccess::String, 5, "ab", {'a', 'b', 0, 0, 0}, true},
        {dfAccess::String, 5, "", {0, 0, 0, 0, 0}, true},
        {dfAccess::String, 1, "x", {0}, true},
        {dfAccess::String, 5, std::string("a\0bc", 4), {'a', 0, 0, 0, 0}, true},
        {dfAccess::String, 0, "x", {}, false},
        {dfAccess::Double, 8, "12.5", DoubleBytes(12.5), true},
        {dfAccess::Double, 8, " -1.5e2xyz", DoubleBytes(-150.0), true},
        {dfAccess::Double, 8, "abc", DoubleBytes(0.0), true},
        {dfAccess::Double, 8, "3,75", DoubleBytes(3.0), true},
        {dfAccess::Double, 4, "1", {}, false},
        {dfAccess::Bool, 1, "Yes", {1}, true},
        {dfAccess::Bool, 1, "yes", {0}, true},
        {dfAccess::Bool, 1, "No", {0}, true},
        {dfAccess::Bool, 2, "Yes", {}, false},
        {dfAccess::Binary, 3, "FF 0A 01", {0x01, 0x0A, 0xFF}, true},
        {dfAccess::Binary, 3, " ff\t0a\r\n1 ", {0x01, 0x0A, 0xFF}, true},
        {dfAccess::Binary, 3, "FF 0A", {}, false},
        {dfAccess::Binary, 3, "FF 0A 01 02", {}, false},
        {dfAccess::Binary, 2, "0x1f zz", {0x00, 0x1F}, true},
        {dfAccess::Binary, 1, "00FF", {0xFF}, true},
        {dfAccess::Binary, 1, "-0", {0x00}, true},
        // A word that does not fit a byte is refused, not cut to its low 8 bits.
        {dfAccess::Binary, 1, "-1", {}, false},
        {dfAccess::Binary, 1, "100", {}, false},
        {dfAccess::Binary, 1, "123456789", {}, false},
        {dfAccess::Binary, 3, "01 100 02", {}, false},
        {dfAccess::Binary, 1, "0x", {0x00}, true},
        {dfAccess::Binary, 0, "", {}, true},
        {dfAccess::Binary, 0, " \t ", {}, true},
        {dfAccess::Binary, 0, "00", {}, false},
        {7, 1, "1", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " size " + std::to_string(c.size) + " text '" + c.text + "'");
        dfAccess db;
        CreateWith(db, {{"before", dfAccess::Binary, 2}, {"field", c.type, c.size}, {"after", dfAccess::Binary, 2}});
        // Append writes only field 0, giving {BB AA} at offset 512; field 2 is then written too.
        // Both guards are set before the snapshot, so only field 1 can differ from it.
        Append(db, {"AA BB"});
        ASSERT_TRUE(db.SetField(2, "CC DD"));
        const Bytes before = ReadFileBytes(Path());

        if (c.ok) {
            EXPECT_TRUE(db.SetField(1, c.text)) << db.GetLastError();
            const Bytes after = ReadFileBytes(Path());
            // The field under test starts at offset 514, right after the 2-byte guard.
            EXPECT_EQ(Slice(after, 514, c.size), c.stored);
            EXPECT_EQ(Slice(after, 512, 2), (Bytes{0xBB, 0xAA}));
            EXPECT_EQ(Slice(after, 514 + c.size, 2), (Bytes{0xDD, 0xCC}));
        } else {
            EXPECT_FALSE(db.SetField(1, c.text));
            EXPECT_EQ(db.GetLastError(), "Error converting field");
            // A refused text leaves the file exactly as it was, byte for byte.
            EXPECT_EQ(ReadFileBytes(Path()), before);
        }
        // Whether the write is accepted or refused, the file still holds just the one row.
        EXPECT_EQ(db.GetRows(), 1u);
    }
}

TEST_F(DfAccessTest, TextsReadBackConvertToTheSameBytes) {
    dfAccess db;
    // The record is 1 + 2 + 4 + 6 + 8 + 1 + 5 = 27 bytes, hence the 27-byte slices below.
    CreateWith(db, {{"i1", dfAccess::Integer, 1},
                    {"i2", dfAccess::Integer, 2},
                    {"i4", dfAccess::Integer, 4},
                    {"s", dfAccess::String, 6},
                    {"d", dfAccess::Double, 8},
                    {"b", dfAccess::Bool, 1},
                    {"plu", dfAccess::Binary, 5}});
    // Each value sits at the edge of its range and is written in the exact text form the type
    // prints, so reading it back must return the same text.
    const std::vector<std::string> values = {"-128",       "-32768", "-2147483648",   "abcde",
                                             "-12.345678", "No",     "00 01 02 FE FF"};
    Append(db, values);
    const Bytes first = Slice(ReadFileBytes(Path()), 512, 27);

    std::vector<std::string> read;
    for (unsigned i = 0; i < values.size(); ++i) read.push_back(Get(db, 0, i));
    EXPECT_EQ(read, values);
    // Writing back the texts that were read must leave the 27 stored bytes unchanged.
    for (unsigned i = 0; i < read.size(); ++i) ASSERT_TRUE(db.SetField(i, read[i]));
    EXPECT_EQ(Slice(ReadFileBytes(Path()), 512, 27), first);
}

TEST_F(DfAccessTest, BoolWordsApplyInBothDirections) {
    dfAccess db;
    CreateWith(db, {{"flag", dfAccess::Bool, 1}});
    // The first word is the true one and the second the false one; a true word "S" is stored as
    // byte 1.
    db.SetBoolValues("S", "N");
    Append(db, {"S"});
    EXPECT_EQ(Slice(ReadFileBytes(Path()), 512, 1), Bytes{1});
    EXPECT_EQ(Get(db, 0, 0), "S");
    // "Yes" is no longer the true word, so it is stored as 0 and reads as the false word "N".
    Append(db, {"Yes"});
    EXPECT_EQ(Get(db, 1, 0), "N");
    // The words are applied when a field is read, so row 0's stored 1 now reads as "Yes".
    db.SetBoolValues("Yes", "No");
    EXPECT_EQ(Get(db, 0, 0), "Yes");
}

// A process locale with a decimal comma must not change the Double text form.
TEST_F(DfAccessTest, DoublesIgnoreTheProcessLocale) {
    // Enter switches the process into a locale whose decimal separator is a comma. The check below
    // proves the C library really formats 1.5 as "1,5" before dfAccess is tested.
    testsupport::CommaDecimalLocale comma(dir.path());
    ASSERT_TRUE(comma.Enter()) << "no locale with a decimal comma could be had (localedef and the locales package)";
    char check[16];
    std::snprintf(check, sizeof check, "%.1f", 1.5);
    EXPECT_STREQ(check, "1,5");  // the locale really is in force

    dfAccess db;
    CreateWith(db, {{"d", dfAccess::Double, 8}});
    Append(db, {"12.5"});
    const std::string text = Get(db, 0, 0);
    // The locale is left before the expectations, so their failure output is formatted as usual.
    comma.Leave();

    EXPECT_EQ(text, "12.500000");
    EXPECT_EQ(Slice(ReadFileBytes(Path()), 512, 8), DoubleBytes(12.5));
}

// --- Row placement ------------------------------------------------------------

struct PlacementCase {
    const char* what;
    std::vector<FieldDef> fields;  // record size = sum of the sizes
    uint32_t row;
    size_t offset;  // where the row lies in the file
};

// A row never crosses a 512-byte block: offset = 512 + (row / perBlock) * 512 + (row % perBlock) *
// recordSize, where perBlock = 512 / recordSize. For 53-byte records perBlock is 9, so row 8 is at
// 512 + 8 * 53 = 936 and row 9 opens the next block at 1024. For 1-byte records, row 513 is at
// 1024 + 1 = 1025.
TEST_F(DfAccessTest, RowsArePlacedInBlocksBySumOfDescriptorSizes) {
    const PlacementCase cases[] = {
        {"plu.f row 8", {{"code", dfAccess::Binary, 5}, {"rest", dfAccess::String, 48}}, 8, 936},
        {"plu.f row 9", {{"code", dfAccess::Binary, 5}, {"rest", dfAccess::String, 48}}, 9, 1024},
        // ticket.f: the record store uses 136-byte records (3 per block); the
        // descriptors add up to 126, so rows here go 4 to a block.
        {"ticket.f row 3", {{"head", dfAccess::Binary, 6}, {"body", dfAccess::String, 120}}, 3, 890},
        {"ticket.f row 4", {{"head", dfAccess::Binary, 6}, {"body", dfAccess::String, 120}}, 4, 1024},
        {"recover.f row 6", {{"head", dfAccess::Binary, 4}, {"body", dfAccess::String, 65}}, 6, 926},
        {"recover.f row 7", {{"head", dfAccess::Binary, 4}, {"body", dfAccess::String, 65}}, 7, 1024},
        {"512-byte record row 2", {{"head", dfAccess::Binary, 4}, {"body", dfAccess::String, 508}}, 2, 1536},
        {"1-byte record row 513", {{"head", dfAccess::Binary, 1}}, 513, 1025},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Path();
        RawFile raw(c.fields, c.row + 1);
        // Fills everything from 512 up to offset + 1024 with EE, so a read from any wrong place
        // gives EE bytes instead of 5A.
        raw.Put(512, Bytes(c.offset + 512, 0xEE));  // any other place reads as EE
        // Field 0 of the wanted row is marked with 5A at the offset the formula gives.
        raw.Put(c.offset, Bytes(c.fields[0].size, 0x5A));
        raw.Save(path);

        dfAccess db;
        ASSERT_TRUE(db.Open(path)) << db.GetLastError();
        EXPECT_EQ(db.GetRows(), c.row + 1);
        std::string expected;
        // For a field of n bytes the expected text is n copies of "5A" separated by spaces, for
        // example "5A 5A 5A 5A 5A" for 5 bytes.
        for (unsigned i = 0; i < c.fields[0].size; ++i) expected += i ? " 5A" : "5A";
        EXPECT_EQ(Get(db, c.row, 0), expected);
    }
}

// With 126-byte records four fit in a block (504 bytes), so rows 0 to 3 sit at 512, 638, 764 and
// 890, and row 4 jumps to 1024.
TEST_F(DfAccessTest, AppendedRowsNeverCrossABlockBoundary) {
    dfAccess db;
    CreateWith(db, {{"head", dfAccess::Binary, 6}, {"body", dfAccess::String, 120}});  // 126 bytes
    // Head text "0r 00 00 00 00 11" is stored last word first, so byte 0 holds 0x11 and byte 5
    // holds r.
    for (int r = 0; r < 9; ++r)
        Append(db, {std::string("0").append(std::to_string(r)).append(" 00 00 00 00 11"),
                    std::string("row ").append(std::to_string(r))});
    const Bytes file = ReadFileBytes(Path());
    EXPECT_EQ(Le32(file, 4), 9u);
    const size_t expected[] = {512, 638, 764, 890, 1024, 1150, 1276, 1402, 1536};
    for (int r = 0; r < 9; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(Slice(file, expected[r], 6), (Bytes{0x11, 0, 0, 0, 0, uint8_t(r)}));
        EXPECT_EQ(Slice(file, expected[r] + 6, 6), (Bytes{'r', 'o', 'w', ' ', uint8_t('0' + r), 0}));
    }
    // The file ends right after row 8: 1536 + 126 bytes, with no padding written after the last
    // record.
    EXPECT_EQ(file.size(), 1536u + 126u);
}

// Offsets are 64-bit: a row beyond 4 GiB is read and written where it lies,
// never over the header. The file is sparse, so this costs no disk space.
// Positioned POSIX I/O on a sparse file.
#ifndef _WIN32
TEST_F(DfAccessTest, RowsBeyondFourGibibytesKeepTheirPlace) {
    const std::string path = Path();
    // With 512-byte records each row fills a block, so row 2^23 lies at 512 + 2^32. The offset is
    // computed in 64 bits because it does not fit in 32.
    const uint32_t row = 8388608;  // 512 + row * 512 = 4 GiB + 512
    const int64_t offset = 512 + int64_t{row} * 512;
    {
        // Only the 512-byte header is saved; the pwrite below extends the file sparsely to the far
        // row.
        RawFile raw({{"code", dfAccess::Binary, 2}, {"pad", dfAccess::String, 510}}, row + 1);
        raw.Save(path);
        const int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        unsigned char record[512] = {0x34, 0x12};
        ASSERT_EQ(::pwrite(fd, record, 512, offset), 512);
        ::close(fd);
    }
    dfAccess db;
    ASSERT_TRUE(db.Open(path)) << db.GetLastError();
    EXPECT_EQ(Get(db, row, 0), "12 34");
    // After Get, row 8388608 is current and it is the last row, so writing field 1 there is
    // allowed.
    ASSERT_TRUE(db.SetField(1, "last")) << db.GetLastError();
    Append(db, {"AB CD"});
    EXPECT_EQ(db.GetRows(), row + 2);

    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    unsigned char head[8], last[6], appended[2];
    ASSERT_EQ(::pread(fd, head, 8, 0), 8);
    ASSERT_EQ(::pread(fd, last, 6, offset), 6);
    ASSERT_EQ(::pread(fd, appended, 2, offset + 512), 2);
    ::close(fd);
    // The count after the append is 8388610, that is 0x00800002, stored low byte first after the
    // magic.
    EXPECT_EQ(Bytes(head, head + 8), (Bytes{0x02, 0x03, 0x73, 0x19, 0x02, 0x00, 0x80, 0x00}));
    // Field 0 keeps the 34 12 written by pwrite; only field 1 changed.
    EXPECT_EQ(Bytes(last, last + 6), (Bytes{0x34, 0x12, 'l', 'a', 's', 't'}));
    // The appended row lands one block further on, at offset + 512.
    EXPECT_EQ(Bytes(appended, appended + 2), (Bytes{0xCD, 0xAB}));
}
#endif

// --- Creating and reopening -------------------------------------------------------

TEST_F(DfAccessTest, CreateWritesTheHeaderAndReopeningShowsTheSameFile) {
    {
        dfAccess db;
        db.SetFieldInfo(0, "Codigo", dfAccess::Binary, 5);
        // This name is longer than 15 characters and contains a byte above 0x7F; the reopened
        // header must keep its first 15 bytes.
        db.SetFieldInfo(1,
                        "Descripci\xA2"
                        "n larga del art",
                        dfAccess::String, 21);
        db.SetFieldInfo(2, "Precio", dfAccess::Double, 8);
        db.SetFieldInfo(3, "Stock", dfAccess::Integer, 4);
        db.SetFieldInfo(4, "Activo", dfAccess::Bool, 1);
        ASSERT_TRUE(db.Create(Path())) << db.GetLastError();
        EXPECT_EQ(db.GetRows(), 0u);
        EXPECT_EQ(db.GetFields(), 5u);

        const Bytes header = ReadFileBytes(Path());
        // 485 = 10 + 25 * 19: Create writes all 25 descriptor slots, used or not, and no records
        // yet.
        ASSERT_EQ(header.size(), 485u);
        // The count is 0, followed by a field count of 5.
        EXPECT_EQ(Slice(header, 0, 10), (Bytes{0x02, 0x03, 0x73, 0x19, 0, 0, 0, 0, 5, 0}));
        // Descriptor 0: "Codigo" padded with zeros to 16 bytes, type 4 (Binary), size 5 low byte
        // first.
        EXPECT_EQ(Slice(header, 10, 19), (Bytes{'C', 'o', 'd', 'i', 'g', 'o', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 5, 0}));
        // Descriptor 1 starts at 29, so byte 44 is its 16th name byte; it is followed by type 1
        // and size 21.
        EXPECT_EQ(Slice(header, 29 + 15, 4), (Bytes{0, 1, 21, 0}));  // 16th name byte always NUL

        Append(db, {"00 00 00 30 39", "Caf\x82", "1.25", "-7", "Yes"});
        Append(db, {"00 00 00 30 3A", "T\x82", "2.5", "12", "No"});
        // Each append rewrote the header, so the stored count is 2.
        EXPECT_EQ(Le32(ReadFileBytes(Path()), 4), 2u);
    }
    dfAccess db;
    ASSERT_TRUE(db.Open(Path())) << db.GetLastError();
    ASSERT_EQ(db.GetFields(), 5u);
    ASSERT_EQ(db.GetRows(), 2u);
    std::string name;
    dfAccess::FieldTypes type;
    unsigned size = 0;
    ASSERT_TRUE(db.GetFieldInfo(1, name, type, size));
    // Only 15 bytes of the name survive: "Descripci", the 0xA2 byte and "n lar".
    EXPECT_EQ(name,
              "Descripci\xA2"
              "n lar");
    EXPECT_EQ(type, dfAccess::String);
    EXPECT_EQ(size, 21u);
    ASSERT_TRUE(db.GetFieldInfo(4, name, type, size));
    EXPECT_EQ(name, "Activo");
    EXPECT_EQ(type, dfAccess::Bool);
    EXPECT_EQ(size, 1u);

    const std::vector<std::vector<std::string>> expected = {
        {"00 00 00 30 39", "Caf\x82", "1.250000", "-7", "Yes"},
        {"00 00 00 30 3A", "T\x82", "2.500000", "12", "No"},
    };
    for (unsigned r = 0; r < 2; ++r)
        for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(Get(db, r, i), expected[r][i]) << r << "," << i;
}

TEST_F(DfAccessTest, SetFieldInfoKeepsFifteenCharactersAndFillsSkippedDescriptors) {
    dfAccess db;
    // Index 25 is past the last slot, so nothing is defined and Create has no fields to write.
    db.SetFieldInfo(25, "ignored", dfAccess::String, 10);
    EXPECT_FALSE(db.Create(Path()));
    EXPECT_EQ(db.GetLastError(), "No fields defined");
    // A refused Create makes no file.
    EXPECT_FALSE(std::filesystem::exists(Path()));

    db.SetFieldInfo(3, "abcdefghijklmnopqrst", dfAccess::Integer, 4);
    // Only the low 16 bits of the size are kept: 0x10002 becomes 2.
    db.SetFieldInfo(1, "x", dfAccess::Integer, 0x10002);  // low 16 bits: 2
    ASSERT_TRUE(db.Create(Path())) << db.GetLastError();
    ASSERT_EQ(db.GetFields(), 4u);
    // Skipped slots 0 and 2 become unnamed Integer descriptors of size 0, and the long name is cut
    // to 15 characters.
    const std::vector<std::tuple<std::string, dfAccess::FieldTypes, unsigned>> expected = {
        {"", dfAccess::Integer, 0},
        {"x", dfAccess::Integer, 2},
        {"", dfAccess::Integer, 0},
        {"abcdefghijklmno", dfAccess::Integer, 4}};
    for (unsigned i = 0; i < 4; ++i) {
        std::string name;
        dfAccess::FieldTypes type;
        unsigned size;
        ASSERT_TRUE(db.GetFieldInfo(i, name, type, size));
        EXPECT_EQ(std::make_tuple(name, type, size), expected[i]) << i;
    }
}

TEST_F(DfAccessTest, ZeroSizedIntegerDescriptorsFailWithoutTouchingTheRecord) {
    dfAccess db;
    // Defining only index 1 leaves slot 0 as an Integer of size 0, which no text can convert into.
    db.SetFieldInfo(1, "n", dfAccess::Integer, 2);
    ASSERT_TRUE(db.Create(Path())) << db.GetLastError();
    ASSERT_TRUE(db.NewRow());
    // The refused write must not append the new row, so the count stays 0.
    EXPECT_FALSE(db.SetField(0, "5"));
    EXPECT_EQ(db.GetLastError(), "Error converting field");
    EXPECT_EQ(db.GetRows(), 0u);
    // A write that succeeds on another field appends the row.
    ASSERT_TRUE(db.SetField(1, "5"));
    std::string value;
    ASSERT_TRUE(db.GoTo(0));
    // Reading the size-0 Integer fails with its own message.
    EXPECT_FALSE(db.GetField(0, value));
    EXPECT_EQ(db.GetLastError(), "Integer size unknown");
    ASSERT_TRUE(db.GetField(1, value));
    EXPECT_EQ(value, "5");
}

// Positioned POSIX I/O.
#ifndef _WIN32
TEST_F(DfAccessTest, SecondFieldOfAnAppendedRowLeavesTheHeaderAlone) {
    dfAccess db;
    CreateWith(db, {{"a", dfAccess::Integer, 2}, {"b", dfAccess::Integer, 2}});
    ASSERT_TRUE(db.NewRow());
    ASSERT_TRUE(db.SetField(0, "1"));
    // The first write to the new row appended it and rewrote the header with count 1.
    EXPECT_EQ(Le32(ReadFileBytes(Path()), 4), 1u);
    {
        // Mark the stored count; only a header rewrite would restore it.
        const int fd = ::open(Path().c_str(), O_WRONLY);
        // The stored count is changed on disk behind dfAccess's back.
        const unsigned char nine[4] = {9, 0, 0, 0};
        ASSERT_EQ(::pwrite(fd, nine, 4, 4), 4);
        ::close(fd);
    }
    ASSERT_TRUE(db.SetField(1, "2"));
    const Bytes file = ReadFileBytes(Path());
    // The count is still 9, so the second write to the same row wrote only the record and left the
    // header alone.
    EXPECT_EQ(Le32(file, 4), 9u);
    // Both fields are in the one 4-byte record: 1 then 2, each low byte first.
    EXPECT_EQ(Slice(file, 512, 4), (Bytes{1, 0, 2, 0}));
    EXPECT_EQ(db.GetRows(), 1u);
    EXPECT_EQ(db.GetCurrentRow(), 0);
}
#endif

// A failed header rewrite leaves the appended record uncounted, in memory as
// in the file; the new row stays current and a later SetField appends it.
// Write failures injected through write(): POSIX only.
#ifndef _WIN32
TEST_F(DfAccessTest, FailedHeaderRewriteDoesNotCountTheRow) {
    dfAccess db;
    CreateWith(db, {{"a", dfAccess::Integer, 2}, {"b", dfAccess::String, 6}});  // 8-byte records
    Append(db, {"1", "one"});
    ASSERT_TRUE(db.NewRow());
    {
        // 485 is the length of a header write, so the 8-byte record write goes through and only
        // the count update fails.
        FailWrites header(485);
        EXPECT_FALSE(db.SetField(0, "2"));
    }
    EXPECT_EQ(db.GetLastError(), "Error writing header");
    // In memory, the failed row is not counted either.
    EXPECT_EQ(db.GetRows(), 1u);
    EXPECT_EQ(Le32(ReadFileBytes(Path()), 4), 1u);
    // Row 1 cannot be reached, yet it stays the current new row.
    EXPECT_FALSE(db.GoTo(1));
    EXPECT_EQ(db.GetCurrentRow(), 1);

    // The next successful write stores the whole record, including field 0's "2", and the header
    // with count 2.
    ASSERT_TRUE(db.SetField(1, "two")) << db.GetLastError();
    EXPECT_EQ(db.GetRows(), 2u);
    EXPECT_EQ(Le32(ReadFileBytes(Path()), 4), 2u);
    EXPECT_EQ(Get(db, 1, 0), "2");
    EXPECT_EQ(Get(db, 1, 1), "two");
}
#endif

// Write failures injected through write(): POSIX only.
#ifndef _WIN32
TEST_F(DfAccessTest, FailedWritesAreReported) {
    dfAccess db;
    CreateWith(db, {{"a", dfAccess::Integer, 2}, {"b", dfAccess::String, 6}});
    Append(db, {"1", "one"});
    const Bytes before = ReadFileBytes(Path());
    {
        // 8 is the length of one record, so every record write fails while this guard lives.
        FailWrites record(8);
        EXPECT_FALSE(db.SetField(1, "uno"));
        EXPECT_EQ(db.GetLastError(), "Write error");
        // The new row is not appended when its first record write fails.
        ASSERT_TRUE(db.NewRow());
        EXPECT_FALSE(db.SetField(0, "2"));
        EXPECT_EQ(db.GetLastError(), "Write error");
    }
    EXPECT_EQ(db.GetRows(), 1u);
    // Neither failure changed anything on disk.
    EXPECT_EQ(ReadFileBytes(Path()), before);
    // The value is read back from the file, so the refused "uno" does not show.
    EXPECT_EQ(Get(db, 0, 1), "one");

    // A header that can't be written leaves no open file behind.
    dfAccess other;
    other.SetFieldInfo(0, "a", dfAccess::Integer, 2);
    {
        FailWrites header(485);
        // Create's header write fails.
        EXPECT_FALSE(other.Create(Path("other.f")));
    }
    EXPECT_EQ(other.GetLastError(), "Error writing header");
    // After the failed Create, the object is not left open on a half-written file.
    EXPECT_FALSE(other.NewRow());
    EXPECT_EQ(other.GetLastError(), "Database not opened");
}
#endif

// --- Row cursor and record buffer ---------------------------------------------

TEST_F(DfAccessTest, NewRowStartsFromTheRecordLastReadOrWritten) {
    dfAccess db;
    CreateWith(db, {{"a", dfAccess::Integer, 2}, {"b", dfAccess::String, 6}});
    Append(db, {"1", "one"});
    // Only field a is given, so field b keeps "one", copied from row 0 still in the buffer.
    Append(db, {"2"});  // b is left over from row 0
    Append(db, {"3", "three"});
    EXPECT_EQ(Get(db, 1, 1), "one");

    // Reading row 0 loads it into the buffer that the next new row starts from.
    EXPECT_EQ(Get(db, 0, 0), "1");  // row 0 now in the buffer
    ASSERT_TRUE(db.NewRow());
    ASSERT_TRUE(db.SetField(0, "4"));
    // Row 3 carries row 0's b, not row 2's "three".
    EXPECT_EQ(Get(db, 3, 1), "one");
}

TEST_F(DfAccessTest, AppendingDoesNotDisturbReadingEarlierRows) {
    dfAccess db;
    CreateWith(db, {{"a", dfAccess::Integer, 2}, {"b", dfAccess::String, 6}});
    for (int r = 0; r < 4; ++r) Append(db, {std::to_string(r * 10), std::string("r").append(std::to_string(r))});
    EXPECT_EQ(Get(db, 2, 1), "r2");
    // The append comes after row 2 was read; the reads below check that it changed nothing in the
    // earlier rows.
    Append(db, {"40", "r4"});
    EXPECT_EQ(Get(db, 2, 0), "20");
    EXPECT_EQ(Get(db, 2, 1), "r2");
    EXPECT_EQ(Get(db, 4, 1), "r4");
}

// Rewriting the last row after reading another one keeps the last row's own
// values in the fields not written.
TEST_F(DfAccessTest, RewritingTheLastRowLoadsItFirst) {
    dfAccess db;
    CreateWith(db, {{"a", dfAccess::Integer, 2}, {"b", dfAccess::String, 6}});
    Append(db, {"1", "first"});
    Append(db, {"2", "last"});
    EXPECT_EQ(Get(db, 0, 1), "first");
    ASSERT_TRUE(db.GoTo(1));
    ASSERT_TRUE(db.SetField(0, "22"));
    // With 8-byte records row 1 is at 520; its b keeps "last" although the buffer last held row 0.
    EXPECT_EQ(Slice(ReadFileBytes(Path()), 520, 8), (Bytes{22, 0, 'l', 'a', 's', 't', 0, 0}));
    EXPECT_EQ(Get(db, 1, 1), "last");

    // Also through a fresh object, whose buffer holds no row yet.
    dfAccess other;
    ASSERT_TRUE(other.Open(Path()));
    ASSERT_TRUE(other.GoTo(1));
    // A fresh object has loaded no row yet; it must read row 1 from the file before writing field
    // b.
    ASSERT_TRUE(other.SetField(1, "end"));
    EXPECT_EQ(Slice(ReadFileBytes(Path()), 520, 8), (Bytes{22, 0, 'e', 'n', 'd', 0, 0, 0}));
}

TEST_F(DfAccessTest, OnlyTheNewRowAndTheLastRowCanBeWritten) {
    dfAccess db;
    CreateWith(db, {{"a", dfAccess::Integer, 2}});
    // Right after Create no row is current.
    EXPECT_EQ(db.GetCurrentRow(), dfAccess::INVALID_ROW);
    EXPECT_FALSE(db.SetField(0, "1"));
    EXPECT_EQ(db.GetLastError(), "No new row added");

    ASSERT_TRUE(db.NewRow());
    EXPECT_EQ(db.GetCurrentRow(), 0);
    std::string value;
    // A new row that has not been written yet cannot be read.
    EXPECT_FALSE(db.GetField(0, value));
    EXPECT_EQ(db.GetLastError(), "Invalid row");
    // Calling NewRow again does not add a second row.
    EXPECT_TRUE(db.NewRow());  // still the same new row
    EXPECT_EQ(db.GetCurrentRow(), 0);
    Append(db, {"1"});
    Append(db, {"2"});
    Append(db, {"3"});
    // With rows 0 to 2, row 1 is neither the new row nor the last one, so writing it is refused.
    ASSERT_TRUE(db.GoTo(1));
    EXPECT_FALSE(db.SetField(0, "9"));
    EXPECT_EQ(db.GetLastError(), "No new row added");
    EXPECT_EQ(Get(db, 1, 0), "2");
}

// --- Errors -----------------------------------------------------------------------

TEST_F(DfAccessTest, OpenReportsFilesThatAreNotDataFiles) {
    const std::string missing = Path("missing.f");
    const std::string shortFile = Path("short.f");
    const std::string wrongMagic = Path("magic.f");
    // 484 bytes, one short of the 485-byte header.
    RawFile shortRaw({{"a", 0, 4}}, 0);
    shortRaw.Truncate(484);
    shortRaw.Save(shortFile);
    // The same header, but with a different magic number.
    RawFile({{"a", 0, 4}}, 0, 0x19730303).Save(wrongMagic);

    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {missing, "Can't open " + missing},
        {shortFile, "Error reading header"},
        {wrongMagic, "Not a valid file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        dfAccess db;
        EXPECT_FALSE(db.Open(c.path));
        EXPECT_EQ(db.GetLastError(), c.message);
        // After a failed Open the object acts as if it had never been opened.
        EXPECT_FALSE(db.GoTo(0));
        EXPECT_EQ(db.GetLastError(), "Database not opened");
        EXPECT_EQ(db.GetFields(), 0u);
        EXPECT_EQ(db.GetRows(), 0u);
        EXPECT_FALSE(db.NewRow());
        std::string s;
        dfAccess::FieldTypes t;
        unsigned n;
        EXPECT_FALSE(db.GetFieldInfo(0, s, t, n));
        EXPECT_FALSE(db.GetField(0, s));
        EXPECT_FALSE(db.SetField(0, s));
        EXPECT_EQ(db.GetLastError(), "Database not opened");
    }
    // Opening a missing file does not create it.
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(DfAccessTest, HeadersWithImpossibleLayoutsAreRejected) {
    std::vector<FieldDef> many;
    // 25 descriptors fill every slot; the stored field count is then set on its own.
    for (int i = 0; i < 25; ++i) many.push_back({"f", dfAccess::Integer, 1});
    const struct {
        const char* what;
        std::vector<FieldDef> fields;
        uint16_t fieldCount;  // stored count, may differ from fields.size()
        std::string message;
    } cases[] = {
        {"26 descriptors", many, 26, "Invalid header: 26 fields (at most 25)"},
        {"65535 descriptors", many, 65535, "Invalid header: 65535 fields (at most 25)"},
        {"fields of size 0",
         {{"a", dfAccess::Binary, 0}, {"b", dfAccess::String, 0}},
         2,
         "Invalid record size: 0 bytes"},
        {"513 bytes",
         {{"a", dfAccess::String, 500}, {"b", dfAccess::Binary, 13}},
         2,
         "Invalid record size: 513 bytes (at most 512)"},
        {"big sizes",
         {{"a", dfAccess::Binary, 65535}, {"b", dfAccess::Binary, 65535}},
         2,
         "Invalid record size: 131070 bytes (at most 512)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawFile raw(c.fields, 3);
        // The field count is overwritten after construction so that it can disagree with the
        // descriptors written.
        raw.Put16(8, c.fieldCount);
        raw.Save(Path());
        dfAccess db;
        EXPECT_FALSE(db.Open(Path()));
        EXPECT_EQ(db.GetLastError(), c.message);
        EXPECT_EQ(db.GetFields(), 0u);
        EXPECT_EQ(db.GetRows(), 0u);
    }
}

// The two ticket-item files: records longer than their fields (alignment
// padding), placed and read as the record store lays them out, but only for
// exactly their descriptors.
const std::vector<FieldDef> kTicketFields = {
    {"Numero", 0, 4}, {"Tipo", 0, 1}, {"Monto", 2, 8}, {"Anulado", 3, 1}, {"Blob", 4, 112}};
const std::vector<FieldDef> kRecoverFields = {{"Numero", 0, 4}, {"Tipo", 0, 1}, {"Blob", 4, 64}};

TEST_F(DfAccessTest, TicketItemRecordsAreReadWhereTheRecordStorePutsThem) {
    // Each record takes 136 bytes, three to a block, so record n is at 512 + (n / 3) * 512 + (n %
    // 3) * 136, and record 3 opens the second block at 1024.
    RawFile ticket(kTicketFields, 4);
    // Record n of 136 bytes, three to a block: Numero at 0, Tipo at 4, Monto
    // at 8, Anulado at 16, Blob at 17 to 128, padding 5-7 and 129-135.
    for (uint32_t n = 0; n < 4; ++n) {
        const size_t at = 512 + (n / 3) * 512 + (n % 3) * 136;
        ticket.Put32(at, 100 + n);
        // The Tipo byte is followed by three padding bytes of EE, which are never read as a field.
        ticket.Put(at + 4, {uint8_t(n), 0xEE, 0xEE, 0xEE});
        ticket.Put(at + 8, DoubleBytes(n + 0.5));
        ticket.Put(at + 16, {1});
        ticket.Put(at + 17, Bytes(112, uint8_t(0x10 + n)));
        ticket.Put(at + 129, Bytes(7, 0xEE));
    }
    ticket.Save(Path("ticket.f"));
    dfAccess db;
    ASSERT_TRUE(db.Open(Path("ticket.f"))) << db.GetLastError();
    ASSERT_EQ(db.GetRows(), 4u);
    // The record size is 136, not the 126 that the descriptors add up to.
    EXPECT_EQ(db.GetRecordSize(), 136u);
    for (unsigned n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(Get(db, n, 0), std::to_string(100 + n));
        EXPECT_EQ(Get(db, n, 1), std::to_string(n));
        // Monto holds n + 0.5, so record 2 reads "2.500000".
        EXPECT_EQ(Get(db, n, 2), std::to_string(n) + ".500000");
        EXPECT_EQ(Get(db, n, 3), "Yes");
        char blob[8];
        std::snprintf(blob, sizeof blob, "%02X %02X", 0x10 + n, 0x10 + n);
        // Only the first two Blob bytes are compared: for record 1, "11 11".
        EXPECT_EQ(Get(db, n, 4).substr(0, 5), blob);
    }

    // A new row is written at record 4 (1024 + 136) with its padding zeroed,
    // though it starts as a copy of record 3, whose padding is not.
    Append(db, {"7"});
    const Bytes after = ReadFileBytes(Path("ticket.f"));
    // Record 4 sits at 1024 + 136 = 1160, so the file now ends at 1296.
    ASSERT_EQ(after.size(), 1024u + 2 * 136);
    EXPECT_EQ(Le32(after, 1160), 7u);
    // Padding bytes 5 to 7 of the new record are zero.
    EXPECT_EQ(Slice(after, 1160 + 5, 3), Bytes(3, 0));
    // Monto and Blob are copied from record 3, the last one read.
    EXPECT_EQ(Slice(after, 1160 + 8, 8), DoubleBytes(3.5));
    EXPECT_EQ(Slice(after, 1160 + 17, 112), Bytes(112, 0x13));
    EXPECT_EQ(Slice(after, 1160 + 129, 7), Bytes(7, 0));
    EXPECT_EQ(Le32(after, 4), 5u);

    RawFile recover(kRecoverFields, 8);
    // 72-byte records fit seven to a block (504 bytes), so record 7 begins at 1024.
    recover.Put32(1024, 42);  // record 7 opens the second block (seven of 72 bytes a block)
    // After Numero (bytes 0 to 3), Tipo (4) and padding (5 to 7), Blob starts at 8.
    recover.Put(1024 + 8, Bytes(64, 0xAB));
    recover.Save(Path("recover.f"));
    dfAccess rec;
    ASSERT_TRUE(rec.Open(Path("recover.f"))) << rec.GetLastError();
    EXPECT_EQ(rec.GetRecordSize(), 72u);
    EXPECT_EQ(Get(rec, 7, 0), "42");
    EXPECT_EQ(Get(rec, 7, 2).substr(0, 5), "AB AB");
}

TEST_F(DfAccessTest, PaddedLayoutsNeedExactlyTheTicketItemDescriptors) {
    // Any other header, however close, is packed: records of the descriptor sum.
    std::vector<FieldDef> renamed = kTicketFields;
    renamed[0].name = "numero";
    std::vector<FieldDef> resized = kTicketFields;
    resized[4].size = 111;
    std::vector<FieldDef> extra = kTicketFields;
    extra.push_back({"X", 0, 1});
    std::vector<FieldDef> fewer(kTicketFields.begin(), kTicketFields.end() - 1);
    // Changing a single name, size or count gives a packed layout: 126, 125, 127, or 4 + 1 + 8 + 1
    // = 14 bytes. The layout is the same whether the file is opened or created.
    const std::pair<std::vector<FieldDef>, unsigned> cases[] = {
        {kTicketFields, 136}, {kRecoverFields, 72}, {renamed, 126}, {resized, 125}, {extra, 127}, {fewer, 14}};
    for (const auto& [fields, recordSize] : cases) {
        SCOPED_TRACE(recordSize);
        RawFile(fields, 0).Save(Path());
        dfAccess opened;
        ASSERT_TRUE(opened.Open(Path())) << opened.GetLastError();
        EXPECT_EQ(opened.GetRecordSize(), recordSize);
        dfAccess created;
        CreateWith(created, fields, "created.f");
        EXPECT_EQ(created.GetRecordSize(), recordSize);
    }
}

TEST(DfAccessConvert, FieldsOfNoBytesConvertWithoutABuffer) {
    // A writer laying out records itself may hand no buffer for a field of
    // no bytes (an empty vector's data() is null).
    dfAccess db;
    std::vector<unsigned char> none;
    // A size of 0 accepts blank text even with a null buffer; "00" is refused because no byte can
    // take it.
    EXPECT_TRUE(db.ConvertField("", dfAccess::Binary, 0, none.data()));
    EXPECT_TRUE(db.ConvertField(" \t", dfAccess::Binary, 0, none.data()));
    EXPECT_FALSE(db.ConvertField("00", dfAccess::Binary, 0, none.data()));
}

TEST_F(DfAccessTest, HeaderWithoutFieldsHoldsNoRows) {
    // Whatever the count says: records of no bytes hold nothing, and a reader
    // walking the rows must not walk four thousand million of them.
    for (const uint32_t count : {2u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(count);
        // A header with no descriptors, and any count, is opened with zero rows.
        RawFile({}, count).Save(Path());
        dfAccess db;
        ASSERT_TRUE(db.Open(Path())) << db.GetLastError();
        EXPECT_EQ(db.GetFields(), 0u);
        EXPECT_EQ(db.GetRows(), 0u);
        EXPECT_FALSE(db.GoTo(0));
        EXPECT_EQ(db.GetLastError(), "Invalid row");
    }
}

TEST_F(DfAccessTest, CreateRejectsImpossibleLayoutsWithoutTouchingTheFile) {
    const struct {
        const char* what;
        std::vector<FieldDef> fields;
        std::string message;
    } cases[] = {
        {"size 0", {{"a", dfAccess::Binary, 0}}, "Invalid record size: 0 bytes"},
        {"513 bytes",
         {{"a", dfAccess::String, 256}, {"b", dfAccess::String, 257}},
         "Invalid record size: 513 bytes (at most 512)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The file already exists with other content.
        std::ofstream(Path()) << "keep me";
        dfAccess db;
        for (size_t i = 0; i < c.fields.size(); ++i)
            db.SetFieldInfo(unsigned(i), c.fields[i].name, dfAccess::FieldTypes(c.fields[i].type), c.fields[i].size);
        EXPECT_FALSE(db.Create(Path()));
        EXPECT_EQ(db.GetLastError(), c.message);
        // A refused layout leaves the existing file untouched, and no file is opened.
        EXPECT_EQ(ReadFileBytes(Path()), (Bytes{'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
        EXPECT_FALSE(db.NewRow());
    }
}

TEST_F(DfAccessTest, CreateReportsAPathThatCannotBeCreated) {
    const std::string path = Path("no-such-dir/data.f");
    dfAccess db;
    db.SetFieldInfo(0, "a", dfAccess::Integer, 4);
    EXPECT_FALSE(db.Create(path));
    // The message names the path that could not be created.
    EXPECT_EQ(db.GetLastError(), "Can't create " + path);
    EXPECT_FALSE(db.NewRow());
    EXPECT_EQ(db.GetLastError(), "Database not opened");
    // A later Create on a good path works with the same descriptors.
    EXPECT_TRUE(db.Create(Path()));
}

TEST_F(DfAccessTest, RowAndFieldIndicesAreChecked) {
    dfAccess db;
    CreateWith(db, {{"a", dfAccess::Integer, 2}, {"b", dfAccess::Integer, 2}});
    Append(db, {"1", "2"});
    std::string value;
    EXPECT_FALSE(db.GoTo(1));
    EXPECT_EQ(db.GetLastError(), "Invalid row");
    // The largest row number is refused like any other row past the end.
    EXPECT_FALSE(db.GoTo(0xFFFFFFFFu));
    EXPECT_EQ(db.GetLastError(), "Invalid row");
    ASSERT_TRUE(db.GoTo(0));
    EXPECT_FALSE(db.GetField(2, value));
    EXPECT_EQ(db.GetLastError(), "Invalid field index");
    const unsigned char* bytes = nullptr;
    EXPECT_FALSE(db.GetFieldBytes(2, bytes));
    EXPECT_EQ(db.GetLastError(), "Invalid field index");
    EXPECT_FALSE(db.SetField(2, "1"));
    EXPECT_EQ(db.GetLastError(), "Invalid field index");
    dfAccess::FieldTypes type;
    unsigned size;
    EXPECT_FALSE(db.GetFieldInfo(2, value, type, size));
    EXPECT_EQ(db.GetLastError(), "Invalid field index");
    // A success leaves the last message in place.
    EXPECT_TRUE(db.GoTo(0));
    // A successful call leaves the last error message unchanged.
    EXPECT_EQ(db.GetLastError(), "Invalid field index");
}

TEST_F(DfAccessTest, RowsTheHeaderClaimsButTheFileLacksGiveReadError) {
    RawFile raw({{"a", dfAccess::Integer, 4}}, 3);
    // Only six record bytes follow the header: row 0 is complete, row 1 has 2 of its 4 bytes and
    // row 2 is missing.
    raw.Put(512, {1, 0, 0, 0, 2, 0});  // row 1 is incomplete, row 2 missing
    raw.Save(Path());
    dfAccess db;
    ASSERT_TRUE(db.Open(Path()));
    EXPECT_EQ(Get(db, 0, 0), "1");
    std::string value;
    for (unsigned row : {1u, 2u}) {
        // GoTo accepts any row below the stored count; the failure only shows when the field is
        // read.
        ASSERT_TRUE(db.GoTo(row));
        EXPECT_FALSE(db.GetField(0, value));
        EXPECT_EQ(db.GetLastError(), "Read error");
        const unsigned char* bytes = nullptr;
        EXPECT_FALSE(db.GetFieldBytes(0, bytes));
        EXPECT_EQ(db.GetLastError(), "Read error");
    }
    // The failed reads left the buffer with row 0.
    ASSERT_TRUE(db.NewRow());
    ASSERT_TRUE(db.SetField(0, "7"));
    // The failed reads did not replace row 0 in the buffer. The new row 3 lands at 512 + 3 * 4 =
    // 524.
    EXPECT_EQ(Slice(ReadFileBytes(Path()), 524, 4), (Bytes{7, 0, 0, 0}));
}

TEST_F(DfAccessTest, FieldsOfAnOpenFileCannotBeRedefined) {
    {
        dfAccess db;
        CreateWith(db, {{"a", dfAccess::Integer, 2}});
        Append(db, {"5"});
    }
    dfAccess db;
    ASSERT_TRUE(db.Open(Path()));
    // Both calls are ignored while the file is open; only the error message changes.
    db.SetFieldInfo(0, "a", dfAccess::String, 400);
    db.SetFieldInfo(1, "b", dfAccess::String, 100);
    EXPECT_EQ(db.GetLastError(), "Can't change the fields of an open file");
    EXPECT_EQ(db.GetFields(), 1u);
    Append(db, {"6"});
    // Header bytes 8 to 28 still hold field count 1, then "a", type 0 and size 2.
    EXPECT_EQ(Slice(ReadFileBytes(Path()), 8, 21),
              (Bytes{1, 0, 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0}));
    EXPECT_EQ(Get(db, 1, 0), "6");
}

// --- Read-only access ---------------------------------------------------------------

// POSIX permission bits and the superuser.
#ifndef _WIN32
TEST_F(DfAccessTest, ReadOnlyOpenReadsWriteProtectedFilesAndRefusesWrites) {
    {
        dfAccess db;
        CreateWith(db, {{"a", dfAccess::Integer, 2}});
        Append(db, {"5"});
    }
    // The file is made read-only for everyone before it is opened.
    ASSERT_EQ(::chmod(Path().c_str(), 0444), 0);
    const Bytes before = ReadFileBytes(Path());

    // The superuser can open the file for writing anyway, so that check is skipped when running as
    // root.
    if (::geteuid() != 0) {  // the superuser may open any file for writing
        dfAccess writable;
        EXPECT_FALSE(writable.Open(Path()));
        EXPECT_EQ(writable.GetLastError(), "Can't open " + Path());
    }
    dfAccess db;
    ASSERT_TRUE(db.OpenReadOnly(Path())) << db.GetLastError();
    EXPECT_EQ(db.GetRows(), 1u);
    EXPECT_EQ(Get(db, 0, 0), "5");
    EXPECT_FALSE(db.SetField(0, "6"));
    // Writes to any row are refused, including a new row, and the file does not change.
    EXPECT_EQ(db.GetLastError(), "Database opened read-only");
    ASSERT_TRUE(db.NewRow());
    EXPECT_FALSE(db.SetField(0, "7"));
    EXPECT_EQ(db.GetLastError(), "Database opened read-only");
    EXPECT_EQ(ReadFileBytes(Path()), before);

    const std::string missing = Path("missing.f");
    // The failed open leaves nothing open: the earlier file is no longer reachable.
    EXPECT_FALSE(db.OpenReadOnly(missing));
    EXPECT_EQ(db.GetLastError(), "Can't open " + missing);
    EXPECT_FALSE(db.GoTo(0));
}
#endif

TEST_F(DfAccessTest, ASecondOpenReplacesTheFirstFile) {
    {
        dfAccess db;
        CreateWith(db, {{"a", dfAccess::Integer, 2}}, "one.f");
        Append(db, {"1"});
    }
    {
        dfAccess db;
        CreateWith(db, {{"s", dfAccess::String, 4}, {"t", dfAccess::String, 4}}, "two.f");
        Append(db, {"x", "y"});
        Append(db, {"z", "w"});
    }
    dfAccess db;
    ASSERT_TRUE(db.Open(Path("one.f")));
    EXPECT_EQ(Get(db, 0, 0), "1");
    ASSERT_TRUE(db.Open(Path("two.f")));
    EXPECT_EQ(db.GetFields(), 2u);
    EXPECT_EQ(db.GetRows(), 2u);
    // Opening another file resets the current row along with the fields and count.
    EXPECT_EQ(db.GetCurrentRow(), dfAccess::INVALID_ROW);
    EXPECT_EQ(Get(db, 0, 0), "x");
    EXPECT_EQ(Get(db, 1, 1), "w");
}

}  // namespace
