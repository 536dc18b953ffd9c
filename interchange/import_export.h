// What the export and import tools share about the CSV and XML interchange
// files: the file conventions (line end, text mode, XML encoding), the
// CSV quoting rule, the XML element-name rule for field elements, the PLU
// field rule.
//
// The element names themselves (TAG_NAME, TAG_TYPE, TAG_SIZE, RECORD_PREFIX,
// FIELD_PREFIX) are declared with the field types in interchange/dfaccess.h.
//
// Thread-safety: pure functions over their arguments, safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ImportExport {

// Every line of the four interchange files ends with CR LF. The files are
// written in text mode: every LF byte, in CSV also one inside a value, goes
// out as CR LF; a reader in text mode turns each CR LF back into one LF. (The
// XML writer puts a value's CR, LF and tab as character references.)
inline constexpr std::string_view LINE_END = "\r\n";

// Encoding named in the XML declaration of both XML files.
inline constexpr const char* XML_ENCODING = "ISO-8859-1";

// Appends `text` to `out` as text mode writes it (every LF becomes CR LF).
void AppendTextMode(std::string& out, std::string_view text);

// --- CSV quoting -----------------------------------------------------------

// True when a CSV value or name must be enclosed in double quotes: it is
// empty, begins or ends with a space (0x20 only), or contains a comma, a
// double quote, a CR or an LF (so a value never splits a row).
bool NeedsQuotes(std::string_view text);
// The text as it stands in a CSV file: quoted when NeedsQuotes, every double
// quote doubled inside the quotes; otherwise unchanged.
std::string Quote(std::string_view text);
// Same as Quote, appended to `out` (no temporary).
void AppendQuoted(std::string& out, std::string_view text);

// --- XML element names -----------------------------------------------------

// ASCII letters A-Z and a-z only; no byte from 0x80 up is a letter.
bool IsLetter(char c);
// IsLetter, an ASCII digit, '.', '_' or '-'.
bool IsValidTagChar(char c);
// Element name of a field in the XML data file, from the field's name as
// stored (code page 850, not converted): "?" for an empty name; otherwise
// every character that is not IsValidTagChar becomes '_', and one '_' is put
// in front when the first character is neither a letter nor '_'.
// "Precio 1" -> "Precio_1", "1er" -> "_1er", ".x" -> "_.x".
std::string ElementName(std::string_view name);

// Name of the root element of both XML files: the base name of the data
// file (what follows its last '/') by the rule of ElementName, so that a
// path or a name that is no XML name still gives a well-formed document.
// "dtos.f" -> "dtos.f", "sub/dtos.f" -> "dtos.f", "1dtos.f" -> "_1dtos.f".
std::string RootElementName(std::string_view dataFile);

// The first byte of `text` that XML 1.0 cannot carry in any form (NUL and
// the control characters 0x01-0x08, 0x0B, 0x0C and 0x0E-0x1F), or -1 when
// there is none. Tab, CR and LF go out as character references.
int NonXmlByte(std::string_view text);

// --- PLU fields ------------------------------------------------------------

// A field of type Binary (code 4) and size 5 holds an article (PLU) code and
// is written in the interchange files as an unsigned decimal number.
inline constexpr int PLU_FIELD_TYPE = 4;
inline constexpr unsigned PLU_FIELD_SIZE = 5;
bool IsPLUField(int type, unsigned size);

// Decimal article code from the Binary text form of a PLU field, whose five
// words list the stored bytes last first ("00 00 00 30 39" -> "12345"). Each
// word is read as a hexadecimal number the way strtoul reads it
// (TextNumbers::ReadHex) and keeps its
// low 8 bits. Any number of words but five gives "0".
// (A reader that has the five stored bytes themselves writes the same text
// with AppendPLUDecimal of their value, PLUCode::value.)
std::string GetPLUNumber(std::string_view binaryText);
// Value of a 5-byte little-endian code (b0 first) in unsigned decimal,
// appended to `out`.
void AppendPLUDecimal(std::string& out, uint64_t code);

}  // namespace ImportExport
