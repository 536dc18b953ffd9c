// What the export and import tools share about the interchange files.
#include <gtest/gtest.h>

#include "interchange/import_export.h"

namespace {

struct QuoteCase {
    std::string text;
    std::string written;
};

// Quoting applies when the value is empty, starts or ends with a blank, or holds a comma, a double
// quote, CR or LF; inner quotes are doubled, as in "\"" becoming four quotes. Tabs inside a value,
// and bytes above 127 such as A1, do not call for quotes.
TEST(CsvQuoting, QuotesOnlyWhatTheRuleAsksFor) {
    const QuoteCase cases[] = {
        {"", "\"\""},
        {" 7", "\" 7\""},
        {"7 ", "\"7 \""},
        {"   ", "\"   \""},
        {"a,b", "\"a,b\""},
        {"Pan \"casero\"", "\"Pan \"\"casero\"\"\""},
        {"\"", "\"\"\"\""},
        {"Pan casero", "Pan casero"},
        {"tab\t", "tab\t"},
        {"\ttab", "\ttab"},
        {"12345", "12345"},
        {"-1.500000", "-1.500000"},
        {"FF 0A 01", "FF 0A 01"},
        {"A&B", "A&B"},
        {"fr\xA1"
         "as",
         "fr\xA1"
         "as"},
        // A value never splits a row: CR and LF call for quotes.
        {"line\nbreak", "\"line\nbreak\""},
        {"cr\rhere", "\"cr\rhere\""},
        {"\n", "\"\n\""},
    };
    // The three entry points are checked against one another: Quote, AppendQuoted onto the text
    // "x" (the prefix must stay), and NeedsQuotes, which must be true exactly when quoting changed
    // the text.
    for (const auto& c : cases) {
        EXPECT_EQ(ImportExport::Quote(c.text), c.written) << "text: " << c.text;
        std::string appended = "x";
        ImportExport::AppendQuoted(appended, c.text);
        EXPECT_EQ(appended, "x" + c.written);
        EXPECT_EQ(ImportExport::NeedsQuotes(c.text), c.written != c.text);
    }
}

// Each byte other than an ASCII letter, digit, '.', '_' or '-' becomes '_', and then a name that
// does not start with a letter or '_' gets a '_' in front. So " x" gives "_x" (its blank is
// already the '_'), "1er" gives "_1er", and an empty name gives "?".
TEST(ElementNames, SanitisesToAsciiNameCharacters) {
    const std::pair<std::string, std::string> cases[] = {
        {"Precio 1", "Precio_1"},
        {"1er", "_1er"},
        {".x", "_.x"},
        {"-x", "_-x"},
        {"A\xA4o", "A_o"},
        {"IVA_FacturaA", "IVA_FacturaA"},
        {"_x", "_x"},
        {" x", "_x"},
        {"\xA4", "_"},
        {"a b", "a_b"},
        {"a_b", "a_b"},
        {"a.b-c9", "a.b-c9"},
        {"<&>", "___"},
        {"", "?"},
    };
    for (const auto& [name, element] : cases) EXPECT_EQ(ImportExport::ElementName(name), element) << name;
}

// All 256 byte values are tried, so bytes above 127, which are negative as a signed char, must
// count neither as letters nor as tag characters.
TEST(ElementNames, LettersAreAsciiOnly) {
    for (int c = 0; c < 256; ++c) {
        const char ch = static_cast<char>(c);
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool tagChar = letter || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        EXPECT_EQ(ImportExport::IsLetter(ch), letter) << c;
        EXPECT_EQ(ImportExport::IsValidTagChar(ch), tagChar) << c;
    }
}

// Only type 4 (Binary in the structure files' numbering) with exactly 5 bytes holds an article
// code; any other size or type does not.
TEST(PluFields, AreBinaryFieldsOfFiveBytes) {
    EXPECT_TRUE(ImportExport::IsPLUField(4, 5));
    EXPECT_FALSE(ImportExport::IsPLUField(4, 4));
    EXPECT_FALSE(ImportExport::IsPLUField(4, 6));
    EXPECT_FALSE(ImportExport::IsPLUField(0, 5));
    EXPECT_FALSE(ImportExport::IsPLUField(1, 5));
}

// The five hexadecimal words make a 40-bit number, most significant first: "01 00 00 00 00" is
// 2^32, and "0x30 0 0 0 0" is 0x30 times 2^32, 206158430208. Any count of words other than five
// gives "0".
TEST(PluFields, DecimalFromBinaryText) {
    const std::pair<std::string, std::string> cases[] = {
        {"00 00 00 30 39", "12345"},
        {"00 00 00 00 00", "0"},
        {"FF FF FF FF FF", "1099511627775"},
        {"01 00 00 00 00", "4294967296"},
        {"00 00 00 00 01", "1"},
        {"ff 00 00 00 0a", "1095216660490"},
        // Any blanks between the words; each word keeps its low 8 bits.
        {"  00\t00 00  30 39 ", "12345"},
        {"1FF 0 0 0 0", "1095216660480"},
        {"0x30 0 0 0 0", "206158430208"},
        {"zz 0 0 0 1", "1"},
        {"-1 0 0 0 0", "1095216660480"},
        // strtoul of a 32-bit unsigned long: beyond 8 digits it saturates.
        {"12345678 0 0 0 0", "515396075520"},
        {"123456789 0 0 0 0", "1095216660480"},
        {"-123456789 0 0 0 0", "1095216660480"},
        // Not five words.
        {"", "0"},
        {"00 30 39", "0"},
        {"00 00 00 00 30 39", "0"},
    };
    for (const auto& [text, number] : cases) EXPECT_EQ(ImportExport::GetPLUNumber(text), number) << text;
}

// Each LF gets a CR in front even when one is already there, so "\r\n" becomes "\r\r\n"; a lone CR
// is left alone.
TEST(TextMode, EveryLineFeedBecomesCrLf) {
    std::string out;
    ImportExport::AppendTextMode(out, "a\nb\n");
    EXPECT_EQ(out, "a\r\nb\r\n");
    out.clear();
    ImportExport::AppendTextMode(out, "\r\n\n\rx");
    EXPECT_EQ(out, "\r\r\n\r\n\rx");
    out.clear();
    ImportExport::AppendTextMode(out, "");
    EXPECT_EQ(out, "");
}

}  // namespace
