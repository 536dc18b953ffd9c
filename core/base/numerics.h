// Decimal numbers.
//
// `real` is a double together with a precision (a number of decimals, 0 to
// 100, or none), the matching scale factor, a comparison tolerance derived
// from it and a flag that makes the number round itself to its precision
// whenever it receives a value. Rounding is half away from zero. Binary
// operations carry the larger precision of their operands and do not round;
// assignment takes only the value and keeps the target's precision.
// `Numerics::Amount` (2 decimals) and `Numerics::Quantity` (3 decimals) fix
// the precision of money and of quantities.
//
// Thread-safety: plain values; no shared state.
#pragma once

#include <cstdint>

namespace Numerics {

constexpr unsigned DECIMALES_MONTO = 2;
constexpr unsigned PRECISION_MONTO = 100;
constexpr unsigned DECIMALES_CANTIDAD = 3;
constexpr unsigned PRECISION_CANTIDAD = 1000;
constexpr char SIGNO_MONETARIO = '$';

// 10 to the power n (exact for n up to 22).
double Pow10(unsigned n);

}  // namespace Numerics

class real {
public:
    // Precision value meaning "no precision": all 32 bits set.
    static constexpr unsigned NO_PRECISION = 0xFFFFFFFFu;
    // Largest precision; anything above means none.
    static constexpr unsigned MAX_DECIMALS = 100;

    real(double value, bool autoround, unsigned precision);
    real(const real& other);
    virtual ~real() = default;

    // Sets decimals, factor and epsilon (p above MAX_DECIMALS means none) and
    // returns the previous precision. The value is not rounded.
    unsigned set_precision(unsigned p);
    // set_precision(p) unless p already is the precision; returns the previous
    // precision either way.
    unsigned precision(unsigned p);

    // The value rounded half away from zero to p decimals; the value itself
    // when p is none.
    virtual double rounded_value(unsigned p) const;
    double rounded_value() const;
    void round();
    void round(unsigned p);
    real rounded() const;
    real rounded(unsigned p) const;

    // -1, 0 or 1 as a is below, equal to or above b, within the smaller of the
    // two tolerances (exact when either has no precision).
    static int Compare(const real& a, const real& b);
    // The given value with the larger precision and factor and the smaller
    // tolerance of a and b; the flag is clear.
    static real CreateWithMaxPrecision(const real& a, const real& b, double value);

    // Takes only the other number's value; rounds when this number's flag is
    // set.
    real& operator=(const real& other);
    real& operator+=(const real& other);
    real& operator-=(const real& other);
    real& operator*=(const real& other);
    real& operator/=(const real& other);
    real& operator%=(const real& other);
    real operator-() const;
    real& operator++();
    real& operator--();
    real operator++(int);
    real operator--(int);

    // The value as text ("%f" without precision, "%.*f" with it), cut to
    // size - 1 characters and terminated; returns the characters written.
    unsigned ascii(char* buffer, unsigned size) const;

    operator double() const { return value; }

    unsigned get_precision() const { return decimals; }
    double get_factor() const { return factor; }
    double get_epsilon() const { return epsilon; }
    bool get_autoround() const { return autoround; }

protected:
    void round_if_auto();

    std::uint32_t decimals;
    double factor;
    double epsilon;
    double value;
    bool autoround;
};

real operator+(const real& a, const real& b);
real operator-(const real& a, const real& b);
real operator*(const real& a, const real& b);
// Division and remainder by a number whose value is 0 give the value 0.
real operator/(const real& a, const real& b);
real operator%(const real& a, const real& b);

bool operator<(const real& a, const real& b);
bool operator<=(const real& a, const real& b);
bool operator>(const real& a, const real& b);
bool operator>=(const real& a, const real& b);
bool operator==(const real& a, const real& b);
bool operator!=(const real& a, const real& b);

namespace Numerics {

// A money amount: 2 decimals, rounded on every assignment.
class Amount : public real {
public:
    explicit Amount(double value);
    // Takes the other number's value, sets 2 decimals and the flag, and rounds.
    Amount(const real& other);
    Amount(const Amount& other) = default;
    using real::operator=;
    Amount& operator=(const Amount& other) {
        real::operator=(other);
        return *this;
    }

    // "$ 12.13": the currency sign, a blank and the value at its precision, cut
    // to size - 1 characters and terminated; returns the characters written.
    unsigned currency(char* buffer, unsigned size) const;
};

// A quantity: 3 decimals, rounded on every assignment.
class Quantity : public real {
public:
    explicit Quantity(double value);
    // Takes the other number's value, sets 3 decimals and the flag, and does
    // not round: the value keeps its digits until it is next assigned.
    Quantity(const real& other);
    Quantity(const Quantity& other) = default;
    using real::operator=;
    Quantity& operator=(const Quantity& other) {
        real::operator=(other);
        return *this;
    }
};

}  // namespace Numerics
