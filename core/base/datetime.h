// Calendar dates and times of day.
//
// DateTime::Date is a plain value (year, month, day) valid for the years 1997
// to 2096, with eight text formats (Spanish month names), a packed 32-bit form
// whose hexadecimal digits read DDMMYYYY, a day addition with at most one
// month carry, and comparisons. DateTime::Time is a plain value (hour,
// minute, second) with two text formats. No operation checks its fields:
// invalid values are accepted everywhere and only IsInvalid tells; fields out
// of range never make an operation read outside its tables or write past a
// buffer.
//
// Date::Init fills the process-wide date settings (Format,
// UseDaylightSavings) from the preferences once at start-up; it reads them
// through the catalogue, so it is defined with the start-up code above the
// catalogue (core/catalogue/startup.cpp).
//
// Thread-safety: values have no shared state. Format and UseDaylightSavings
// are process-wide and unsynchronised; they are written by Init only.
#pragma once

#include <cstdint>

namespace DateTime {

class Date {
public:
    enum Formats : unsigned {
        YYMMDD = 1,     // "060105"
        YYYYMMDD = 2,   // "20060105"
        MMMDDYYYY = 3,  // "Enero 5, 2006"
        DDMMMYYYY = 4,  // "5 Enero, 2006"
        DDMMYY = 5,     // "05/01/06"
        DDMMYYYY = 6,   // "05/01/2006"
        MMDDYY = 7,     // "01/05/06"
        MMDDYYYY = 8,   // "01/05/2006"
    };

    // Format used when ToASCII is asked for format 0; 0 (none) until Init.
    static Formats Format;
    // The daylight-saving preference; false until Init.
    static bool UseDaylightSavings;
    // Names of the months 1 to 12 (index 0 is January).
    static const char* const MonthNames[12];

    Date() = default;
    Date(unsigned year, unsigned month, unsigned day) : year(year), month(month), day(day) {}
    // Unpacks a value whose eight hexadecimal digits are DDMMYYYY; each part is
    // read as a decimal number that stops at its first non-decimal digit.
    explicit Date(std::uint32_t packed);

    // The packed form: "%02u%02u%04u" of day, month and year read as a
    // hexadecimal number (saturated at 0xFFFFFFFF for oversized fields).
    std::uint32_t GetBinaryRepresentation() const;

    // True outside 1997..2096, for a month outside 1..12, a day of 0 or a day
    // beyond the month's length.
    bool IsInvalid() const;

    // Length of month 1..12 of `year`; 0 for any other month.
    static unsigned GetMonthDays(unsigned year, unsigned month);

    // Adds `days` to the day and carries into the next month at most once;
    // the result may be invalid. A date whose month is outside 1..12 only has
    // its day increased.
    void AddDays(unsigned days);

    // Writes the date in `format` (0: Format) into `buffer`, cut to size - 1
    // characters and terminated. A format outside 1..8 (or 0 before Init), or
    // a size of 0, writes nothing.
    void ToASCII(char* buffer, unsigned size, Formats format) const;

    bool operator<(const Date& other) const { return Compare(*this, other) < 0; }
    bool operator>(const Date& other) const { return Compare(*this, other) > 0; }
    bool operator<=(const Date& other) const { return Compare(*this, other) <= 0; }
    bool operator>=(const Date& other) const { return Compare(*this, other) >= 0; }
    bool operator==(const Date& other) const { return Compare(*this, other) == 0; }

    // Reads the daylight-saving preference (section 1, variable 1, default
    // false) and sets Format to MMMDDYYYY. Defined in
    // core/catalogue/startup.cpp.
    static void Init();

    std::uint32_t year = 0;
    std::uint32_t month = 0;
    std::uint32_t day = 0;

private:
    // Year, then month, then day; each by the difference of the two values as
    // a signed 32-bit number.
    static int Compare(const Date& a, const Date& b);
};

class Time {
public:
    Time() = default;
    Time(unsigned hour, unsigned minute, unsigned second) : hour(hour), minute(minute), second(second) {}

    // True when the minute or the second is 60 or more or the hour above 23.
    bool IsInvalid() const;

    // "%02u%02u%02u" (compact) or "%02u:%02u:%02u", cut to size - 1
    // characters and terminated; a size of 0 writes nothing.
    void ToASCII(char* buffer, unsigned size, bool compact) const;

    bool operator<(const Time& other) const { return Compare(*this, other) < 0; }
    bool operator>(const Time& other) const { return Compare(*this, other) > 0; }
    bool operator==(const Time& other) const { return Compare(*this, other) == 0; }

    std::uint32_t hour = 0;
    std::uint32_t minute = 0;
    std::uint32_t second = 0;

private:
    static int Compare(const Time& a, const Time& b);
};

}  // namespace DateTime
