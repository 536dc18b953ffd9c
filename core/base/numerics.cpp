/*
 * Implements the rounding, precision bookkeeping, tolerant comparison and arithmetic of `real`,
 * and the fixed-precision Amount and Quantity. Binary operators build their results through
 * CreateWithMaxPrecision, unrounded. Compound assignments pass the result through operator=, which
 * copies only the value and rounds when the target's flag is set. Text output uses snprintf cut to
 * the buffer and returns the count actually stored.
 */
#include "core/base/numerics.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

// Powers 0 to 4, the precisions of money and quantity among them, are returned without parsing.
const double POW10_TABLE[] = {1.0, 10.0, 100.0, 1000.0, 10000.0};

// snprintf into a fixed buffer: cut to size - 1 characters, terminated;
// returns the characters written.
unsigned Written(int n, unsigned size) {
    // Example: 10 characters formatted into 8 bytes gives 7 written.
    if (size == 0 || n < 0) return 0;
    return std::min(static_cast<unsigned>(n), size - 1);
}

// The printf precision for a number of decimals; none prints as "%f" does.
int PrintPrecision(std::uint32_t decimals) { return decimals > real::MAX_DECIMALS ? 6 : static_cast<int>(decimals); }

}  // namespace

namespace Numerics {

double Pow10(unsigned n) {
    if (n < sizeof POW10_TABLE / sizeof POW10_TABLE[0]) return POW10_TABLE[n];
    // The correctly rounded power read from its decimal text: the same double
    // on every platform (the C runtimes' pow functions differ in their last bit).
    if (n > 308) return HUGE_VAL;
    const std::string decimal = "1e" + std::to_string(n);
    double value = HUGE_VAL;
    std::from_chars(decimal.data(), decimal.data() + decimal.size(), value);
    return value;
}

}  // namespace Numerics

// ---- real ---------------------------------------------------------------------

real::real(double v, bool round_it, unsigned p)
    : decimals(0), factor(1.0), epsilon(0.0), value(v), autoround(round_it) {
    // The precision is set first, so that the automatic rounding uses the new factor.
    set_precision(p);
    round_if_auto();
}

// Copies every field, the precision and flag included, unlike operator=, which takes only the
// value.
real::real(const real& other) = default;

unsigned real::set_precision(unsigned p) {
    const unsigned previous = decimals;
    if (p > MAX_DECIMALS) {
        decimals = NO_PRECISION;
        factor = 1.0;
        epsilon = 0.0;
    } else {
        decimals = p;
        factor = Numerics::Pow10(p);
        // Example: p = 2 gives factor 100 and tolerance 0.001.
        epsilon = 0.1 / factor;
    }
    return previous;
}

unsigned real::precision(unsigned p) {
    // Skips the recomputation of factor through Pow10 when nothing changes.
    if (p == decimals) return decimals;
    return set_precision(p);
}

double real::rounded_value(unsigned p) const {
    // Any p above the largest precision is none, as for set_precision.
    if (p > MAX_DECIMALS) return value;
    if (!std::isfinite(value)) return value;
    const double f = (p == decimals) ? factor : Numerics::Pow10(p);
    const double s = value * f;
    // Example: 12.125 at 2 decimals scales to 1212.5, whose remainder 0.5 raises it to 1213,
    // giving 12.13. For -12.125, the remainder -0.5 gives -1213, so halves move away from zero.
    if (s >= -2147483648.0 && s <= 2147483647.0) {
        // Within 32-bit range: the scaled value's integer part and remainder.
        double i = std::trunc(s);
        const double r = s - i;
        if (r >= 0.5) {
            i += 1;
        } else if (r <= -0.5) {
            i -= 1;
        }
        return i / f;
    }
    // Scaled beyond 32-bit range: round the fraction by its next digit. The
    // integer parts are taken in floating point, which equals a 32-bit
    // truncation wherever that is defined and stays defined beyond it.
    const double w = std::trunc(value);
    const double t = (value - w) * f;
    double g = std::trunc(t);
    const double d = std::trunc((t - g) * 10);
    if (d >= 5) {
        g += 1;
    } else if (d <= -5) {
        g -= 1;
    }
    return w + g / f;
}

double real::rounded_value() const { return rounded_value(decimals); }

void real::round() { value = rounded_value(); }

void real::round(unsigned p) {
    precision(p);
    round();
}

// The result has no precision, so it compares exactly; its flag is set only when this number's
// decimals are not 0.
real real::rounded() const { return real(rounded_value(), decimals != 0, NO_PRECISION); }

real real::rounded(unsigned p) const { return real(rounded_value(p), p != 0, NO_PRECISION); }

int real::Compare(const real& a, const real& b) {
    // Example: an Amount (0.001) compared with a Quantity (0.0001) uses 0.0001, so 1.0 and 1.0005
    // differ.
    const double e = std::min(a.epsilon, b.epsilon);
    if (a.value > b.value + e) return 1;
    if (a.value < b.value - e) return -1;
    return 0;
}

real real::CreateWithMaxPrecision(const real& a, const real& b, double v) {
    // Built without a precision so the value is not rounded; the fields are then overwritten from
    // the operands.
    real r(v, false, NO_PRECISION);
    r.decimals = std::max(a.decimals, b.decimals);
    r.factor = std::max(a.factor, b.factor);
    r.epsilon = std::min(a.epsilon, b.epsilon);
    return r;
}

void real::round_if_auto() {
    if (autoround) round();
}

real& real::operator=(const real& other) {
    // The target keeps its own precision and flag. Example: an Amount assigned a value of 1.2345
    // holds 1.23.
    value = other.value;
    round_if_auto();
    return *this;
}

real& real::operator+=(const real& other) {
    *this = *this + other;
    round_if_auto();
    return *this;
}

real& real::operator-=(const real& other) {
    *this = *this - other;
    round_if_auto();
    return *this;
}

real& real::operator*=(const real& other) {
    *this = *this * other;
    round_if_auto();
    return *this;
}

real& real::operator/=(const real& other) {
    *this = *this / other;
    round_if_auto();
    return *this;
}

real& real::operator%=(const real& other) {
    *this = *this % other;
    round_if_auto();
    return *this;
}

real real::operator-() const {
    real r(*this);
    r.value = -value;
    return r;
}

real& real::operator++() {
    // Increments and decrements change the value without rounding, even when the flag is set.
    value += 1;
    return *this;
}

real& real::operator--() {
    value -= 1;
    return *this;
}

real real::operator++(int) {
    real before(*this);
    value += 1;
    return before;
}

real real::operator--(int) {
    real before(*this);
    value -= 1;
    return before;
}

unsigned real::ascii(char* buffer, unsigned size) const {
    if (size == 0) return 0;
    const int n = decimals > MAX_DECIMALS ? std::snprintf(buffer, size, "%f", value)
                                          : std::snprintf(buffer, size, "%.*f", static_cast<int>(decimals), value);
    // A formatting failure leaves an empty text, and 0 is returned.
    if (n < 0) buffer[0] = '\0';
    return Written(n, size);
}

real operator+(const real& a, const real& b) {
    return real::CreateWithMaxPrecision(a, b, static_cast<double>(a) + static_cast<double>(b));
}

real operator-(const real& a, const real& b) {
    return real::CreateWithMaxPrecision(a, b, static_cast<double>(a) - static_cast<double>(b));
}

real operator*(const real& a, const real& b) {
    return real::CreateWithMaxPrecision(a, b, static_cast<double>(a) * static_cast<double>(b));
}

real operator/(const real& a, const real& b) {
    const double divisor = b;
    // A zero divisor gives 0 instead of infinity or NaN, and the remainder below does the same.
    return real::CreateWithMaxPrecision(a, b, divisor == 0.0 ? 0.0 : static_cast<double>(a) / divisor);
}

real operator%(const real& a, const real& b) {
    const double divisor = b;
    return real::CreateWithMaxPrecision(a, b, divisor == 0.0 ? 0.0 : std::fmod(static_cast<double>(a), divisor));
}

bool operator<(const real& a, const real& b) { return real::Compare(a, b) < 0; }
bool operator<=(const real& a, const real& b) { return real::Compare(a, b) <= 0; }
bool operator>(const real& a, const real& b) { return real::Compare(a, b) > 0; }
bool operator>=(const real& a, const real& b) { return real::Compare(a, b) >= 0; }
bool operator==(const real& a, const real& b) { return real::Compare(a, b) == 0; }
bool operator!=(const real& a, const real& b) { return real::Compare(a, b) != 0; }

// ---- Amount and Quantity ------------------------------------------------------

namespace Numerics {

Amount::Amount(double v) : real(v, true, DECIMALES_MONTO) {}

// Rounded to 2 decimals at construction, whatever the other number's precision.
Amount::Amount(const real& other) : real(static_cast<double>(other), true, DECIMALES_MONTO) {}

unsigned Amount::currency(char* buffer, unsigned size) const {
    if (size == 0) return 0;
    const int n = std::snprintf(buffer, size, "%c %.*f", SIGNO_MONETARIO, PrintPrecision(decimals), value);
    if (n < 0) buffer[0] = '\0';
    return Written(n, size);
}

Quantity::Quantity(double v) : real(v, true, DECIMALES_CANTIDAD) {}

// Built without the flag so the value is not rounded, then the flag is set.
Quantity::Quantity(const real& other) : real(static_cast<double>(other), false, DECIMALES_CANTIDAD) {
    // Set only after construction, so the constructor's automatic rounding does not touch the
    // value.
    autoround = true;
}

}  // namespace Numerics
