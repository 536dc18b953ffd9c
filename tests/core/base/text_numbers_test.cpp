// The number readers shared by settings, preferences, field access and the
// interchange files.
#include "core/base/text_numbers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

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
        {std::string("12\0" "3", 4), 12},
    };
    for (const Case& c : cases) EXPECT_EQ(TextNumbers::ReadInt(c.text), c.value) << '"' << c.text << '"';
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
        {"0x", 0},    // no digit after the prefix: the 0 alone is read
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
        {"1", true},      {"S\xA1", true}, {"Si", true},  {"s", true},   {"True", true}, {"t", true},
        {"Verdadero", true}, {"v", true}, {"Yes", true}, {"y", true},   {"0", false},   {"No", false},
        {"n", false},     {"F", false},    {"", false},   {" S", false}, {"2", false},
        {std::string("\0S", 2), false},
    };
    for (const Case& c : cases) EXPECT_EQ(TextNumbers::IsTrueText(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
