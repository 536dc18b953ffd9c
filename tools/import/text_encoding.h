// Conversion of the texts the import tool reads to code page 850, in which
// data files hold their text. CSV text is stored as it is, or, in ANSI mode
// (FromANSI), converted from the ANSI code page (ISO-8859-1) byte for byte.
// XML text comes from the XML reader in UTF-8 and is converted to the ANSI
// code page first; the XML mode always sets FromANSI, so it ends in code page
// 850 too. Characters that code page 850 lacks become '?'.
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace Import {

// UTF-8 to the ANSI code page.
std::string UTF8toANSI(std::string_view utf8);
// One input text: UTF-8 to ANSI when `isUTF8`, then ANSI to code page 850
// when `fromANSI`.
std::string GetEncodedString(std::string_view text, bool isUTF8, bool fromANSI);
// ANSI to code page 850 in place (one byte in, one byte out).
void AnsiToOemInPlace(std::string& text);

}  // namespace Import
