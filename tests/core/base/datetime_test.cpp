/*
 * Checks the Date and Time value types: month lengths and validity, the packed 32-bit form whose
 * hex digits read as day, month and year, day arithmetic, ordering and text output. The two Text
 * helpers turn ToASCII output into std::string so each test compares whole results. The Date
 * helper first fills its buffer with '#', so a byte that ToASCII failed to write or terminate
 * would show up in the result. Tests on the DateSettings fixture exercise format 0, which defers
 * to the process-wide Date::Format; the other tests pass explicit formats.
 */
#include "core/base/datetime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/date_settings.h"

using DateTime::Date;
using DateTime::Time;

namespace {

// The buffer is filled with '#' and ended only at its last byte, so when a size below 64 is passed
// the result shows whether ToASCII writes its own terminator within size bytes; size defaults to
// the whole buffer.
std::string Text(const Date& date, Date::Formats format, unsigned size = 64) {
    char buffer[64];
    std::memset(buffer, '#', sizeof buffer);
    buffer[sizeof buffer - 1] = '\0';
    date.ToASCII(buffer, size, format);
    return buffer;
}

// Starts as "untouched", so a call that wrote nothing would return that text rather than garbage.
std::string Text(const Time& time, bool compact) {
    char buffer[32] = "untouched";
    time.ToASCII(buffer, sizeof buffer, compact);
    return buffer;
}

using testsupport::DateSettings;

}  // namespace

// Leap years are those divisible by 4, except centuries not divisible by 400: 2000 gets a 29-day
// February, while 1900 and 2100 do not.
TEST(DateTest, MonthLengthsFollowTheGregorianLeapRule) {
    EXPECT_EQ(Date::GetMonthDays(2000, 2), 29u);
    EXPECT_EQ(Date::GetMonthDays(2004, 2), 29u);
    EXPECT_EQ(Date::GetMonthDays(1900, 2), 28u);
    EXPECT_EQ(Date::GetMonthDays(2005, 2), 28u);
    EXPECT_EQ(Date::GetMonthDays(2100, 2), 28u);
    EXPECT_EQ(Date::GetMonthDays(2005, 1), 31u);
    EXPECT_EQ(Date::GetMonthDays(2005, 4), 30u);
    EXPECT_EQ(Date::GetMonthDays(2005, 12), 31u);
}

// Months 0, 13 and the largest unsigned value give 0 days instead of reading outside the month
// table.
TEST(DateTest, MonthOutsideTheTableHasNoDays) {
    EXPECT_EQ(Date::GetMonthDays(2005, 0), 0u);
    EXPECT_EQ(Date::GetMonthDays(2005, 13), 0u);
    EXPECT_EQ(Date::GetMonthDays(2005, 0xFFFFFFFFu), 0u);
}

// The accepted range runs from 1997-01-01 to 2096-12-31; one day either side is invalid. So are
// month 0 or 13, day 0, and a day past the month's length (April 31, or February 29 of 2005).
TEST(DateTest, ValidityCoversYearsMonthsAndDays) {
    struct Case {
        unsigned year, month, day;
        bool invalid;
    } cases[] = {
        {2004, 2, 29, false}, {2005, 2, 29, true},   {1996, 12, 31, true}, {2097, 1, 1, true},
        {1997, 1, 1, false},  {2096, 12, 31, false}, {2006, 0, 5, true},   {2006, 13, 5, true},
        {2006, 1, 0, true},   {2006, 4, 31, true},   {2006, 4, 30, false}, {0, 0, 0, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Date(c.year, c.month, c.day).IsInvalid(), c.invalid) << c.year << "-" << c.month << "-" << c.day;
    }
}

// Each byte of the packed value holds two decimal digits: 0x13122026 gives day 13, month 12 and
// year 2026, and the decimal check pins the same bit pattern. Packing reverses this, so 2006-01-05
// becomes 0x05012006.
TEST(DateTest, PackedFormReadsDayMonthYearAsHexDigits) {
    const Date date(0x13122026u);
    EXPECT_EQ(date.day, 13u);
    EXPECT_EQ(date.month, 12u);
    EXPECT_EQ(date.year, 2026u);
    EXPECT_EQ(date.GetBinaryRepresentation(), 0x13122026u);
    EXPECT_EQ(date.GetBinaryRepresentation(), 319954982u);

    EXPECT_EQ(Date(2006, 1, 5).GetBinaryRepresentation(), 0x05012006u);

    const Date zero(0u);
    EXPECT_EQ(zero.year, 0u);
    EXPECT_EQ(zero.month, 0u);
    EXPECT_EQ(zero.day, 0u);
}

// Reading a field stops at its first hex digit above 9: 0x1A gives day 1 and 0x202B gives year
// 202. All-F digits therefore give 0 in every field.
TEST(DateTest, UnpackingStopsEachPartAtItsFirstNonDecimalDigit) {
    const Date date(0x1A12202Bu);
    EXPECT_EQ(date.day, 1u);
    EXPECT_EQ(date.month, 12u);
    EXPECT_EQ(date.year, 202u);
    const Date letters(0xFFFFFFFFu);
    EXPECT_EQ(letters.day, 0u);
    EXPECT_EQ(letters.month, 0u);
    EXPECT_EQ(letters.year, 0u);
}

// Packing saturates to all-F digits once the significant digits pass eight; in "050120060" the
// leading zero of the day takes no room.
TEST(DateTest, PackingOversizedFieldsSaturatesInsteadOfOverrunning) {
    EXPECT_EQ(Date(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu).GetBinaryRepresentation(), 0xFFFFFFFFu);
    EXPECT_EQ(Date(2006, 1, 123).GetBinaryRepresentation(), 0xFFFFFFFFu);  // "123012006"
    EXPECT_EQ(Date(20060, 1, 5).GetBinaryRepresentation(), 0x050120060u);  // nine digits still fit
}

// AddDays crosses at most one month boundary. Dec 31 plus 1 carries into the next year, and Feb 28
// 2004 plus 1 stays in the leap February. Jan 31 plus 40 stops at Feb 40, an invalid date, instead
// of reaching March.
TEST(DateTest, AddDaysCarriesAtMostOneMonth) {
    Date a(2006, 1, 31);
    a.AddDays(1);
    EXPECT_TRUE(a == Date(2006, 2, 1));

    Date b(2006, 12, 31);
    b.AddDays(1);
    EXPECT_TRUE(b == Date(2007, 1, 1));

    Date c(2006, 1, 31);
    c.AddDays(40);
    EXPECT_TRUE(c == Date(2006, 2, 40));
    EXPECT_TRUE(c.IsInvalid());

    Date d(2004, 2, 28);
    d.AddDays(1);
    EXPECT_TRUE(d == Date(2004, 2, 29));
}

// With month 13 there is no month length to compare against, so the day simply grows from 30 to
// 35.
TEST(DateTest, AddDaysOnAnInvalidMonthOnlyMovesTheDay) {
    Date date(2006, 13, 30);
    date.AddDays(5);
    EXPECT_TRUE(date == Date(2006, 13, 35));
}

// Fields compare as year, then month, then day, so Dec 31 2005 sorts before Jan 1 2006 although
// its month and day are larger. Equal dates satisfy <= and >= but neither strict operator.
TEST(DateTest, ComparisonIsYearThenMonthThenDay) {
    const Date jan31(2006, 1, 31), feb1(2006, 2, 1);
    EXPECT_TRUE(feb1 > jan31);
    EXPECT_TRUE(jan31 < feb1);
    EXPECT_TRUE(jan31 <= feb1);
    EXPECT_TRUE(feb1 >= jan31);
    EXPECT_FALSE(feb1 < jan31);
    EXPECT_TRUE(Date(2005, 12, 31) < Date(2006, 1, 1));
    const Date same(2006, 1, 31);
    EXPECT_TRUE(same == jan31);
    EXPECT_FALSE(same < jan31);
    EXPECT_FALSE(jan31 < same);
    EXPECT_TRUE(same <= jan31);
    EXPECT_TRUE(same >= jan31);
}

// Month-name formats print the day without a leading zero. Numeric formats pad day and month to
// two digits, and the YY forms keep only the last two year digits.
TEST(DateTest, EveryFormatOfTheFifthOfJanuary2006) {
    const Date date(2006, 1, 5);
    struct Case {
        Date::Formats format;
        const char* text;
    } cases[] = {
        {Date::YYMMDD, "060105"},           {Date::YYYYMMDD, "20060105"},   {Date::MMMDDYYYY, "Enero 5, 2006"},
        {Date::DDMMMYYYY, "5 Enero, 2006"}, {Date::DDMMYY, "05/01/06"},     {Date::DDMMYYYY, "05/01/2006"},
        {Date::MMDDYY, "01/05/06"},         {Date::MMDDYYYY, "01/05/2006"},
    };
    for (const Case& c : cases) EXPECT_EQ(Text(date, c.format), c.text) << "format " << c.format;
    EXPECT_EQ(Text(Date(2026, 12, 13), Date::MMMDDYYYY), "Diciembre 13, 2026");
}

// ToASCII writes at most size-1 characters plus a terminator: size 5 keeps "05/0", and size 1
// leaves an empty string.
TEST(DateTest, TextIsCutToTheBuffer) {
    EXPECT_EQ(Text(Date(2006, 1, 5), Date::DDMMYYYY, 5), "05/0");
    EXPECT_EQ(Text(Date(2006, 1, 5), Date::MMMDDYYYY, 1), "");
}

// Format value 9 is outside the known set, and size 0 leaves no room, so in both calls the buffer
// keeps "keep".
TEST(DateTest, UnknownFormatOrEmptyBufferWritesNothing) {
    char buffer[8] = "keep";
    Date(2006, 1, 5).ToASCII(buffer, sizeof buffer, static_cast<Date::Formats>(9));
    EXPECT_STREQ(buffer, "keep");
    Date(2006, 1, 5).ToASCII(buffer, 0, Date::DDMMYYYY);
    EXPECT_STREQ(buffer, "keep");
}

TEST(DateTest, OutOfRangeFieldsStayInsideTablesAndBuffer) {
    // Month names for months outside 1..12 are empty; every field at its widest
    // still fits the given size.
    EXPECT_EQ(Text(Date(2006, 13, 5), Date::MMMDDYYYY), " 5, 2006");
    EXPECT_EQ(Text(Date(2006, 0, 5), Date::DDMMMYYYY), "5 , 2006");
    // All three fields are the largest unsigned value. For each format from 1 to 8, ToASCII with
    // size 10 must stop at 9 characters and leave bytes 10 and 11 as '#'.
    const Date huge(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
    for (unsigned f = 1; f <= 8; ++f) {
        char buffer[12];
        std::memset(buffer, '#', sizeof buffer);
        huge.ToASCII(buffer, 10, static_cast<Date::Formats>(f));
        EXPECT_EQ(std::strlen(buffer), 9u) << "format " << f;
        EXPECT_EQ(buffer[10], '#');
        EXPECT_EQ(buffer[11], '#');
    }
}

// Format 0 defers to Date::Format; in this fixture, before any settings are read, it writes
// nothing.
TEST_F(DateSettings, FormatZeroWritesNothingBeforeSettingsAreRead) {
    char buffer[16] = "keep";
    Date(2006, 1, 5).ToASCII(buffer, sizeof buffer, static_cast<Date::Formats>(0));
    EXPECT_STREQ(buffer, "keep");
}

// Once Date::Format is set, format 0 renders as that format, here DDMMYYYY.
TEST_F(DateSettings, FormatZeroFollowsTheProcessFormat) {
    Date::Format = Date::DDMMYYYY;
    EXPECT_EQ(Text(Date(2006, 1, 5), static_cast<Date::Formats>(0)), "05/01/2006");
}

// Hours stop at 23, and minutes and seconds at 59; each one past its limit makes the time invalid.
TEST(TimeTest, Validity) {
    EXPECT_FALSE(Time(23, 59, 59).IsInvalid());
    EXPECT_FALSE(Time(0, 0, 0).IsInvalid());
    EXPECT_TRUE(Time(24, 0, 0).IsInvalid());
    EXPECT_TRUE(Time(12, 60, 0).IsInvalid());
    EXPECT_TRUE(Time(12, 0, 60).IsInvalid());
}

// compact drops the colons. A 4-byte buffer holds three characters plus the terminator, so
// "07:05:09" is cut to "07:".
TEST(TimeTest, TextForms) {
    EXPECT_EQ(Text(Time(7, 5, 9), true), "070509");
    EXPECT_EQ(Text(Time(7, 5, 9), false), "07:05:09");
    char small[4];
    Time(7, 5, 9).ToASCII(small, sizeof small, false);
    EXPECT_STREQ(small, "07:");
}

// Fields compare as hour, then minute, then second; an equal time is neither less nor greater.
TEST(TimeTest, ComparisonIsHourThenMinuteThenSecond) {
    EXPECT_TRUE(Time(7, 5, 9) < Time(7, 6, 0));
    EXPECT_TRUE(Time(8, 0, 0) > Time(7, 59, 59));
    EXPECT_TRUE(Time(7, 5, 9) == Time(7, 5, 9));
    EXPECT_FALSE(Time(7, 5, 9) < Time(7, 5, 9));
    EXPECT_FALSE(Time(7, 5, 9) > Time(7, 5, 9));
}
