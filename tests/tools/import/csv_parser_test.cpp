// The CSV reading of the import tool: lines, items, quotes, line ends inside
// quotes, and the two errors.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "tools/import/csv_parser.h"
#include "tools/import/import_failure.h"
#include "tools/import/line_reader.h"

namespace {

using Import::CsvParser;
using Import::ImportFailure;
using Import::LineReader;
using Items = std::vector<std::string>;

struct LineCase {
    const char* line;
    Items items;
};

TEST(ParseCSV, SplitsALineIntoItemsByTheThreeStates) {
    const LineCase cases[] = {
        {"", {""}},  // an empty line is one empty item
        {"a", {"a"}},
        {"a,b,c", {"a", "b", "c"}},
        {"a,", {"a", ""}},  // a trailing comma gives a last, empty item
        {",", {"", ""}},
        {" a , b ", {" a ", " b "}},                     // unquoted items keep their blanks
        {"\"a,b\",c", {"a,b", "c"}},                     // quoted commas are text
        {"\"Pan \"\"casero\"\"\"", {"Pan \"casero\""}},  // a doubled quote is one quote
        {"\"\"", {""}},
        {"\"\",\"\"", {"", ""}},
        {"\"\"\"\"", {"\""}},
        {"\" 7\"", {" 7"}},
        {"1,\"Bebidas, fr\xA1"
         "as\",No,1,0.000000",
         {"1",
          "Bebidas, fr\xA1"
          "as",
          "No", "1", "0.000000"}},
        {"a\tb,\r", {"a\tb", "\r"}},  // tabs and a lone CR are ordinary bytes
        {"a\nb", {"a\nb"}},           // a line given whole keeps its LF
        {"\"x\ny\",z", {"x\ny", "z"}},
    };
    for (const LineCase& c : cases) EXPECT_EQ(Import::ParseCSV(c.line, false), c.items) << "line: " << c.line;
}

struct FailureCase {
    const char* line;
    int status;
    const char* message;
};

TEST(ParseCSV, RefusesMisplacedQuotesAndLinesEndingInsideQuotes) {
    const FailureCase cases[] = {
        {"ab\"c\",d", 2, "Error: \"c\",d"},  // a quote after unquoted text
        {" \"a\"", 2, "Error: \"a\""},       // even after a blank
        {"\"a\" ,b", 2, "Error:  ,b"},       // a blank after the closing quote
        {"\"a\"b", 2, "Error: b"},
        {"x,\"a\"\"b\"c,d", 2, "Error: c,d"},
        {"\"abc", 8, "EOF!"},
        {"a,\"b", 8, "EOF!"},
        {"\"a\"\"", 8, "EOF!"},  // the doubled quote leaves the item open
    };
    for (const FailureCase& c : cases) {
        try {
            Import::ParseCSV(c.line, false);
            ADD_FAILURE() << "accepted: " << c.line;
        } catch (const ImportFailure& failure) {
            EXPECT_EQ(failure.status, c.status) << c.line;
            EXPECT_EQ(failure.message, c.message) << c.line;
        }
    }
}

TEST(ParseCSV, ConvertsEveryItemFromAnsiInAnsiMode) {
    // á and í of ISO-8859-1 become the code page 850 bytes A0 and A1.
    EXPECT_EQ(Import::ParseCSV("\xE1,\"\xED,x\"", true), (Items{"\xA0", "\xA1,x"}));
    EXPECT_EQ(Import::ParseCSV("\xE1,\"\xED,x\"", false), (Items{"\xE1", "\xED,x"}));
}

// All records of a text, read as a file is read.
std::vector<Items> Records(const std::string& text, bool fromANSI = false) {
    LineReader lines;
    lines.SetText(text);
    CsvParser parser(fromANSI);
    std::vector<Items> records;
    while (parser.ReadRecord(lines)) records.push_back(parser.Items());
    return records;
}

TEST(CsvRecords, EndLinesAtLfWithAnOptionalCr) {
    EXPECT_EQ(Records(""), std::vector<Items>{});
    EXPECT_EQ(Records("a,b\r\nc,d\r\n"), (std::vector<Items>{{"a", "b"}, {"c", "d"}}));
    EXPECT_EQ(Records("a\nb"), (std::vector<Items>{{"a"}, {"b"}}));  // last line without line end
    EXPECT_EQ(Records("\r\n\r\n"), (std::vector<Items>{{""}, {""}}));
    EXPECT_EQ(Records("a\r\r\n"), (std::vector<Items>{{"a\r"}}));  // only one CR belongs to the line end
}

TEST(CsvRecords, LetQuotedItemsSpanLines) {
    // As the export tool writes a value holding "x\r\ny" and one holding "\n":
    // text mode turns each LF into CR LF, and reading turns CR LF back into LF.
    EXPECT_EQ(Records("1,\"x\r\r\ny\",2\r\n\"\r\n\"\r\n"), (std::vector<Items>{{"1", "x\r\ny", "2"}, {"\n"}}));
    EXPECT_EQ(Records("\"a\r\n\r\n\"\"b\"\"\r\n\",c\r\nd\r\n"), (std::vector<Items>{{"a\n\n\"b\"\n", "c"}, {"d"}}));
}

TEST(CsvRecords, ReportTheOffendingLineOfAMultiLineRecord) {
    try {
        Records("\"a\r\nb\" x,c\r\n");
        ADD_FAILURE();
    } catch (const ImportFailure& failure) {
        EXPECT_EQ(failure.status, 2);
        EXPECT_EQ(failure.message, "Error:  x,c");
    }
    try {
        Records("1,2\r\n\"open\r\nstill open\r\n");
        ADD_FAILURE();
    } catch (const ImportFailure& failure) {
        EXPECT_EQ(failure.status, 8);
        EXPECT_EQ(failure.message, "EOF!");
    }
}

TEST(CsvRecords, KeepTheRecordTextAsRead) {
    LineReader lines;
    lines.SetText("\"a\r\nb\",c\r\n");
    CsvParser parser(false);
    ASSERT_TRUE(parser.ReadRecord(lines));
    EXPECT_EQ(parser.Text(), "\"a\nb\",c");
}

TEST(LineReaderFile, ReadsLinesOfAnyLength) {
    testsupport::TempDir dir;
    const std::string path = dir.file("long.csv");
    // Longer than the reader's first buffer, and a line end right at its edges.
    const std::string longItem(700 * 1024, 'x');
    const std::string shortLine(256 * 1024 - 2, 'y');
    {
        std::ofstream out(path, std::ios::binary);
        out << shortLine << "\r\n" << longItem << ",\"" << longItem << "\"\r\nz";
    }
    LineReader lines;
    ASSERT_TRUE(lines.OpenFile(path));
    CsvParser parser(false);
    ASSERT_TRUE(parser.ReadRecord(lines));
    EXPECT_EQ(parser.Items(), Items{shortLine});
    ASSERT_TRUE(parser.ReadRecord(lines));
    EXPECT_EQ(parser.Items(), (Items{longItem, longItem}));
    ASSERT_TRUE(parser.ReadRecord(lines));
    EXPECT_EQ(parser.Items(), Items{"z"});
    EXPECT_FALSE(parser.ReadRecord(lines));
    EXPECT_FALSE(lines.Failed());
}

// Only POSIX opens a directory as a file (whose reads then fail).
#ifndef _WIN32
TEST(LineReaderFile, TellsAnUnopenableAndAnUnreadableFile) {
    testsupport::TempDir dir;
    LineReader lines;
    EXPECT_FALSE(lines.OpenFile(dir.file("missing.csv")));
    ASSERT_TRUE(lines.OpenFile(dir.path().string()));  // a directory opens, but can't be read
    std::string_view line;
    EXPECT_FALSE(lines.ReadLine(line));
    EXPECT_TRUE(lines.Failed());
}
#endif

}  // namespace
