#include "core/base/text_numbers.h"

#include <algorithm>
#include <climits>

namespace TextNumbers {

namespace {

// Blank characters as isspace() knows them in the C locale.
bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Skips the blanks and the sign at `i`; true when the sign was a minus.
bool SkipBlanksAndSign(std::string_view text, std::size_t& i) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) return text[i++] == '-';
    return false;
}

}  // namespace

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int ReadInt(std::string_view text) {
    std::size_t i = 0;
    const bool negative = SkipBlanksAndSign(text, i);
    constexpr long long LIMIT = static_cast<long long>(INT_MAX) + 1;
    long long magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        magnitude = std::min(magnitude * 10 + (text[i] - '0'), LIMIT);
    return static_cast<int>(std::clamp<long long>(negative ? -magnitude : magnitude, INT_MIN, INT_MAX));
}

std::uint32_t ReadHex(std::string_view text) {
    std::size_t i = 0;
    const bool negative = SkipBlanksAndSign(text, i);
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

bool IsTrueText(std::string_view text) {
    return !text.empty() && text[0] != '\0' && std::string_view("1STVYstvy").find(text[0]) != std::string_view::npos;
}

}  // namespace TextNumbers
