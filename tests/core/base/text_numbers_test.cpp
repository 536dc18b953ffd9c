// The number readers shared by settings, preferences, field access and the
// interchange files.
#include "core/base/text_numbers.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(TextNumbers, ReadIntReadsAsAtoiAndSaturates) {
    struct Case {
        std::string text;
        int value;
    };
    const Case cases[] = {
        {"0", 0},
        {"  12x", 12},
        {"\t\n\v\f\r 5", 5},
        {"-7", -7},
        {"+8", 8},
        {"x8", 0},
        {"", 0},
        {"-", 0},
        {"+-3", 0},
        {"0x1F", 0},
        {"1 2", 1},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-2147483649", INT_MIN},
        {"99999999999999999999999999", INT_MAX},
        {"-99999999999999999999999999", INT_MIN},
        {std::string("12\0"
                     "3",
                     4),
         12},
    };
    for (const Case& c : cases) EXPECT_EQ(TextNumbers::ReadInt(c.text), c.value) << '"' << c.text << '"';
}

// What ReadInt reads its number from, as written: the sign and the digits.
TEST(TextNumbers, IntegerTextIsWhatReadIntReads) {
    const struct {
        const char* text;
        const char* number;
    } cases[] = {
        {"-2", "-2"}, {"  -2x", "-2"}, {"\t\n+8 9", "+8"}, {"4294967298", "4294967298"},
        {"x8", ""},   {"", ""},        {"  -", "-"},       {"+-3", "+"},
    };
    for (const auto& c : cases) EXPECT_EQ(TextNumbers::IntegerText(c.text), c.number) << '"' << c.text << '"';
}

TEST(TextNumbers, ReadDigitsTakesOnlyAWholeNumber) {
    struct Case {
        std::string text;
        bool read;
        std::uint64_t value;  // when read
    };
    const Case cases[] = {
        {"0", true, 0},
        {"7", true, 7},
        {"0032", true, 32},
        {"4294967296", true, 4294967296u},
        {"18446744073709551615", true, UINT64_MAX},
        {"18446744073709551616", false, 0},  // beyond 64 bits
        {"", false, 0},
        {" 5", false, 0},
        {"5 ", false, 0},
        {"+5", false, 0},
        {"-5", false, 0},
        {"-0", false, 0},
        {"10ms", false, 0},
        {"x", false, 0},
        {"1,2", false, 0},
        {"0x10", false, 0},
        {std::string("12\0", 3), false, 0},
    };
    for (const Case& c : cases) {
        std::uint64_t value = 12345;
        EXPECT_EQ(TextNumbers::ReadDigits(c.text, value), c.read) << '"' << c.text << '"';
        EXPECT_EQ(value, c.read ? c.value : 12345u) << '"' << c.text << '"';
    }
}

TEST(TextNumbers, ReadHexReadsAsA32BitStrtoul) {
    struct Case {
        std::string text;
        std::uint32_t value;
    };
    const Case cases[] = {
        {"0", 0},
        {"ff", 0xFF},
        {"FF", 0xFF},
        {"  3a", 0x3A},
        {"0x10", 0x10},
        {"0X10", 0x10},
        {"0x", 0},  // no digit after the prefix: the 0 alone is read
        {"0xg", 0},
        {"g1", 0},
        {"", 0},
        {"1g", 1},
        {"+A", 0xA},
        {"-1", 0xFFFFFFFF},  // negated modulo 2^32
        {"-0x10", 0xFFFFFFF0},
        {"FFFFFFFF", 0xFFFFFFFF},
        {"100000000", 0xFFFFFFFF},  // beyond 32 bits saturates
        {"-100000000", 0xFFFFFFFF},
        {"000000000000000000012", 0x12},
    };
    for (const Case& c : cases) EXPECT_EQ(TextNumbers::ReadHex(c.text), c.value) << '"' << c.text << '"';
}

// The double conversions give what the C library gives in the C locale (the
// process locale of this test): strtod for reading, "%f" for writing. Bits
// are compared, so a sign of zero or a last-bit rounding difference shows.
TEST(TextNumbers, ReadDoubleReadsAsStrtod) {
    const std::string cases[] = {
        "0",
        "-0",
        "+0",
        "0.0",
        "-0.000000",
        "12.5",
        "  12.5x",
        "\t\n\v\f\r -3.25",
        "1.",
        ".5",
        "-.5",
        ".",
        "-.",
        "+-1",
        "-",
        "",
        "x1",
        "1e5",
        "1E5",
        "1e",
        "1e+",
        "2.5e-3",
        "-7.25E+2",
        "1,5",
        "1 5",
        "0.1",
        "0.123456789012345678901234567890",
        "9007199254740993",
        "123456789012345678901234567890",
        "2.2250738585072011e-308",  // below DBL_MIN: a subnormal from strtod
        "4.9406564584124654e-324",
        "2e-324",
        "1e-400",
        "-1e-400",  // the smallest and beyond: 0
        "1.7976931348623157e308",
        "1.7976931348623159e308",
        "1e309",
        "-1e309",  // DBL_MAX, then inf
        "0x10",
        "-0x1p3",
        "0x",
        "0xg",
        "inf",
        "-INF",
        "infinity",
        "nan",
        "-nan",
        "nan(123)",
        "NaNx",
        "0.5000000000000000000000000000000000000000000000000000001",
        "1099511627775.000000",
        "7790000000001",
        "2.001000",
        std::string("12\0"
                    "3",
                    4),
    };
    for (const std::string& text : cases) {
        const double expected = std::strtod(text.c_str(), nullptr);
        const double got = TextNumbers::ReadDouble(text);
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(got)) << '"' << text << '"';
            EXPECT_EQ(std::signbit(got), std::signbit(expected)) << '"' << text << '"';
        } else {
            EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0)
                << '"' << text << "\" gives " << got << " for " << expected;
        }
    }
}

TEST(TextNumbers, FormatFixedWritesAsPrintfF) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double cases[] = {
        0.0,
        -0.0,
        1.0,
        -1.0,
        12.5,
        0.1,
        2.001,
        -7.25e2,
        1e-7,
        4e-7,
        5e-7,
        6e-7,
        -5e-7,
        0.0000005000000001,
        0.1234565,
        0.1234575,
        2.5e-6,
        1.0000005,
        999999.9999995,
        1099511627775.0,
        9007199254740993.0,
        1e15,
        1e22,
        1e23,
        1.7976931348623157e308,
        -1.7976931348623157e308,
        2.2250738585072014e-308,
        4.9406564584124654e-324,
        inf,
        -inf,
        nan,
        -nan,
    };
    for (const double value : cases) {
        char expected[400];
        std::snprintf(expected, sizeof expected, "%f", value);
        // A NaN keeps its sign, as glibc prints it, whatever the platform's
        // printf does with it: the files hold the same text whichever build
        // wrote them.
        if (std::isnan(value)) std::snprintf(expected, sizeof expected, "%s", std::signbit(value) ? "-nan" : "nan");
        EXPECT_EQ(TextNumbers::FormatFixed(value), expected) << value;
    }
}

// Every range of magnitudes, the edges of the exact binary path included
// (2^-8, 2^53, 2^63), and exact ties at the seventh decimal, which printf
// rounds half to even: 2^-7 is 0.0078125.
TEST(TextNumbers, FormatFixedMatchesPrintfFOverTheRanges) {
    std::vector<double> values = {
        0.0078125,
        0.0234375,
        1.0078125,
        1.0234375,
        -0.0078125,
        0.00390625,
        0.00390625 * (1 - 1e-16),
        0.001,
        -0.001,
        0.0009999,
        999999.9999995,
        1099511627775.999999,
        9007199254740991.0,
        9007199254740992.0,
        9223372036854774784.0,
        9223372036854775808.0,
        -9223372036854774784.0,
    };
    std::mt19937_64 random(20261214);
    for (int i = 0; i < 200000; ++i) {
        // A random mantissa and sign at an exponent from 2^-70 to 2^70.
        const std::uint64_t bits = (random() & 0x800FFFFFFFFFFFFFull) |
                                   (static_cast<std::uint64_t>(1023 - 70 + static_cast<int>(random() % 141)) << 52);
        values.push_back(std::bit_cast<double>(bits));
        // Amounts of a few decimals, as prices and quantities are typed.
        values.push_back(static_cast<double>(static_cast<std::int64_t>(random() % 2000000001) - 1000000000) / 1000.0);
        // Ties: odd multiples of 2^-7, and the neighbours of each.
        const double tie = static_cast<double>(2 * (random() % 100000) + 1) / 128.0;
        values.push_back(tie);
        values.push_back(std::nextafter(tie, 0.0));
        values.push_back(std::nextafter(tie, 1e300));
    }
    int failures = 0;
    for (const double value : values) {
        char expected[400];
        std::snprintf(expected, sizeof expected, "%f", value);
        const std::string got = TextNumbers::FormatFixed(value);
        if (got != expected && ++failures <= 10)
            ADD_FAILURE() << std::hexfloat << value << ": " << got << " for " << expected;
    }
    EXPECT_EQ(failures, 0);
}

TEST(TextNumbers, HexDigitValues) {
    const std::string digits = "0123456789abcdefABCDEF";
    const int values[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
    for (std::size_t i = 0; i < digits.size(); ++i) EXPECT_EQ(TextNumbers::HexDigit(digits[i]), values[i]) << digits[i];
    for (char c : std::string("gG/:@`x \0", 9)) EXPECT_EQ(TextNumbers::HexDigit(c), -1) << int(c);
}

TEST(TextNumbers, TrueTextByTheFirstCharacter) {
    struct Case {
        std::string text;
        bool value;
    };
    const Case cases[] = {
        {"1", true},         {"S\xA1", true}, {"Si", true},
        {"s", true},         {"True", true},  {"t", true},
        {"Verdadero", true}, {"v", true},     {"Yes", true},
        {"y", true},         {"0", false},    {"No", false},
        {"n", false},        {"F", false},    {"", false},
        {" S", false},       {"2", false},    {std::string("\0S", 2), false},
    };
    for (const Case& c : cases) EXPECT_EQ(TextNumbers::IsTrueText(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
