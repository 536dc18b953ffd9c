/*
 * Calendar dates and clock times. A Date converts to and from a packed form whose hexadecimal
 * digits read as the decimal day, month and year, checks itself against an accepted year range and
 * real month lengths, moves forward by days, and formats into eight layouts. Time checks and
 * formats hours, minutes and seconds. Both Compare functions order field by field, most
 * significant first.
 */
#include "core/base/datetime.h"

#include <cstdio>
#include <cstdlib>

#include "core/base/text_numbers.h"

namespace DateTime {

// Zero is no layout: ToASCII with format 0 while Format is still 0 writes nothing.
Date::Formats Date::Format = static_cast<Date::Formats>(0);
bool Date::UseDaylightSavings = false;

const char* const Date::MonthNames[12] = {
    "Enero", "Febrero", "Marzo",      "Abril",   "Mayo",      "Junio",
    "Julio", "Agosto",  "Septiembre", "Octubre", "Noviembre", "Diciembre",
};

namespace {

// Month lengths of common years (row 0) and leap years (row 1).
constexpr unsigned MonthDays[2][12] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

// Gregorian rule: 2000 is a leap year, 1900 is not.
bool IsLeapYear(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

bool IsMonth(unsigned month) { return month >= 1 && month <= 12; }

// The month's name, or an empty text for a month outside 1..12.
const char* MonthName(unsigned month) { return IsMonth(month) ? Date::MonthNames[month - 1] : ""; }

// The decimal number at the start of `text`, up to `count` characters, stopping
// at the first character that is not a decimal digit.
std::uint32_t DecimalPrefix(const char* text, unsigned count) {
    std::uint32_t value = 0;
    for (unsigned i = 0; i < count && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
    }
    return value;
}

// Unsigned subtraction read as signed: years 1999 and 2001 give -2 rather than a huge unsigned
// value.
int SignedDifference(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b); }

}  // namespace

// Each hexadecimal digit of `packed` is taken as a decimal digit. For example, 0x25121999 prints
// as 25121999 and gives day 25, month 12, year 1999; a digit A to F ends its field early.
Date::Date(std::uint32_t packed) {
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(packed));
    day = DecimalPrefix(digits, 2);
    month = DecimalPrefix(digits + 2, 2);
    year = DecimalPrefix(digits + 4, 4);
}

std::uint32_t Date::GetBinaryRepresentation() const {
    // Wide enough for three 10-digit fields: oversized fields never overrun.
    char text[32];
    // The reverse of the constructor: day 25, month 12, year 1999 prints 25121999 and is read back
    // as 0x25121999.
    std::snprintf(text, sizeof text, "%02u%02u%04u", static_cast<unsigned>(day), static_cast<unsigned>(month),
                  static_cast<unsigned>(year));
    return TextNumbers::ReadHex(text);  // saturates at 0xFFFFFFFF
}

bool Date::IsInvalid() const {
    // Only years 1997 to 2096 pass. The day is checked against the real month length, so 29
    // February passes in 2000 but not in 2001.
    if (year < 1997 || year > 2096) return true;
    if (!IsMonth(month)) return true;
    return day == 0 || day > GetMonthDays(year, month);
}

unsigned Date::GetMonthDays(unsigned year, unsigned month) {
    if (!IsMonth(month)) return 0;
    return MonthDays[IsLeapYear(year) ? 1 : 0][month - 1];
}

// Carries into the next month at most once. For example, 30 January plus 5 gives day 35, over 31,
// so 4 February; December rolls into January of the next year. With a month outside 1..12 the day
// grows with no carry.
void Date::AddDays(unsigned days) {
    day += days;
    if (!IsMonth(month)) return;
    const unsigned length = GetMonthDays(year, month);
    if (day > length) {
        day -= length;
        if (month == 12) {
            month = 1;
            ++year;
        } else {
            ++month;
        }
    }
}

void Date::ToASCII(char* buffer, unsigned size, Formats format) const {
    if (format == 0) format = Format;
    // Format 0 falls back to the shared Format. A format still outside the eight layouts, a null
    // buffer or a zero size leaves the buffer untouched.
    if (format < YYMMDD || format > MMDDYYYY || buffer == nullptr || size == 0) return;
    const unsigned y = year, m = month, d = day;
    switch (format) {
        case YYMMDD: std::snprintf(buffer, size, "%02u%02u%02u", y % 100, m, d); break;
        case YYYYMMDD: std::snprintf(buffer, size, "%04u%02u%02u", y, m, d); break;
        case MMMDDYYYY: std::snprintf(buffer, size, "%s %u, %04u", MonthName(m), d, y); break;
        case DDMMMYYYY: std::snprintf(buffer, size, "%u %s, %04u", d, MonthName(m), y); break;
        case DDMMYY: std::snprintf(buffer, size, "%02u/%02u/%02u", d, m, y % 100); break;
        case DDMMYYYY: std::snprintf(buffer, size, "%02u/%02u/%04u", d, m, y); break;
        case MMDDYY: std::snprintf(buffer, size, "%02u/%02u/%02u", m, d, y % 100); break;
        case MMDDYYYY: std::snprintf(buffer, size, "%02u/%02u/%04u", m, d, y); break;
    }
}

// Zero when equal; otherwise the result is the difference of the first field that differs, taken
// in the order year, month, day.
int Date::Compare(const Date& a, const Date& b) {
    if (int diff = SignedDifference(a.year, b.year)) return diff;
    if (int diff = SignedDifference(a.month, b.month)) return diff;
    return SignedDifference(a.day, b.day);
}

bool Time::IsInvalid() const { return minute >= 60 || second >= 60 || hour > 23; }

void Time::ToASCII(char* buffer, unsigned size, bool compact) const {
    if (buffer == nullptr || size == 0) return;
    std::snprintf(buffer, size, compact ? "%02u%02u%02u" : "%02u:%02u:%02u", static_cast<unsigned>(hour),
                  static_cast<unsigned>(minute), static_cast<unsigned>(second));
}

int Time::Compare(const Time& a, const Time& b) {
    if (int diff = SignedDifference(a.hour, b.hour)) return diff;
    if (int diff = SignedDifference(a.minute, b.minute)) return diff;
    return SignedDifference(a.second, b.second);
}

}  // namespace DateTime
