#include "core/base/text_numbers.h"

#include <locale.h>
#include <charconv>
#include <cstdlib>
#include <string>

namespace TextNumbers {

namespace {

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

double ReadDouble(std::string_view text) {
    // The plain decimal forms, which are all the interchange files hold, go
    // through from_chars (locale-free and correctly rounded, as strtod is).
    // Anything else, and a value out of range, which from_chars leaves unset
    // while strtod gives HUGE_VAL, 0 or a subnormal, goes to strtod itself.
    std::size_t i = 0;
    const bool negative = detail::SkipBlanksAndSign(text, i);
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
    std::string text;
    AppendFixed(text, value);
    return text;
}

void AppendFixed(std::string& out, double value) {
    char buffer[400];  // DBL_MAX in fixed notation takes 309 digits + sign + point + 6
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    out.append(buffer, result.ptr);
}

}  // namespace TextNumbers
