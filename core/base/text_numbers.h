// The number readers of the system's texts: settings, preferences, field
// access, the field-structure files, the interchange files and the tools'
// command lines all read their numbers and yes/no words through these, so
// each rule exists once.
//
// The readers follow the C library functions the file formats come from
// (atoi, strtoul with base 16 and a 32-bit unsigned long), independent of the
// process locale, and never overflow: a value out of range saturates.
//
// Inline: field access and the import tool call them for every field.
//
// Thread-safety: pure functions; no shared state.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>

namespace TextNumbers {

namespace detail {

// Blank characters as isspace() knows them in the C locale.
inline bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Skips the blanks and the sign at `i`; true when the sign was a minus.
inline bool SkipBlanksAndSign(std::string_view text, std::size_t& i) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) return text[i++] == '-';
    return false;
}

}  // namespace detail

// The value of a hexadecimal digit ('0'-'9', 'A'-'F', 'a'-'f'), or -1.
inline int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;  // the form the tools write, first
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A decimal integer read as atoi reads it: leading blanks (blank, tab, line
// feed, vertical tab, form feed, carriage return), an optional sign, digits up
// to the first other character; no digits give 0. The magnitude saturates at
// 2^40, far beyond 32 bits, so that a caller can tell a number too large for
// its field from one that fits.
inline std::int64_t ReadWideInt(std::string_view text) {
    std::size_t i = 0;
    const bool negative = detail::SkipBlanksAndSign(text, i);
    constexpr std::int64_t LIMIT = std::int64_t{1} << 40;
    std::int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        magnitude = std::min<std::int64_t>(magnitude * 10 + (text[i] - '0'), LIMIT);
    return negative ? -magnitude : magnitude;
}

// The part of `text` ReadWideInt reads its number from: the sign and the
// digits, without the blanks before them ("  -2x" gives "-2"), so that a
// number refused can be shown as it was written.
inline std::string_view IntegerText(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size() && detail::IsBlank(text[begin])) ++begin;
    std::size_t end = begin;
    detail::SkipBlanksAndSign(text, end);
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    return text.substr(begin, end - begin);
}

// A decimal integer read as atoi reads it (see ReadWideInt); a value beyond
// the range of int saturates at INT_MIN or INT_MAX.
inline int ReadInt(std::string_view text) {
    return static_cast<int>(std::clamp<std::int64_t>(ReadWideInt(text), INT_MIN, INT_MAX));
}

// A text that is one unsigned decimal number and nothing else: at least one
// digit, no blank, no sign, no other character. True with its value; false,
// leaving `value` as it was, for any other text and for a value beyond 64
// bits. For values that must be exactly a number (command-line values),
// where atoi's reading of "10ms" as 10 or of "x" as 0 would let a typing
// error through.
bool ReadDigits(std::string_view text, std::uint64_t& value);

// A hexadecimal number read as strtoul(text, nullptr, 16) reads it with a
// 32-bit unsigned long: leading blanks, an optional sign, an optional "0x" or
// "0X" (only when a hexadecimal digit follows), hexadecimal digits up to the
// first other character; no digits give 0. A value beyond 32 bits gives
// 0xFFFFFFFF; otherwise a minus sign negates modulo 2^32.
inline std::uint32_t ReadHex(std::string_view text) {
    std::size_t i = 0;
    const bool negative = detail::SkipBlanksAndSign(text, i);
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        HexDigit(text[i + 2]) >= 0)
        i += 2;
    std::uint64_t value = 0;
    for (int d; i < text.size() && (d = HexDigit(text[i])) >= 0; ++i) {
        value = value * 16 + static_cast<unsigned>(d);
        if (value > UINT32_MAX) return UINT32_MAX;
    }
    const auto low = static_cast<std::uint32_t>(value);
    return negative ? 0u - low : low;
}

// A decimal number read as atof reads it in the C locale (a point before the
// decimals, whatever the process locale): leading blanks, an optional sign,
// the longest prefix strtod accepts (hexadecimal, inf and nan forms
// included); no number gives 0.0. Correctly rounded, like strtod.
double ReadDouble(std::string_view text);

// The text "%f" prints in the C locale: fixed notation, a point, six
// decimals, correctly rounded; "inf", "-inf", "nan", "-nan" for the others.
std::string FormatFixed(double value);
// The same text appended to `out`.
void AppendFixed(std::string& out, double value);

// The "true text" rule of settings and preferences: true when the text starts
// with one of 1 S T V Y s t v y (for "Si", "True", "Verdadero", "Yes").
inline bool IsTrueText(std::string_view text) {
    return !text.empty() && text[0] != '\0' && std::string_view("1STVYstvy").find(text[0]) != std::string_view::npos;
}

}  // namespace TextNumbers
