// Code-page conversion between CP850 (the "OEM" text of the data files and the
// tools' own texts), ISO-8859-1 (the "ANSI" text of the interchange files) and
// UTF-8 (XML and UTF-8 consoles).
//
// CP850 <-> ISO-8859-1 is one bijective 256-entry table: bytes 0x00-0x7F are
// the same; the 96 Latin-1 characters 0xA0-0xFF map to their CP850 equivalents;
// the 32 CP850 characters that Latin-1 lacks take 0x80-0x9F. Converting back
// and forth therefore never loses a byte.
//
// Thread-safety: pure functions over constant tables, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace platform {

unsigned char OemToAnsiChar(unsigned char oem);
unsigned char AnsiToOemChar(unsigned char ansi);

// Converts a NUL-terminated text; source and destination may be the same.
void OemToAnsi(const char* source, char* destination);
void AnsiToOem(const char* source, char* destination);
std::string OemToAnsi(std::string_view oem);
std::string AnsiToOem(std::string_view ansi);

// UTF-8 to CP850 through the Unicode code point: U+0080-U+009F go through the
// table above (as Latin-1 bytes), any other character with a CP850 equivalent
// to it, the rest (and malformed sequences) to '?'.
std::string Utf8ToOem(std::string_view utf8);
// CP850 to UTF-8 (every CP850 byte has a Unicode character).
std::string OemToUtf8(std::string_view oem);

// The same through the ANSI table: Utf8ToAnsi is Utf8ToOem then OemToAnsi, and
// AnsiToUtf8 its inverse, so an ANSI text survives the round trip through
// UTF-8 (ANSI bytes 0x80-0x9F travel as the CP850 characters they stand for).
std::string Utf8ToAnsi(std::string_view utf8);
std::string AnsiToUtf8(std::string_view ansi);

}  // namespace platform
