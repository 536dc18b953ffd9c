/*
 * Checks the real number type and its Amount and Quantity subclasses. A real holds a double, a
 * precision in decimals, the factor 10^precision, a comparison epsilon and an autoround flag. With
 * autoround set, construction and assignment round the value half away from zero to that
 * precision. Binary operators combine operands at the larger precision without rounding.
 * Assignment and compound operators keep the target's settings and round only when the target has
 * autoround. Amount fixes two decimals, and Quantity three.
 */
#include "core/base/numerics.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace {

using Numerics::Amount;
using Numerics::Quantity;

// ascii writes at most size-1 characters, and buf is 128 bytes, so any size up to 128 stays inside
// it.
std::string Ascii(const real& r, unsigned size = 64) {
    char buf[128];
    r.ascii(buf, size);
    return buf;
}

// One row of the rounding table: the input, the decimals to round to, and the exact double
// expected.
struct RoundCase {
    double value;
    unsigned precision;
    double expected;
};

class RealRounding : public ::testing::TestWithParam<RoundCase> {};

// Two routes must give the same result: autoround at construction, and rounded_value on a number
// built with neither rounding nor precision.
TEST_P(RealRounding, IsHalfAwayFromZero) {
    const RoundCase& c = GetParam();
    const real r(c.value, true, c.precision);
    EXPECT_EQ(static_cast<double>(r), c.expected) << c.value << " to " << c.precision;
    // The same rounding asked of a number without the flag.
    const real plain(c.value, false, real::NO_PRECISION);
    EXPECT_EQ(plain.rounded_value(c.precision), c.expected);
}

// Halves round away from zero in both signs (2.5 to 3, -2.5 to -3), and anything below a half
// rounds toward zero. The large rows scale past 32-bit integers, and DBL_MAX at precision 100 must
// come back unchanged rather than overflowing.
INSTANTIATE_TEST_SUITE_P(
    Table, RealRounding,
    ::testing::Values(RoundCase{0.125, 2, 0.13}, RoundCase{-0.125, 2, -0.13}, RoundCase{0.124, 2, 0.12},
                      RoundCase{-0.124, 2, -0.12}, RoundCase{2.5, 0, 3.0}, RoundCase{-2.5, 0, -3.0},
                      RoundCase{2.4999, 0, 2.0}, RoundCase{0.0, 2, 0.0}, RoundCase{1.23456, 3, 1.235},
                      RoundCase{1.0625, 3, 1.063}, RoundCase{12.125, 2, 12.13},
                      RoundCase{2147483647.4, 0, 2147483647.0}, RoundCase{-2147483648.4, 0, -2147483648.0},
                      // Scaled beyond 32 bits: the fraction is rounded by its next digit.
                      RoundCase{30000000.125, 2, 30000000.13}, RoundCase{-30000000.125, 2, -30000000.13},
                      RoundCase{30000000.124, 2, 30000000.12},
                      // Integer part beyond 32 bits (was undefined): still rounded.
                      RoundCase{5000000000.125, 2, 5000000000.13}, RoundCase{-5000000000.5, 0, -5000000001.0},
                      RoundCase{1e15 + 0.5, 0, 1e15 + 1}, RoundCase{1e300, 2, 1e300}, RoundCase{-1e300, 0, -1e300},
                      RoundCase{DBL_MAX, 100, DBL_MAX}));

// Precisions 20 and 30 are within the limit of 100, so rounding is applied; the result still
// equals the input within double accuracy.
TEST(RealRounding, BigPrecisionWithFractionStaysDefined) {
    // 10^20 times a fraction is far beyond any 32-bit integer.
    const real r(0.5, false, 20);
    EXPECT_DOUBLE_EQ(r.rounded_value(), 0.5);
    EXPECT_DOUBLE_EQ(real(1.0 / 3.0, false, 30).rounded_value(), 1.0 / 3.0);
}

// NO_PRECISION, whether given at construction or to rounded_value, leaves the value alone, as does
// any precision above 100 such as 101.
TEST(RealRounding, NoPrecisionLeavesTheValue) {
    const real r(1.23456, true, real::NO_PRECISION);
    EXPECT_EQ(static_cast<double>(r), 1.23456);
    EXPECT_EQ(r.rounded_value(real::NO_PRECISION), 1.23456);
    EXPECT_EQ(r.rounded_value(101), 1.23456);
}

TEST(RealRounding, NonFiniteValuesPassThrough) {
    EXPECT_TRUE(std::isnan(real(NAN, true, 2).rounded_value()));
    EXPECT_EQ(real(INFINITY, true, 2).rounded_value(), INFINITY);
    EXPECT_EQ(real(-INFINITY, true, 0).rounded_value(), -INFINITY);
}

// Precision 101 is stored as NO_PRECISION, with factor 1 and epsilon 0, and ascii then prints six
// decimals. set_precision returns the old precision and accepts 100, giving factor 1e100.
TEST(RealPrecision, AboveOneHundredMeansNone) {
    real r(1.23456, false, 101);
    EXPECT_EQ(r.get_precision(), real::NO_PRECISION);
    EXPECT_EQ(r.get_factor(), 1.0);
    EXPECT_EQ(r.get_epsilon(), 0.0);
    EXPECT_EQ(Ascii(r), "1.234560");

    EXPECT_EQ(r.set_precision(100), real::NO_PRECISION);
    EXPECT_EQ(r.get_precision(), 100u);
    EXPECT_EQ(r.get_factor(), 1e100);
}

// set_precision changes only the settings: at precision 2 the epsilon is 0.001, a tenth of the
// last decimal, while the value stays 1.2346. precision(n) also returns the old precision, and
// round(1) both sets precision 1 and rounds the value to 1.2.
TEST(RealPrecision, SetPrecisionSetsFactorAndEpsilonWithoutRounding) {
    real r(1.23456, true, 4);
    EXPECT_EQ(static_cast<double>(r), 1.2346);
    EXPECT_EQ(r.set_precision(2), 4u);
    EXPECT_EQ(r.get_factor(), 100.0);
    EXPECT_DOUBLE_EQ(r.get_epsilon(), 0.001);
    EXPECT_EQ(static_cast<double>(r), 1.2346);
    EXPECT_EQ(r.precision(2), 2u);
    EXPECT_EQ(r.precision(3), 2u);
    EXPECT_EQ(r.get_precision(), 3u);
    r.round(1);
    EXPECT_EQ(static_cast<double>(r), 1.2);
    EXPECT_EQ(r.get_precision(), 1u);
}

// rounded returns a rounded copy with NO_PRECISION and leaves the original unchanged. In these
// cases the copy has autoround set when rounded at precision 2 and clear when rounded at precision
// 0.
TEST(RealRounded, GivesANumberWithoutPrecision) {
    const real r(0.125, false, 2);
    const real a = r.rounded();
    EXPECT_EQ(static_cast<double>(a), 0.13);
    EXPECT_EQ(a.get_precision(), real::NO_PRECISION);
    EXPECT_TRUE(a.get_autoround());
    const real b = r.rounded(0);
    EXPECT_EQ(static_cast<double>(b), 0.0);
    EXPECT_FALSE(b.get_autoround());
    EXPECT_FALSE(real(2.5, false, 0).rounded().get_autoround());
    EXPECT_EQ(static_cast<double>(r), 0.125) << "rounded() leaves the number alone";
}

// Pow10 gives exact powers of ten, and the amount and quantity factors equal 10 raised to their
// decimal counts.
TEST(Numerics, Pow10) {
    EXPECT_EQ(Numerics::Pow10(0), 1.0);
    EXPECT_EQ(Numerics::Pow10(3), 1000.0);
    EXPECT_EQ(Numerics::Pow10(4), 10000.0);
    EXPECT_EQ(Numerics::Pow10(6), 1000000.0);
    EXPECT_EQ(Numerics::Pow10(Numerics::DECIMALES_MONTO), Numerics::PRECISION_MONTO);
    EXPECT_EQ(Numerics::Pow10(Numerics::DECIMALES_CANTIDAD), Numerics::PRECISION_CANTIDAD);
}

// Numbers compare equal when they differ by less than the smaller epsilon. At precision 2 that
// epsilon is 0.001, so 1.0005 equals 1.0 while 1.004 is greater, and Compare returns -1, 0 or 1.
// With precision 4 against 2, the epsilon 0.00001 makes 1.0002 greater.
TEST(RealCompare, UsesTheSmallerTolerance) {
    const real one(1.0, false, 2);
    EXPECT_TRUE(real(1.0005, false, 2) == one);
    EXPECT_EQ(real::Compare(real(1.0005, false, 2), one), 0);
    EXPECT_TRUE(real(1.004, false, 2) > one);
    EXPECT_EQ(real::Compare(real(1.004, false, 2), one), 1);
    EXPECT_EQ(real::Compare(one, real(1.004, false, 2)), -1);
    // Exact when either has no precision.
    EXPECT_TRUE(real(1.0005, false, real::NO_PRECISION) > one);
    EXPECT_TRUE(one < real(1.0005, false, real::NO_PRECISION));
    // The more precise number's tolerance decides.
    EXPECT_TRUE(real(1.00005, false, 3) == real(1.0, false, 2));
    EXPECT_TRUE(real(1.0002, false, 4) > real(1.0, false, 2));
}

// a and a2 differ by 0.0004, under the 0.001 tolerance, so all six operators must treat them as
// equal.
TEST(RealCompare, AllOperatorsAgree) {
    const real a(1.0, false, 2), b(2.0, false, 2), a2(1.0004, false, 2);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(a <= b);
    EXPECT_TRUE(a <= a2);
    EXPECT_TRUE(b > a);
    EXPECT_TRUE(b >= a);
    EXPECT_TRUE(a >= a2);
    EXPECT_TRUE(a == a2);
    EXPECT_TRUE(a != b);
    EXPECT_FALSE(a != a2);
    EXPECT_FALSE(a < a2);
}

// a + b takes precision 3, the larger of the two, with factor 1000 and epsilon 0.0001, and the sum
// 1.2341 stays unrounded. The product with an autoround operand likewise stays 2.468.
TEST(RealArithmetic, CarriesTheLargerPrecisionWithoutRounding) {
    const real a(1.234, false, 2), b(0.0001, false, 3);
    const real s = a + b;
    EXPECT_DOUBLE_EQ(static_cast<double>(s), 1.2341);
    EXPECT_EQ(s.get_precision(), 3u);
    EXPECT_EQ(s.get_factor(), 1000.0);
    EXPECT_DOUBLE_EQ(s.get_epsilon(), 0.0001);
    EXPECT_FALSE(s.get_autoround());
    EXPECT_DOUBLE_EQ(static_cast<double>(a - b), 1.2339);
    EXPECT_DOUBLE_EQ(static_cast<double>(a * real(2.0, true, 0)), 2.468);
    EXPECT_DOUBLE_EQ(static_cast<double>(real(1.0, false, 2) / real(8.0, false, 0)), 0.125);

    // None wins over any number of decimals; factor and epsilon follow the others.
    const real m = real::CreateWithMaxPrecision(real(0, true, 2), real(0, true, real::NO_PRECISION), 3.0);
    EXPECT_EQ(m.get_precision(), real::NO_PRECISION);
    EXPECT_EQ(m.get_factor(), 100.0);
    EXPECT_EQ(m.get_epsilon(), 0.0);
    EXPECT_FALSE(m.get_autoround());
}

// The remainder gives the same results as std::fmod, so 7.5 % -2.0 is 1.5 and -7.5 % 2.0 is -1.5.
TEST(RealArithmetic, RemainderHasTheSignOfTheDividend) {
    EXPECT_DOUBLE_EQ(static_cast<double>(real(7.5, false, 2) % real(2.0, false, 2)), 1.5);
    EXPECT_DOUBLE_EQ(static_cast<double>(real(-7.5, false, 2) % real(2.0, false, 2)), -1.5);
    EXPECT_DOUBLE_EQ(static_cast<double>(real(7.5, false, 2) % real(-2.0, false, 2)), 1.5);
}

// Dividing by zero, or taking its remainder, yields 0 rather than infinity or NaN, at the larger
// precision 3 with epsilon 0.0001; /= keeps the target's precision 2.
TEST(RealArithmetic, DivisionByZeroGivesZeroWithTheCombinedPrecision) {
    const real five(5.0, false, 2), zero(0.0, false, 3);
    for (const real& r : {five / zero, five % zero}) {
        EXPECT_EQ(static_cast<double>(r), 0.0);
        EXPECT_EQ(r.get_precision(), 3u);
        EXPECT_DOUBLE_EQ(r.get_epsilon(), 0.0001);
    }
    real t(5.0, true, 2);
    t /= zero;
    EXPECT_EQ(static_cast<double>(t), 0.0);
    EXPECT_EQ(t.get_precision(), 2u);
}

// Only the value is copied. The autoround target at precision 2 rounds 0.1256 to 0.13. The plain
// target at precision 1 keeps 0.126, which the source had already rounded at its own construction.
TEST(RealAssignment, TakesOnlyTheValue) {
    real target(0.0, true, 2);
    target = real(0.1256, false, 3);
    EXPECT_EQ(static_cast<double>(target), 0.13);
    EXPECT_EQ(target.get_precision(), 2u);
    EXPECT_TRUE(target.get_autoround());

    real loose(0.0, false, 1);
    loose = real(0.1256, true, 3);
    EXPECT_EQ(static_cast<double>(loose), 0.126);
    EXPECT_EQ(loose.get_precision(), 1u);
    EXPECT_FALSE(loose.get_autoround());
}

// Each result is rounded at the target's precision 2: 1.125 becomes 1.13, 1.126 goes back to 1.13,
// 2.26 / 3 = 0.7533 becomes 0.75, and 0.75 % 0.5 = 0.25. Without autoround the sum stays 1.125.
TEST(RealAssignment, CompoundOperatorsKeepTheTargetPrecision) {
    real r(1.0, true, 2);
    r += real(0.125, false, 3);
    EXPECT_EQ(static_cast<double>(r), 1.13);
    EXPECT_EQ(r.get_precision(), 2u);
    r -= real(0.004, false, 3);
    EXPECT_EQ(static_cast<double>(r), 1.13);
    r *= real(2.0, false, 0);
    EXPECT_EQ(static_cast<double>(r), 2.26);
    r /= real(3.0, false, 0);
    EXPECT_EQ(static_cast<double>(r), 0.75);
    r %= real(0.5, false, 0);
    EXPECT_EQ(static_cast<double>(r), 0.25);

    real plain(1.0, false, 2);
    plain += real(0.125, false, 3);
    EXPECT_EQ(static_cast<double>(plain), 1.125);
}

// ++ and -- add or subtract exactly 1 without rounding, so three decimals survive at precision 2.
// Postfix returns the earlier value, and negation keeps the precision.
TEST(RealIncrement, AddsExactlyOneWithoutRounding) {
    real r(0.125, false, 2);
    EXPECT_EQ(static_cast<double>(++r), 1.125);
    const real before = r++;
    EXPECT_EQ(static_cast<double>(before), 1.125);
    EXPECT_EQ(static_cast<double>(r), 2.125);
    EXPECT_EQ(static_cast<double>(--r), 1.125);
    EXPECT_EQ(static_cast<double>(r--), 1.125);
    EXPECT_EQ(static_cast<double>(r), 0.125);
    const real n = -r;
    EXPECT_EQ(static_cast<double>(n), -0.125);
    EXPECT_EQ(n.get_precision(), 2u);
}

// ascii formats at the number's precision and returns the count written. Size 3 gives "3." and 2
// and leaves the next byte alone, while size 1 leaves room only for the terminator.
TEST(RealAscii, FormatsAtItsPrecisionAndCutsToTheBuffer) {
    const real r(3.14159, false, 2);
    EXPECT_EQ(Ascii(r), "3.14");
    EXPECT_EQ(Ascii(real(-2.5, false, 0)), "-2");  // printf's own rounding of the unrounded value
    EXPECT_EQ(Ascii(real(2.0, false, 3)), "2.000");

    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(r.ascii(buf, 3), 2u);
    EXPECT_STREQ(buf, "3.");
    EXPECT_EQ(buf[3], 'x');
    EXPECT_EQ(r.ascii(buf, 0), 0u);
    EXPECT_EQ(buf[0], '3') << "size 0 writes nothing";
    EXPECT_EQ(r.ascii(buf, 1), 0u);
    EXPECT_EQ(buf[0], '\0');
}

// Amount rounds 12.125 to 12.13 when built. currency adds "$ " and cuts like ascii, so size 4
// keeps "$ 1" and returns 3. Built from a real, it rounds that value and sets autoround.
TEST(Amount, RoundsToTwoDecimals) {
    const Amount a(12.125);
    EXPECT_EQ(static_cast<double>(a), 12.13);
    EXPECT_EQ(a.get_precision(), Numerics::DECIMALES_MONTO);
    char buf[32];
    EXPECT_EQ(a.currency(buf, sizeof buf), 7u);
    EXPECT_STREQ(buf, "$ 12.13");
    EXPECT_EQ(a.currency(buf, 4), 3u);
    EXPECT_STREQ(buf, "$ 1");

    const Amount from_real(real(1.23456, false, real::NO_PRECISION));
    EXPECT_EQ(static_cast<double>(from_real), 1.23);
    EXPECT_TRUE(from_real.get_autoround());
}

// Precision 2 survives +=, assignment from a 3-decimal real, and assignment from an Amount, and
// each result is rounded. Amount(0.375) is already 0.38 once the temporary is built.
TEST(Amount, KeepsTwoDecimalsWhateverItIsCombinedWith) {
    Amount a(1.0);
    a += real(0.125, false, 3);
    EXPECT_EQ(static_cast<double>(a), 1.13);
    EXPECT_EQ(a.get_precision(), 2u);

    Amount b(0.0);
    b = real(0.1256, false, 3);
    EXPECT_EQ(static_cast<double>(b), 0.13);
    EXPECT_EQ(b.get_precision(), 2u);

    Amount c(5.0);
    c = Amount(0.375);
    EXPECT_EQ(static_cast<double>(c), 0.38);
}

// Built from a real, a Quantity takes the value 1.23456 unrounded, although its precision is 3 and
// autoround is set; the next assignment rounds it to 1.235. Built from a double, it rounds at
// once, with halves going away from zero in both signs.
TEST(Quantity, TakesARealWithoutRoundingUntilNextAssigned) {
    const real src(1.23456, false, real::NO_PRECISION);
    Quantity q(src);
    EXPECT_EQ(static_cast<double>(q), 1.23456);
    EXPECT_EQ(q.get_precision(), Numerics::DECIMALES_CANTIDAD);
    EXPECT_TRUE(q.get_autoround());
    q = src;
    EXPECT_EQ(static_cast<double>(q), 1.235);

    EXPECT_EQ(static_cast<double>(Quantity(0.0005)), 0.001);
    EXPECT_EQ(static_cast<double>(Quantity(-0.0005)), -0.001);
}

// Reassigning the unique_ptr deletes the earlier Amount through the base pointer. Amount(2.375)
// holds 2.38, and Quantity(2.0625) holds 2.063.
TEST(RealPolymorphism, DerivedNumbersAreDestroyedThroughTheBase) {
    // Deleting through a pointer to the base is defined: real has a virtual
    // destructor (the sanitizer build checks the delete).
    std::unique_ptr<real> p = std::make_unique<Amount>(2.375);
    EXPECT_EQ(p->rounded_value(), 2.38);
    p = std::make_unique<Quantity>(2.0625);
    EXPECT_EQ(static_cast<double>(*p), 2.063);
    static_assert(std::has_virtual_destructor_v<real>);
}

}  // namespace
