#include "core/base/text_numbers.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <locale.h>
#include <string>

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

// The "C" locale made current for the calling thread only, for as long as
// the object lives, so that strtod reads a point whatever the process locale.
class CLocaleScope {
public:
    CLocaleScope() : previous_(Locale() ? uselocale(Locale()) : nullptr) {}
    ~CLocaleScope() {
        if (previous_) uselocale(previous_);
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    static locale_t Locale() {
        static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
        return c;
    }
    locale_t previous_;
};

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

double ReadDouble(std::string_view text) {
    // The plain decimal forms, which are all the interchange files hold, go
    // through from_chars (locale-free and correctly rounded, as strtod is).
    // Anything else, and a value out of range, which from_chars leaves unset
    // while strtod gives HUGE_VAL, 0 or a subnormal, goes to strtod itself.
    std::size_t i = 0;
    const bool negative = SkipBlanksAndSign(text, i);
    const std::string_view rest = text.substr(i);
    const bool decimal = !rest.empty() && ((rest[0] >= '0' && rest[0] <= '9') || rest[0] == '.') &&
                         !(rest.size() > 1 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X'));
    if (decimal) {
        double value = 0.0;
        const auto result = std::from_chars(rest.data(), rest.data() + rest.size(), value);
        if (result.ec == std::errc()) return negative ? -value : value;
    }
    const std::string terminated(text);
    CLocaleScope c;
    return std::strtod(terminated.c_str(), nullptr);
}

std::string FormatFixed(double value) {
    char buffer[400];  // DBL_MAX in fixed notation takes 309 digits + sign + point + 6
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    return std::string(buffer, result.ptr);
}

bool IsTrueText(std::string_view text) {
    return !text.empty() && text[0] != '\0' && std::string_view("1STVYstvy").find(text[0]) != std::string_view::npos;
}

}  // namespace TextNumbers
