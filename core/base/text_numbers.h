// The number readers of the system's texts: settings, preferences, field
// access, the field-structure files and the interchange files all read their
// numbers and yes/no words through these, so each rule exists once.
//
// The readers follow the C library functions the file formats come from
// (atoi, strtoul with base 16 and a 32-bit unsigned long), independent of the
// process locale, and never overflow: a value out of range saturates.
//
// Thread-safety: pure functions; no shared state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace TextNumbers {

// The value of a hexadecimal digit ('0'-'9', 'a'-'f', 'A'-'F'), or -1.
int HexDigit(char c);

// A decimal integer read as atoi reads it: leading blanks (blank, tab, line
// feed, vertical tab, form feed, carriage return), an optional sign, digits up
// to the first other character; no digits give 0. A value beyond the range of
// int saturates at INT_MIN or INT_MAX.
int ReadInt(std::string_view text);

// A hexadecimal number read as strtoul(text, nullptr, 16) reads it with a
// 32-bit unsigned long: leading blanks, an optional sign, an optional "0x" or
// "0X" (only when a hexadecimal digit follows), hexadecimal digits up to the
// first other character; no digits give 0. A value beyond 32 bits gives
// 0xFFFFFFFF; otherwise a minus sign negates modulo 2^32.
std::uint32_t ReadHex(std::string_view text);

// A decimal number read as atof reads it in the C locale (a point before the
// decimals, whatever the process locale): leading blanks, an optional sign,
// the longest prefix strtod accepts (hexadecimal, inf and nan forms
// included); no number gives 0.0. Correctly rounded, like strtod.
double ReadDouble(std::string_view text);

// The text "%f" prints in the C locale: fixed notation, a point, six
// decimals, correctly rounded; "inf", "-inf", "nan", "-nan" for the others.
std::string FormatFixed(double value);

// The "true text" rule of settings and preferences: true when the text starts
// with one of 1 S T V Y s t v y (for "Si", "True", "Verdadero", "Yes").
bool IsTrueText(std::string_view text);

}  // namespace TextNumbers
