#include "interchange/import_export.h"

#include <charconv>
#include <limits>
#include <vector>

#include "core/base/ssplit.h"

namespace ImportExport {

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

bool NeedsQuotes(std::string_view text) {
    if (text.empty() || text.front() == ' ' || text.back() == ' ') return true;
    return text.find_first_of(",\"\r\n") != std::string_view::npos;
}

void AppendQuoted(std::string& out, std::string_view text) {
    if (!NeedsQuotes(text)) {
        out.append(text);
        return;
    }
    out += '"';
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

bool IsValidTagChar(char c) {
    return IsLetter(c) || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

std::string ElementName(std::string_view name) {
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
    const size_t slash = dataFile.rfind('/');
    return ElementName(slash == std::string_view::npos ? dataFile : dataFile.substr(slash + 1));
}

int NonXmlByte(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') return byte;
    }
    return -1;
}

bool IsPLUField(int type, unsigned size) { return type == PLU_FIELD_TYPE && size == PLU_FIELD_SIZE; }

std::string PLUDecimal(uint64_t code) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, code);
    return std::string(digits, result.ptr);
}

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A word read as strtoul(word, nullptr, 16) reads it with the 32-bit unsigned
// long of the platform the files come from (as field access reads Binary
// words), independent of the locale: optional sign, optional 0x prefix,
// hexadecimal digits up to the first other character; no digits give 0, an
// overflow gives the 32-bit maximum, a minus sign negates modulo 2^32.
uint32_t ReadHex(std::string_view word) {
    size_t i = 0;
    while (i < word.size() && (word[i] == ' ' || (word[i] >= '\t' && word[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) negative = word[i++] == '-';
    if (i + 2 < word.size() && word[i] == '0' && (word[i + 1] == 'x' || word[i + 1] == 'X') &&
        HexDigit(word[i + 2]) >= 0) {
        i += 2;
    }
    uint64_t value = 0;
    bool overflow = false;
    constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();
    for (; i < word.size(); ++i) {
        const int d = HexDigit(word[i]);
        if (d < 0) break;
        value = value * 16 + static_cast<uint64_t>(d);
        if (value > kMax) {
            overflow = true;
            value = kMax;
        }
    }
    if (overflow) return kMax;
    const auto low = static_cast<uint32_t>(value);
    return negative ? 0u - low : low;
}

}  // namespace

std::string GetPLUNumber(std::string_view binaryText) {
    // The form field access gives: five two-digit words and single blanks.
    if (binaryText.size() == 14) {
        uint64_t code = 0;
        bool canonical = true;
        for (int k = 0; k < 5 && canonical; ++k) {
            const size_t at = static_cast<size_t>(k) * 3;
            const int hi = HexDigit(binaryText[at]);
            const int lo = HexDigit(binaryText[at + 1]);
            canonical = hi >= 0 && lo >= 0 && (k == 4 || binaryText[at + 2] == ' ');
            code = (code << 8) | static_cast<uint64_t>(hi * 16 + lo);
        }
        if (canonical) return PLUDecimal(code);
    }
    const std::vector<std::string> words = ssplit(std::string(binaryText), split_space);
    if (words.size() != 5) return "0";
    uint64_t code = 0;
    for (int k = 0; k < 5; ++k) {
        code |= static_cast<uint64_t>(ReadHex(words[4 - k]) & 0xFF) << (8 * k);
    }
    return PLUDecimal(code);
}

}  // namespace ImportExport
