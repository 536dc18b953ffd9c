#include "core/base/text_numbers.h"

#include "platform/c_locale.h"

#include <charconv>
#include <string>

namespace TextNumbers {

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
    return platform::StrtodC(terminated.c_str(), nullptr);
}

std::string FormatFixed(double value) {
    char buffer[400];  // DBL_MAX in fixed notation takes 309 digits + sign + point + 6
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    return std::string(buffer, result.ptr);
}

}  // namespace TextNumbers
