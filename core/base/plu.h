// PLU codes and the records keyed by them.
//
// A PLU code identifies an article: a 5-byte unsigned binary number, least
// significant byte first (40 bits, at most 13 decimal digits), ordered
// numerically and written as decimal text without leading zeros.
//
// PLU, BottleLink and StockPLU are byte images of the records of "plu.f",
// "bottles.f" and "stock.f": packed, little-endian, the same in memory and on
// disk. They are trivially copyable, so the record store moves them with
// memcpy; every constructor zeroes the whole record so no stray byte reaches a
// file or a key. Each record also offers its key order as a comparison of raw
// key bytes (KeyLess), for key tables that hold only the leading key bytes.
//
// Thread-safety: plain values and pure functions; no shared state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace PLUCode {

// Bytes of a code.
constexpr unsigned SIZE = 5;
// Buffer size that holds any code as text: 13 digits and the terminator.
constexpr unsigned TEXT_SIZE = 14;
// Largest code value, 2^40 - 1.
constexpr std::uint64_t MAX_VALUE = (std::uint64_t{1} << 40) - 1;

// Decimal text to a code. Nothing is validated: the value wraps modulo 2^40
// and a character that is not a digit is folded in by the same arithmetic
// (so "-5" gives 655335). Callers that need a meaningful code pass digits.
void from_ascii(const char* text, unsigned char* code);

// Code to decimal text; `text` holds at least TEXT_SIZE characters.
void to_ascii(char* text, const unsigned char* code);

// -1, 0 or 1 as code `a` is numerically smaller than, equal to or greater
// than `b` (byte 4 first, down to byte 0).
int compare_plu(const unsigned char* a, const unsigned char* b);

// The code's numeric value.
std::uint64_t value(const unsigned char* code);

}  // namespace PLUCode

#pragma pack(push, 1)

// Article record of "plu.f" (53 bytes; key: Codigo).
class PLU {
public:
    // Article flag bits. No bit is named: the flag operations are generic
    // bit-set operations on Flags.
    enum flags : std::uint32_t {};

    unsigned char Codigo[PLUCode::SIZE];
    char Descripcion[24];  // code page 850, NUL-terminated within the field
    std::uint16_t Departamento;
    std::uint32_t Flags;
    double Precio;
    std::uint8_t IVA;
    std::uint8_t IVA_FacturaA;
    double ImpInterno;

    PLU();
    explicit PLU(double value);
    explicit PLU(const char* text);
    explicit PLU(const unsigned char* code);

    void FromCode(const unsigned char* code);
    void ToCode(unsigned char* code) const;
    void FromASCII(const char* text);
    void ToASCII(char* text) const;
    // Rounds `value` to an integer as "%.0f" does and converts that text.
    void FromDouble(double value);
    double ToDouble() const;

    // Empties the description (first byte only) and zeroes every other field
    // except Codigo.
    void Clear();

    void AddFlag(flags f);
    void RemoveFlag(flags f);
    bool TestFlag(flags f) const;  // every bit of f set; f == 0 gives true
    void SetFlag(flags f, bool on);

    bool operator<(const PLU& other) const;
    // Key order on raw key bytes (the first 5 bytes of a record).
    static bool KeyLess(const unsigned char* a, const unsigned char* b);
};

// Bottle link of "bottles.f" (10 bytes; key: the whole record): an article
// and the bottle (container) article that goes with it.
class BottleLink {
public:
    unsigned char Codigo[PLUCode::SIZE]{};
    unsigned char Envase[PLUCode::SIZE]{};

    // Converts each text that is not null into its field; a null text leaves
    // its field as it is.
    void FromASCII(const char* codigo, const char* envase);
    // Writes each field's text into its buffer when the buffer is not null.
    void ToASCII(char* codigo, char* envase) const;

    // By Codigo, then by Envase.
    bool operator<(const BottleLink& other) const;
    static bool KeyLess(const unsigned char* a, const unsigned char* b);
};

// Stock record of "stock.f" (29 bytes; key: Codigo).
class StockPLU {
public:
    unsigned char Codigo[PLUCode::SIZE];
    double Pos;  // stock position (quantity held)
    double Min;
    double Max;

    StockPLU();
    explicit StockPLU(const char* text);
    explicit StockPLU(const unsigned char* code);

    bool operator<(const StockPLU& other) const;
    static bool KeyLess(const unsigned char* a, const unsigned char* b);
};

#pragma pack(pop)

static_assert(sizeof(PLU) == 53);
static_assert(offsetof(PLU, Descripcion) == 5);
static_assert(offsetof(PLU, Departamento) == 29);
static_assert(offsetof(PLU, Flags) == 31);
static_assert(offsetof(PLU, Precio) == 35);
static_assert(offsetof(PLU, IVA) == 43);
static_assert(offsetof(PLU, IVA_FacturaA) == 44);
static_assert(offsetof(PLU, ImpInterno) == 45);
static_assert(sizeof(BottleLink) == 10);
static_assert(offsetof(BottleLink, Envase) == 5);
static_assert(sizeof(StockPLU) == 29);
static_assert(offsetof(StockPLU, Pos) == 5);
static_assert(offsetof(StockPLU, Min) == 13);
static_assert(offsetof(StockPLU, Max) == 21);
static_assert(std::is_trivially_copyable_v<PLU>);
static_assert(std::is_trivially_copyable_v<BottleLink>);
static_assert(std::is_trivially_copyable_v<StockPLU>);
