// Building the data file: article codes, the temporary file and its fate.
#include <gtest/gtest.h>

#include <string>

#include "import_test_util.h"
#include "tools/import/data_file_builder.h"
#include "tools/import/field_structure.h"
#include "tools/import/import_failure.h"

namespace {

using namespace import_test;

// This is the reverse of GetPLUNumber: a decimal code becomes five uppercase hex bytes, most
// significant first. 1234567 is 0x12D687, which gives "00 00 12 D6 87". 2^40 wraps to all zeros,
// and empty text also gives zeros.
TEST(GetBinaryPLUNumber, GivesTheCodeBytesMostSignificantFirst) {
    const struct {
        const char* code;
        const char* binary;
    } cases[] = {
        {"12345", "00 00 00 30 39"},
        {"", "00 00 00 00 00"},
        {"0", "00 00 00 00 00"},
        {"1099511627775", "FF FF FF FF FF"},
        {"1099511627776", "00 00 00 00 00"},  // wraps modulo 2^40
        {"1234567", "00 00 12 D6 87"},
    };
    for (const auto& c : cases) EXPECT_EQ(Import::GetBinaryPLUNumber(c.code), c.binary) << c.code;
}

// Reads a CSV structure from text and checks it with the structure-line status, so a fixture the
// check refuses ends the test with that failure instead of building a file.
Import::FieldStructure Structure(const std::string& csv) {
    Import::LineReader lines;
    lines.SetText(csv);
    Import::FieldStructure structure = Import::InitializeFromCSV(lines, false);
    structure.Check(Import::EXIT_STRUCTURE_LINE);
    return structure;
}

TEST(DataFileBuilder, ConvertsAnArticleCodeFieldRedeclaredAsAnotherTypeThroughItsBinaryText) {
    // Index 0 was declared an article code, then an Integer: the value goes
    // through the Binary text form, which reads as the number 0.
    WorkDir dir;
    // The CSV reading puts index 0 among the article codes (type 4, 5 bytes). The copy keeps that
    // set when PutField makes the field an Integer, so SetFieldValue still goes through the binary
    // text.
    const Import::FieldStructure structure = Structure("Codigo,4,5\r\n");
    Import::FieldStructure redeclared = structure;
    redeclared.PutField(0, "Codigo", dfAccess::Integer, 4);
    // The builder is used in its required order: Create, then NewRow, SetFieldValue and EndRow for
    // each row, and Commit last.
    Import::DataFileBuilder builder(redeclared, dir.Path("x.f"));
    builder.Create();
    builder.NewRow();
    builder.SetFieldValue(0, "12345");
    builder.EndRow();
    builder.Commit();
    EXPECT_EQ(ReadRows(dir.Path("x.f")), (std::vector<std::vector<std::string>>{{"0"}}));
}

// Destroying the builder without Commit must remove the temporary file and leave the target's old
// bytes untouched.
TEST(DataFileBuilder, LeavesNothingBehindWithoutCommit) {
    WorkDir dir;
    const Import::FieldStructure structure = Structure("Numero,0,2\r\n");
    WriteFile(dir.Path("x.f"), "old");
    {
        Import::DataFileBuilder builder(structure, dir.Path("x.f"));
        builder.Create();
        EXPECT_EQ(Listing(dir.Work()).size(), 2u);  // the target and the temporary file beside it
        // The temporary file sits in the target's own directory, so Commit's rename stays within
        // one file system.
        EXPECT_EQ(fs::path(builder.TemporaryPath()).parent_path(), dir.Work());
        builder.NewRow();
        builder.SetFieldValue(0, "7");
        builder.EndRow();
    }
    EXPECT_EQ(Listing(dir.Work()), std::vector<std::string>{"x.f"});
    EXPECT_EQ(ReadFile(dir.Path("x.f")), "old");
}

TEST(DataFileBuilder, CommitPutsTheWholeFileInPlaceOfTheTarget) {
    // More rows than the write buffer holds, so the file is written in
    // several pieces before the header's count.
    WorkDir dir;
    const Import::FieldStructure structure = Structure("Numero,0,4\r\nTexto,1,60\r\n");
    WriteFile(dir.Path("x.f"), "old");
    // Each record is 4 + 60 = 64 bytes, and a 512-byte block holds 512 / 64 = 8 of them.
    constexpr unsigned kRows = 40000;  // 8 records a block: 5000 blocks, 2.5 MB
    {
        Import::DataFileBuilder builder(structure, dir.Path("x.f"));
        builder.Create();
        for (unsigned r = 0; r < kRows; ++r) {
            builder.NewRow();
            builder.SetFieldValue(0, std::to_string(r));
            builder.SetFieldValue(1, "fila " + std::to_string(r));
            builder.EndRow();
        }
        builder.Commit();
    }
    EXPECT_EQ(Listing(dir.Work()), std::vector<std::string>{"x.f"});
    // The size is one 512-byte header block plus one block per eight rows: 512 + 5000 * 512 =
    // 2,560,512. 40000 divides by 8 evenly, so no block is partly filled.
    EXPECT_EQ(fs::file_size(dir.Path("x.f")), 512u + kRows / 8 * 512u);
    const auto rows = ReadRows(dir.Path("x.f"));
    ASSERT_EQ(rows.size(), kRows);
    // The sampled rows are the first, the second, the first of the second block (8), one from the
    // middle and the last.
    for (unsigned r : {0u, 1u, 8u, 12345u, kRows - 1})
        EXPECT_EQ(rows[r], (std::vector<std::string>{std::to_string(r), "fila " + std::to_string(r)})) << r;
}

// A Binary field of 3 bytes is given only two hex words, so the conversion fails with status 2 as
// soon as the value is set.
TEST(DataFileBuilder, ReportsAValueThatDoesNotConvertAsFieldAccessDoes) {
    WorkDir dir;
    const Import::FieldStructure structure = Structure("Familias,4,3\r\n");
    Import::DataFileBuilder builder(structure, dir.Path("x.f"));
    builder.Create();
    builder.NewRow();
    try {
        builder.SetFieldValue(0, "FF 0A");
        ADD_FAILURE();
    } catch (const Import::ImportFailure& failure) {
        EXPECT_EQ(failure.status, 2);
        EXPECT_EQ(failure.message, "Error converting field");
    }
}

}  // namespace
