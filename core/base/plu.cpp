#include "core/base/plu.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "core/base/little_endian.h"

namespace {

// Longest "%.0f" text of a finite double: 309 digits, a sign and the
// terminator, with room to spare.
constexpr std::size_t DOUBLE_TEXT_SIZE = 320;

}  // namespace

namespace PLUCode {

namespace {

// Every code is a 40-bit number; arithmetic on codes is modulo 2^40.
constexpr std::uint64_t CODE_MASK = (std::uint64_t{1} << (8 * SIZE)) - 1;

void store(std::uint64_t v, unsigned char* bytes) { LittleEndian::Encode(bytes, v, SIZE); }

}  // namespace

void from_ascii(const char* text, unsigned char* code) {
    std::uint64_t v = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        v = v * 10 & CODE_MASK;
        // The digit value of any character, computed as a signed 8-bit value less
        // '0' and taken as unsigned 32-bit: non-digits wrap, they are not refused.
        // It is added to the low byte in 32-bit arithmetic: the low byte keeps
        // the low 8 bits of that sum and only bits 8-15 of it carry into the
        // bytes above. For a digit this is plain addition.
        const unsigned digit = static_cast<unsigned>(static_cast<signed char>(*p) - '0');
        const unsigned sum = static_cast<unsigned>(v & 0xFF) + digit;
        v = ((v & ~std::uint64_t{0xFF}) + (sum & 0xFFFF)) & CODE_MASK;
    }
    store(v, code);
}

std::uint64_t value(const unsigned char* code) { return LittleEndian::Decode(code, SIZE); }

void to_ascii(char* text, const unsigned char* code) {
    // At most 13 digits, so the conversion always fits TEXT_SIZE - 1.
    const auto res = std::to_chars(text, text + TEXT_SIZE - 1, value(code));
    *res.ptr = '\0';
}

int compare_plu(const unsigned char* a, const unsigned char* b) {
    for (int i = SIZE - 1; i >= 0; --i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

}  // namespace PLUCode

// ---- PLU ------------------------------------------------------------------

PLU::PLU() {
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    Clear();
}

PLU::PLU(double value) : PLU() { FromDouble(value); }

PLU::PLU(const char* text) : PLU() { FromASCII(text); }

PLU::PLU(const unsigned char* code) : PLU() { FromCode(code); }

void PLU::FromCode(const unsigned char* code) { std::memcpy(Codigo, code, PLUCode::SIZE); }

void PLU::ToCode(unsigned char* code) const { std::memcpy(code, Codigo, PLUCode::SIZE); }

void PLU::FromASCII(const char* text) { PLUCode::from_ascii(text, Codigo); }

void PLU::ToASCII(char* text) const { PLUCode::to_ascii(text, Codigo); }

void PLU::FromDouble(double value) {
    // The buffer holds the "%.0f" text of any double, so nothing is cut and the
    // code is that integer modulo 2^40 (a negative value or nan/inf folds in by
    // the text rule, as any other text does).
    char text[DOUBLE_TEXT_SIZE];
    const int n = std::snprintf(text, sizeof text, "%.0f", value);
    if (n < 0) text[0] = '\0';
    PLUCode::from_ascii(text, Codigo);
}

double PLU::ToDouble() const {
    // Every 40-bit value is exact in a double.
    return static_cast<double>(PLUCode::value(Codigo));
}

void PLU::Clear() {
    Descripcion[0] = '\0';
    Departamento = 0;
    Flags = 0;
    Precio = 0.0;
    IVA = 0;
    IVA_FacturaA = 0;
    ImpInterno = 0.0;
}

void PLU::AddFlag(flags f) { Flags = Flags | f; }

void PLU::RemoveFlag(flags f) { Flags = Flags & ~static_cast<std::uint32_t>(f); }

bool PLU::TestFlag(flags f) const { return (Flags & f) == static_cast<std::uint32_t>(f); }

void PLU::SetFlag(flags f, bool on) {
    if (on) {
        AddFlag(f);
    } else {
        RemoveFlag(f);
    }
}

bool PLU::operator<(const PLU& other) const { return PLUCode::compare_plu(Codigo, other.Codigo) < 0; }

bool PLU::KeyLess(const unsigned char* a, const unsigned char* b) { return PLUCode::compare_plu(a, b) < 0; }

// ---- BottleLink -------------------------------------------------------------

void BottleLink::FromASCII(const char* codigo, const char* envase) {
    if (codigo != nullptr) PLUCode::from_ascii(codigo, Codigo);
    if (envase != nullptr) PLUCode::from_ascii(envase, Envase);
}

void BottleLink::ToASCII(char* codigo, char* envase) const {
    if (codigo != nullptr) PLUCode::to_ascii(codigo, Codigo);
    if (envase != nullptr) PLUCode::to_ascii(envase, Envase);
}

bool BottleLink::operator<(const BottleLink& other) const {
    // The key is the whole record: compare the two object images.
    return KeyLess(reinterpret_cast<const unsigned char*>(this), reinterpret_cast<const unsigned char*>(&other));
}

bool BottleLink::KeyLess(const unsigned char* a, const unsigned char* b) {
    const int c = PLUCode::compare_plu(a, b);
    if (c != 0) return c < 0;
    return PLUCode::compare_plu(a + PLUCode::SIZE, b + PLUCode::SIZE) < 0;
}

// ---- StockPLU ---------------------------------------------------------------

StockPLU::StockPLU() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }

StockPLU::StockPLU(const char* text) : StockPLU() { PLUCode::from_ascii(text, Codigo); }

StockPLU::StockPLU(const unsigned char* code) : StockPLU() { std::memcpy(Codigo, code, PLUCode::SIZE); }

bool StockPLU::operator<(const StockPLU& other) const { return PLUCode::compare_plu(Codigo, other.Codigo) < 0; }

bool StockPLU::KeyLess(const unsigned char* a, const unsigned char* b) { return PLUCode::compare_plu(a, b) < 0; }
