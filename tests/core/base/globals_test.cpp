// Ticket header helpers, accent folding and the system-wide constants.
#include "core/base/globals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Centring pads "ABC" with 21 blanks, placing it in the middle of 45 columns (21 + 3 + 21).
// CheckAttributes then strips the blanks, reports the line as centred and clears doubleWidth.
TEST(HeaderHelpers, CentredLineRoundTrips) {
    char line[64] = "ABC";
    HeaderHelpers::GetFormattedLine(line, false, true);
    EXPECT_EQ(std::string(line), std::string(21, ' ') + "ABC");
    bool doubleWidth = true, centred = false;
    HeaderHelpers::CheckAttributes(line, doubleWidth, centred);
    EXPECT_STREQ(line, "ABC");
    EXPECT_FALSE(doubleWidth);
    EXPECT_TRUE(centred);
}

// Double width puts the Global::DOUBLE_WIDTH byte in front and cuts the text to 22 characters. A
// 22-character text gets no padding even with centred set, yet CheckAttributes still reports it as
// centred and removes the mark.
TEST(HeaderHelpers, DoubleWidthLineIsMarkedAndCut) {
    const std::string thirty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
    char line[64];
    std::strcpy(line, thirty.c_str());
    HeaderHelpers::GetFormattedLine(line, true, false);
    EXPECT_EQ(std::string(line), "\xF4" + thirty.substr(0, 22));

    std::strcpy(line, thirty.c_str());
    HeaderHelpers::GetFormattedLine(line, true, true);
    EXPECT_EQ(std::string(line), "\xF4" + thirty.substr(0, 22));

    bool doubleWidth = false, centred = false;
    HeaderHelpers::CheckAttributes(line, doubleWidth, centred);
    EXPECT_TRUE(doubleWidth);
    EXPECT_TRUE(centred);
    EXPECT_EQ(std::string(line), thirty.substr(0, 22));
}

// A short double-width line is centred in 22 columns, so "AB" gets (22 - 2) / 2 = 10 blanks after
// the mark.
TEST(HeaderHelpers, DoubleWidthShortLineIsCentredInHalfTheWidth) {
    char line[64] = "AB";
    HeaderHelpers::GetFormattedLine(line, true, true);
    EXPECT_EQ(std::string(line), "\xF4" + std::string(10, ' ') + "AB");
    bool doubleWidth = false, centred = false;
    HeaderHelpers::CheckAttributes(line, doubleWidth, centred);
    EXPECT_TRUE(doubleWidth);
    EXPECT_TRUE(centred);
    EXPECT_STREQ(line, "AB");
}

// Two leading blanks before "X" are not read as centring: both flags come back false and the text
// is kept. With neither flag set, GetFormattedLine leaves the line as it is.
TEST(HeaderHelpers, LeftAlignedLineKeepsItsBlanks) {
    char line[64] = "  X";
    bool doubleWidth = true, centred = true;
    HeaderHelpers::CheckAttributes(line, doubleWidth, centred);
    EXPECT_FALSE(doubleWidth);
    EXPECT_FALSE(centred);
    EXPECT_STREQ(line, "  X");

    char plain[64] = "plain";
    HeaderHelpers::GetFormattedLine(plain, false, false);
    EXPECT_STREQ(plain, "plain");
}

// A 50-character text leaves no room for blanks, so centring only cuts it to the 45-column width.
TEST(HeaderHelpers, TextTooLongToCentreIsCutWithoutPad) {
    const std::string fifty(50, 'x');
    char line[64];
    std::strcpy(line, fifty.c_str());
    HeaderHelpers::GetFormattedLine(line, false, true);
    EXPECT_EQ(std::string(line), std::string(45, 'x'));
}

// Each byte in NeutralChar's table maps to the plain character in the case's second column. The
// lower flag also lowers ASCII letters, and 0xA5 to 0xA4 is the only non-ASCII change here that
// depends on it. Bytes outside the table, such as 0xB5 and 0x90, pass through, as does 0.
TEST(NeutralChar, FoldsTheTableAndLowersAsciiOnly) {
    struct Case {
        unsigned char in;
        unsigned char plain, lower;
    } cases[] = {
        {0xA0, 'a', 'a'}, {0x82, 'e', 'e'}, {0xA1, 'i', 'i'},   {0xA2, 'o', 'o'},   {0xA3, 'u', 'u'},
        {0x81, 'u', 'u'}, {0x9A, 'U', 'u'}, {0xA4, 0xA4, 0xA4}, {0xA5, 0xA5, 0xA4}, {'Q', 'Q', 'q'},
        {'q', 'q', 'q'},  {'1', '1', '1'},  {0xB5, 0xB5, 0xB5}, {0x90, 0x90, 0x90}, {0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.in));
        EXPECT_EQ(static_cast<unsigned char>(Conversions::NeutralChar(static_cast<char>(c.in), false)), c.plain);
        EXPECT_EQ(static_cast<unsigned char>(Conversions::NeutralChar(static_cast<char>(c.in), true)), c.lower);
    }
}

// The static_asserts fail the build if a constant changes; only the 41-byte size of
// DescripcionAnulacion is checked at run time.
TEST(GlobalConstants, HaveTheirFixedValues) {
    static_assert(Global::INVALID_VALUE == -1);
    static_assert(Global::MASTER_PROGRAM_PASSWORD == 6280315);
    static_assert(Global::MAINTENANCE_PASSWORD == 27183902);
    static_assert(Global::WEIGHABLE_BARCODE_SIZE == 12 && Global::WEIGHABLE_DIGITS == 5);
    static_assert(Global::HEADER_LINES == 7 && Global::TRAILER_LINES == 3 && Global::FANTASY_NAME_LINES == 2);
    static_assert(static_cast<unsigned char>(Global::DOUBLE_WIDTH) == 0xF4);
    static_assert(Global::DELETE_LINE == 0x7F);
    static_assert(Program::MAX_TEXTBUFFER_SIZE == 20 && System::MAX_THREADS == 30);
    static_assert(ErrorHandling::MAX_CONTEXT == 128);
    static_assert(Numerics::PRECISION_MONTO == 100 && Numerics::PRECISION_CANTIDAD == 1000);
    EXPECT_EQ(sizeof Global::DescripcionAnulacion, 41u);
}

}  // namespace
