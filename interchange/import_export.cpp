/*
 * Text helpers for the interchange files: quoting CSV values, turning names into XML element
 * names, finding control bytes XML can't carry, and reading a PLU field's five stored bytes as one
 * decimal number. AppendQuoted builds on NeedsQuotes, Quote on AppendQuoted, RootElementName on
 * ElementName and GetPLUNumber on AppendPLUDecimal.
 */
#include "interchange/import_export.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <vector>

#include "core/base/ssplit.h"
#include "core/base/text_numbers.h"

namespace ImportExport {

// Each '\n' becomes LINE_END; a '\r' already in the text is kept as it is.
void AppendTextMode(std::string& out, std::string_view text) {
    for (;;) {
        const size_t lf = text.find('\n');
        if (lf == std::string_view::npos) {
            out.append(text);
            return;
        }
        out.append(text.data(), lf);
        out.append(LINE_END);
        text.remove_prefix(lf + 1);
    }
}

namespace {

// The characters that a CSV value cannot carry without quotes.
struct QuoteTable {
    bool calls[256] = {};
    constexpr QuoteTable() {
        for (const char c : {',', '"', '\r', '\n'}) calls[static_cast<unsigned char>(c)] = true;
    }
};
// Built at compile time; it marks comma, double quote, CR and LF.
constexpr QuoteTable CallsForQuotes;

}  // namespace

bool NeedsQuotes(std::string_view text) {
    // An empty value and one with a blank at either end are quoted as well, so the blanks and the
    // empty value are written out explicitly.
    if (text.empty() || text.front() == ' ' || text.back() == ' ') return true;
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return CallsForQuotes.calls[static_cast<unsigned char>(c)]; });
}

void AppendQuoted(std::string& out, std::string_view text) {
    // The common case, a text that needs no quotes, is one look-up per
    // character and one block copy (measured faster than copying and
    // checking byte by byte in one loop).
    if (!NeedsQuotes(text)) {
        out.append(text);
        return;
    }
    out += '"';
    // Each double quote is doubled: a"b comes out as "a""b".
    for (;;) {
        const size_t q = text.find('"');
        if (q == std::string_view::npos) break;
        out.append(text.data(), q + 1);
        out += '"';
        text.remove_prefix(q + 1);
    }
    out.append(text);
    out += '"';
}

std::string Quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    AppendQuoted(out, text);
    return out;
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool IsValidTagChar(char c) { return IsLetter(c) || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-'; }

std::string ElementName(std::string_view name) {
    // An empty name gets a placeholder element name.
    if (name.empty()) return "?";
    std::string out;
    out.reserve(name.size() + 1);
    if (!IsLetter(name.front()) && name.front() != '_') {
        // A character that becomes '_' needs no prefix of its own.
        if (IsValidTagChar(name.front())) out += '_';
    }
    for (char c : name) out += IsValidTagChar(c) ? c : '_';
    return out;
}

std::string RootElementName(std::string_view dataFile) {
    // Only '/' separates directories here.
    const size_t slash = dataFile.rfind('/');
    return ElementName(slash == std::string_view::npos ? dataFile : dataFile.substr(slash + 1));
}

int NonXmlByte(std::string_view text) {
    // Control characters are rare: one comparison per byte finds whether
    // there is any at all.
    const auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20; };
    for (auto c = std::find_if(text.begin(), text.end(), control); c != text.end();
         c = std::find_if(c + 1, text.end(), control)) {
        // Returns the first control byte other than tab, LF and CR, or -1 when there is none.
        if (*c != '\t' && *c != '\n' && *c != '\r') return static_cast<unsigned char>(*c);
    }
    return -1;
}

bool IsPLUField(int type, unsigned size) { return type == PLU_FIELD_TYPE && size == PLU_FIELD_SIZE; }

void AppendPLUDecimal(std::string& out, uint64_t code) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, code);
    out.append(digits, result.ptr);
}

std::string GetPLUNumber(std::string_view binaryText) {
    const std::vector<std::string> words = ssplit(std::string(binaryText), split_space);
    // Any word count other than five gives "0".
    if (words.size() != 5) return "0";
    uint64_t code = 0;
    for (int k = 0; k < 5; ++k) {
        // words[4], the first stored byte, lands in bits 0 to 7: "00 00 00 01 02" gives 0x0102,
        // that is "258".
        code |= static_cast<uint64_t>(TextNumbers::ReadHex(words[4 - k]) & 0xFF) << (8 * k);
    }
    std::string out;
    AppendPLUDecimal(out, code);
    return out;
}

}  // namespace ImportExport
