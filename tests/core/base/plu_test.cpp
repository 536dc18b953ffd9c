/*
 * Checks the five-byte PLU code conversions and the PLU, StockPLU and BottleLink records built on
 * them: text and double input taken modulo 2^40, numeric ordering, byte layout, constructors,
 * Clear and flags. The local helpers wrap the raw pointer conversions in std::array, so whole
 * codes compare with EXPECT_EQ and print on failure. BuiltOverGarbage lets the constructor tests
 * see every byte an object leaves behind.
 */
#include "core/base/plu.h"

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

namespace {

using Code = std::array<unsigned char, PLUCode::SIZE>;

// Writes v low byte first and drops the bits above the fifth byte, so CodeOf(256) is {0, 1, 0, 0,
// 0}.
Code CodeOf(std::uint64_t v) {
    Code c{};
    for (unsigned i = 0; i < PLUCode::SIZE; ++i) c[i] = static_cast<unsigned char>(v >> (8 * i));
    return c;
}

// Starts zeroed, so any byte from_ascii leaves unwritten compares as 0.
Code CodeFromText(const char* text) {
    Code c{};
    PLUCode::from_ascii(text, c.data());
    return c;
}

// TEXT_SIZE holds the largest code text, 13 digits and its terminator.
std::string TextOf(const Code& c) {
    char text[PLUCode::TEXT_SIZE];
    PLUCode::to_ascii(text, c.data());
    return text;
}

Code CodeOf(const PLU& p) {
    Code c{};
    p.ToCode(c.data());
    return c;
}

struct TextCase {
    const char* text;
    Code code;
};

class PluFromText : public ::testing::TestWithParam<TextCase> {};

TEST_P(PluFromText, GivesTheCodeModulo2To40WithoutValidating) {
    EXPECT_EQ(CodeFromText(GetParam().text), GetParam().code) << "text \"" << GetParam().text << "\"";
}

// Each character adds (c - '0') taken as 16 bits: '-' adds 65533, so "-5" is 65533 * 10 + 5 =
// 655335, and a blank adds 65520, giving 6552012 for " 12". The text 7790000000000 keeps
// 7790000000000 - 7 * 2^40 = 93418605568.
INSTANTIATE_TEST_SUITE_P(Table, PluFromText,
                         ::testing::Values(TextCase{"0", Code{0, 0, 0, 0, 0}}, TextCase{"", Code{0, 0, 0, 0, 0}},
                                           TextCase{"1234567", Code{0x87, 0xD6, 0x12, 0x00, 0x00}},
                                           TextCase{"1099511627775", Code{0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
                                           TextCase{"1099511627776", Code{0, 0, 0, 0, 0}},
                                           TextCase{"7790000000000", Code{0x00, 0xCC, 0x2E, 0xC0, 0x15}},
                                           TextCase{"0000000000000000000042", CodeOf(42)},
                                           // Non-digits fold in by the same arithmetic, no error.
                                           TextCase{"-5", CodeOf(655335)}, TextCase{" 12", CodeOf(6552012)},
                                           // A code-page-850 letter is a negative signed char.
                                           TextCase{"\xA4", CodeOf((0x100000000ull - 140) & 0xFFFF)}));

TEST(PluCodeText, CodeToTextHasNoLeadingZeros) {
    EXPECT_EQ(TextOf(Code{0, 0, 0, 0, 0}), "0");
    EXPECT_EQ(TextOf(Code{0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), "1099511627775");
    EXPECT_EQ(TextOf(CodeOf(256)), "256");
    EXPECT_EQ(TextOf(CodeOf(93418605568ull)), "93418605568");
}

// Texts within 0..2^40-1 that have no leading zeros round-trip; the list straddles each byte
// boundary, so a carry between bytes would show.
TEST(PluCodeText, DigitTextsRoundTrip) {
    for (const char* t : {"0", "1", "9", "10", "255", "256", "65535", "65536", "16777216", "4294967296", "999999999999",
                          "1000000000000", "1099511627774", "1099511627775"}) {
        EXPECT_EQ(TextOf(CodeFromText(t)), t);
    }
}

// The 0xEE and 'x' fills stand for neighbouring memory: a 23-digit text still writes only SIZE
// bytes, and the largest code's text ends within TEXT_SIZE.
TEST(PluCodeText, ConversionNeverWritesPastTheFiveCodeBytes) {
    unsigned char buf[8];
    std::memset(buf, 0xEE, sizeof buf);
    PLUCode::from_ascii("99999999999999999999999", buf);
    for (unsigned i = PLUCode::SIZE; i < sizeof buf; ++i) EXPECT_EQ(buf[i], 0xEE) << i;

    char text[PLUCode::TEXT_SIZE + 4];
    std::memset(text, 'x', sizeof text);
    const unsigned char max[PLUCode::SIZE] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    PLUCode::to_ascii(text, max);
    EXPECT_STREQ(text, "1099511627775");
    for (unsigned i = PLUCode::TEXT_SIZE; i < sizeof text; ++i) EXPECT_EQ(text[i], 'x') << i;
}

// 255 is {0xFF, 0, ...} and 256 is {0, 1, ...}, so a byte compare starting at byte 0 would put 256
// first; compare_plu orders by value and returns -1, 0 or 1, and the operators and KeyLess of both
// records follow it.
TEST(PluCodeOrder, IsNumericNotByteOrder) {
    const Code c255 = CodeOf(255), c256 = CodeOf(256);
    EXPECT_EQ(PLUCode::compare_plu(c255.data(), c256.data()), -1);
    EXPECT_EQ(PLUCode::compare_plu(c256.data(), c255.data()), 1);
    EXPECT_EQ(PLUCode::compare_plu(c256.data(), c256.data()), 0);
    const Code top = CodeOf(PLUCode::MAX_VALUE), low = CodeOf(PLUCode::MAX_VALUE - 1);
    EXPECT_EQ(PLUCode::compare_plu(low.data(), top.data()), -1);
    EXPECT_TRUE(PLU(c255.data()) < PLU(c256.data()));
    EXPECT_FALSE(PLU(c256.data()) < PLU(c255.data()));
    EXPECT_FALSE(PLU(c256.data()) < PLU(c256.data()));
    EXPECT_TRUE(PLU::KeyLess(c255.data(), c256.data()));
    EXPECT_TRUE(StockPLU(c255.data()) < StockPLU(c256.data()));
    EXPECT_FALSE(StockPLU("256") < StockPLU("255"));
    EXPECT_TRUE(StockPLU::KeyLess(c255.data(), c256.data()));
}

struct DoubleCase {
    double value;
    std::uint64_t code;
};

class PluFromDouble : public ::testing::TestWithParam<DoubleCase> {};

// The constructor and FromDouble must agree: 12345.6 rounds up, 12345.4 rounds down, and 2^40 + 7
// and 2^50 + 3 keep only their low 40 bits.
TEST_P(PluFromDouble, RoundsToAnIntegerAndTakesItModulo2To40) {
    const PLU p(GetParam().value);
    EXPECT_EQ(CodeOf(p), CodeOf(GetParam().code)) << GetParam().value;
    PLU q;
    q.FromDouble(GetParam().value);
    EXPECT_EQ(CodeOf(q), CodeOf(GetParam().code));
}

INSTANTIATE_TEST_SUITE_P(Table, PluFromDouble,
                         ::testing::Values(DoubleCase{0.0, 0}, DoubleCase{12345.6, 12346}, DoubleCase{12345.4, 12345},
                                           DoubleCase{1099511627775.0, PLUCode::MAX_VALUE},
                                           DoubleCase{1099511627776.0, 0}, DoubleCase{1099511627776.0 + 7, 7},
                                           DoubleCase{std::ldexp(1.0, 50) + 3, 3},
                                           // Negative values follow the text rule: "-5".
                                           DoubleCase{-5.0, 655335},
                                           // Far beyond 39 digits the text is long; the integer is a
                                           // multiple of 2^40 so the code is 0, and nothing overruns.
                                           DoubleCase{1e39, 0}, DoubleCase{1e300, 0}, DoubleCase{DBL_MAX, 0}));

TEST(PluFromDouble, HugeNegativeAndNonFiniteValuesFollowTheTextRule) {
    // "-" then 309 digits: whatever the '-' folds in is multiplied by 10^309,
    // a multiple of 2^40, and the digits' value is one too.
    EXPECT_EQ(CodeOf(PLU(-DBL_MAX)), CodeOf(0));
    EXPECT_EQ(CodeOf(PLU(-1e300)), CodeOf(0));
    EXPECT_EQ(CodeOf(PLU(-1e12)), CodeFromText("-1000000000000"));
    // A non-finite value gives whatever the text "inf" folds to; the test does not pin that number
    // down.
    EXPECT_EQ(CodeOf(PLU(INFINITY)), CodeOf(PLU("inf")));
}

TEST(PluToDouble, GivesTheCodeValue) {
    EXPECT_EQ(PLU(12345.6).ToDouble(), 12346.0);
    EXPECT_EQ(PLU("1099511627775").ToDouble(), 1099511627775.0);
    EXPECT_EQ(PLU().ToDouble(), 0.0);
}

// The text constructor keeps 7790000000000 modulo 2^40, hence 93418605568; FromASCII then replaces
// the code in place.
TEST(PluRecord, TextConstructorAndAsciiRoundTrip) {
    PLU p("7790000000000");
    char text[PLUCode::TEXT_SIZE];
    p.ToASCII(text);
    EXPECT_STREQ(text, "93418605568");
    p.FromASCII("42");
    p.ToASCII(text);
    EXPECT_STREQ(text, "42");
}

// Every constructor leaves no byte from the memory it was built in.
template <typename T, typename... Args>
std::array<unsigned char, sizeof(T)> BuiltOverGarbage(Args... args) {
    // Any byte still 0xA5 after construction, padding included, was left unwritten by the
    // constructor; the bytes are copied out before the destructor runs.
    alignas(8) unsigned char mem[sizeof(T)];
    std::memset(mem, 0xA5, sizeof mem);
    T* obj = new (mem) T(args...);
    std::array<unsigned char, sizeof(T)> bytes;
    std::memcpy(bytes.data(), obj, sizeof(T));
    obj->~T();
    return bytes;
}

template <std::size_t N>
void ExpectZeroFrom(const std::array<unsigned char, N>& bytes, std::size_t from) {
    for (std::size_t i = from; i < N; ++i) EXPECT_EQ(bytes[i], 0) << "byte " << i;
}

// The code-pointer constructor copies five bytes and zeroes the rest; StockPLU("256") stores its
// code low byte first, so byte 1 is 1 and byte 0 is 0.
TEST(PluRecord, ConstructorsZeroTheWholeRecord) {
    ExpectZeroFrom(BuiltOverGarbage<PLU>(), 0);
    ExpectZeroFrom(BuiltOverGarbage<PLU>(0.0), 0);
    ExpectZeroFrom(BuiltOverGarbage<PLU>("0"), 0);
    const unsigned char code[PLUCode::SIZE] = {1, 2, 3, 4, 5};
    const auto b = BuiltOverGarbage<PLU>(static_cast<const unsigned char*>(code));
    EXPECT_EQ(0, std::memcmp(b.data(), code, sizeof code));
    ExpectZeroFrom(b, PLUCode::SIZE);

    ExpectZeroFrom(BuiltOverGarbage<StockPLU>(), 0);
    const auto s = BuiltOverGarbage<StockPLU>("256");
    EXPECT_EQ(s[1], 1);
    EXPECT_EQ(s[0], 0);
    ExpectZeroFrom(s, 2);
    ExpectZeroFrom(BuiltOverGarbage<StockPLU>(static_cast<const unsigned char*>(code)), PLUCode::SIZE);

    ExpectZeroFrom(BuiltOverGarbage<BottleLink>(), 0);
}

// The multi-byte fields lie at odd offsets: tests read them by value (unary
// plus), never by reference.
TEST(PluRecord, ClearKeepsTheCodeAndEmptiesTheRest) {
    PLU p("1234567");
    std::strcpy(p.Descripcion,
                "Art\xA1"
                "culo");
    p.Departamento = 7;
    p.Flags = 0xFFFFFFFF;
    p.Precio = 1.5;
    p.IVA = 2;
    p.IVA_FacturaA = 3;
    p.ImpInterno = 0.25;
    // Clear keeps the five code bytes and zeroes every other field set above.
    p.Clear();
    EXPECT_EQ(CodeOf(p), CodeFromText("1234567"));
    EXPECT_STREQ(p.Descripcion, "");
    EXPECT_EQ(+p.Departamento, 0);
    EXPECT_EQ(+p.Flags, 0u);
    EXPECT_EQ(+p.Precio, 0.0);
    EXPECT_EQ(+p.IVA, 0);
    EXPECT_EQ(+p.IVA_FacturaA, 0);
    EXPECT_EQ(+p.ImpInterno, 0.0);
}

// Each field is stored low byte first with no padding: Departamento at 29-30, Flags at 31-34,
// Precio at 35-42, IVA at 43, IVA_FacturaA at 44 and ImpInterno at 45-52. img[4] checks that the
// code fills bytes 0-4.
TEST(PluRecord, FieldsLieAtTheirFileOffsets) {
    PLU p("1099511627775");
    p.Departamento = 0x0102;
    p.Flags = 0x03040506;
    p.Precio = 2.0;
    p.IVA = 9;
    p.IVA_FacturaA = 10;
    p.ImpInterno = -1.0;
    unsigned char img[sizeof(PLU)];
    std::memcpy(img, &p, sizeof img);
    EXPECT_EQ(img[4], 0xFF);
    EXPECT_EQ(img[29], 0x02);
    EXPECT_EQ(img[30], 0x01);
    EXPECT_EQ(img[31], 0x06);
    EXPECT_EQ(img[34], 0x03);
    double d;
    std::memcpy(&d, img + 35, 8);
    EXPECT_EQ(d, 2.0);
    EXPECT_EQ(img[43], 9);
    EXPECT_EQ(img[44], 10);
    std::memcpy(&d, img + 45, 8);
    EXPECT_EQ(d, -1.0);
}

// TestFlag is true only when every bit of its argument is set. With Flags at 0, flags(0) is true;
// after adding 6, flags(2) is true but flags(3) is not, because bit 0 is clear. RemoveFlag(4) then
// leaves 2.
TEST(PluFlags, AreGenericBitSetOperations) {
    PLU p;
    EXPECT_TRUE(p.TestFlag(PLU::flags(0)));
    p.AddFlag(PLU::flags(6));
    EXPECT_TRUE(p.TestFlag(PLU::flags(2)));
    EXPECT_TRUE(p.TestFlag(PLU::flags(6)));
    EXPECT_FALSE(p.TestFlag(PLU::flags(3)));
    p.RemoveFlag(PLU::flags(4));
    EXPECT_EQ(+p.Flags, 2u);
    p.SetFlag(PLU::flags(0x80000000u), true);
    EXPECT_EQ(+p.Flags, 0x80000002u);
    p.SetFlag(PLU::flags(2), false);
    EXPECT_EQ(+p.Flags, 0x80000000u);
}

BottleLink Link(const char* codigo, const char* envase) {
    BottleLink b;
    b.FromASCII(codigo, envase);
    return b;
}

// The code decides first, so ("5","9") comes before ("6","1"). The bottle breaks ties and is
// compared numerically, as 255 < 256 shows. KeyLess orders the raw record bytes the same way.
TEST(BottleLinkRecord, OrdersByCodeThenBottle) {
    EXPECT_TRUE(Link("5", "9") < Link("6", "1"));
    EXPECT_FALSE(Link("6", "1") < Link("5", "9"));
    EXPECT_TRUE(Link("5", "1") < Link("5", "2"));
    EXPECT_FALSE(Link("5", "2") < Link("5", "1"));
    EXPECT_FALSE(Link("5", "2") < Link("5", "2"));
    EXPECT_TRUE(Link("5", "255") < Link("5", "256"));

    const BottleLink a = Link("5", "9"), b = Link("6", "1");
    EXPECT_TRUE(
        BottleLink::KeyLess(reinterpret_cast<const unsigned char*>(&a), reinterpret_cast<const unsigned char*>(&b)));
}

// A null text leaves its half of the link alone and a null buffer is skipped: "789" replaces only
// the bottle, and "1" replaces only the code.
TEST(BottleLinkRecord, NullTextsAndBuffersLeaveTheirFieldAlone) {
    BottleLink b = Link("123", "456");
    b.FromASCII(nullptr, "789");
    char codigo[PLUCode::TEXT_SIZE] = "unchanged";
    char envase[PLUCode::TEXT_SIZE];
    b.ToASCII(nullptr, envase);
    EXPECT_STREQ(codigo, "unchanged");
    EXPECT_STREQ(envase, "789");
    b.FromASCII("1", nullptr);
    b.ToASCII(codigo, envase);
    EXPECT_STREQ(codigo, "1");
    EXPECT_STREQ(envase, "789");
}

}  // namespace
