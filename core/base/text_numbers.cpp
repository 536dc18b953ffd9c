#include "core/base/text_numbers.h"

#include "platform/c_locale.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

namespace TextNumbers {

bool ReadDigits(std::string_view text, std::uint64_t& value) {
    // from_chars takes no blank and, for an unsigned type, no sign; it stops
    // at the first other character, so the whole text must have been read.
    std::uint64_t number = 0;
    const char* const end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, number);
    if (result.ec != std::errc() || result.ptr != end) return false;
    value = number;
    return true;
}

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
    std::string text;
    AppendFixed(text, value);
    return text;
}

namespace {

// "%f" of the values that quantities and amounts hold, from the exact binary
// value itself: zero, and the finite values from 2^-8 up to below 2^63 in
// magnitude. The integer part and the binary fraction are split at the
// binary point, six decimals are taken from the fraction, and what is left of
// it rounds the last one, half to even as printf rounds an exact tie.
// Returns the end of the text, or null for a value outside that range.
char* FormatFixedExact(double value, char* out) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased == 0 && mantissa != 0) return nullptr;  // subnormal
    if (biased != 0) mantissa |= std::uint64_t{1} << 52;
    const int exponent = biased - 1075;  // value = mantissa * 2^exponent (zero: mantissa 0)
    if (mantissa != 0 && (exponent > 10 || exponent < -60)) return nullptr;

    std::uint64_t whole = 0;
    std::uint32_t decimals = 0;
    if (mantissa == 0) {
        // zero, either sign
    } else if (exponent >= 0) {
        whole = mantissa << exponent;
    } else {
        const int shift = -exponent;  // 1 to 60
        const std::uint64_t mask = (std::uint64_t{1} << shift) - 1;
        whole = mantissa >> shift;
        std::uint64_t fraction = mantissa & mask;
        // Three decimals at a time while the fraction times 1000 stays below
        // 2^64, one at a time below 1/4.
        const unsigned step = shift <= 54 ? 1000 : 10;
        for (unsigned taken = 1; taken < 1000000; taken *= step) {
            fraction *= step;
            decimals = decimals * step + static_cast<std::uint32_t>(fraction >> shift);
            fraction &= mask;
        }
        const std::uint64_t half = std::uint64_t{1} << (shift - 1);
        if (fraction > half || (fraction == half && (decimals & 1) != 0)) {
            if (++decimals == 1000000) {
                decimals = 0;
                ++whole;
            }
        }
    }
    if (bits >> 63) *out++ = '-';
    out = std::to_chars(out, out + 20, whole).ptr;
    *out++ = '.';
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    for (int i = 4; i >= 0; i -= 2, decimals /= 100) std::memcpy(out + i, kPairs + 2 * (decimals % 100), 2);
    return out + 6;
}

}  // namespace

void AppendFixed(std::string& out, double value) {
    char buffer[400];  // DBL_MAX in fixed notation takes 309 digits + sign + point + 6
    char* end = FormatFixedExact(value, buffer);
    if (end == nullptr) end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6).ptr;
    out.append(buffer, end);
}

}  // namespace TextNumbers
