// Layouts, descriptors, key lengths and key orders of the 21 record types.
#include "core/catalogue/records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "core/catalogue/record_info.h"

namespace {

// One row of facts about a record type: the file name and code the catalogue gives it, the
// struct's sizeof, its descriptor count, the sum of the descriptor sizes and its key length. The
// defaulted == lets EXPECT_EQ compare whole rows.
struct Layout {
    std::string file;
    unsigned code;
    unsigned recordLength;
    unsigned fieldCount;
    // The sum of the descriptor sizes. For most rows in the table it equals recordLength, but
    // ticket.f (136 against 126) and recover.f (72 against 69) have bytes that no descriptor
    // covers.
    unsigned fieldSum;
    unsigned keySize;
    bool operator==(const Layout&) const = default;
};

// Lets googletest print a failing row as readable text.
std::ostream& operator<<(std::ostream& os, const Layout& l) {
    return os << l.file << " code " << l.code << " length " << l.recordLength << " fields " << l.fieldCount << " sum "
              << l.fieldSum << " key " << l.keySize;
}

// Builds a Layout from the catalogue's information for T. GetFields fills the pointer and count,
// and the loop adds up the sizes. For IVA, Codigo:1 plus Valor:8 gives a sum of 9, which matches
// its sizeof of 9.
template <class T>
Layout Describe() {
    const DatafileField* fields;
    unsigned count;
    dbUtil::GetFields<T>(fields, count);
    unsigned sum = 0;
    for (unsigned i = 0; i < count; ++i) sum += fields[i].size;
    return {dbUtil::GetFilename<T>(), dbUtil::GetFilecode<T>(), static_cast<unsigned>(sizeof(T)), count, sum,
            dbUtil::GetKeySize<T>()};
}

// The file codes run from 1 to 23; codes 16 and 19 have no row.
TEST(RecordLayouts, EveryTypeHasItsLengthDescriptorsAndKeyLength) {
    const Layout expected[] = {
        {"acumfam.f", 1, 22, 5, 22, 6},     {"acumplu.f", 2, 21, 3, 21, 5},   {"cajeros.f", 3, 37, 3, 37, 2},
        {"clientes.f", 4, 153, 6, 153, 13}, {"dtos.f", 5, 36, 5, 36, 2},      {"flatplu.f", 6, 18, 2, 18, 2},
        {"iva.f", 7, 9, 2, 9, 1},           {"messages.f", 8, 52, 2, 52, 2},  {"reportes.f", 9, 30, 5, 30, 2},
        {"pagos.f", 10, 46, 7, 46, 2},      {"plu.f", 11, 53, 8, 53, 5},      {"recdesc.f", 12, 44, 6, 44, 2},
        {"bottles.f", 13, 10, 2, 10, 10},   {"keyboard.f", 14, 13, 6, 13, 1}, {"prefs.f", 15, 83, 3, 83, 2},
        {"ticket.f", 17, 136, 5, 126, 4},   {"recover.f", 18, 72, 3, 69, 4},  {"updates.f", 20, 28, 5, 28, 4},
        {"cfams.f", 21, 26, 6, 26, 10},     {"cplu.f", 22, 25, 4, 25, 9},     {"stock.f", 23, 29, 4, 29, 5},
    };
    // The rows are compared by index, so this order must match the expected table row for row.
    const Layout actual[] = {
        Describe<AcumuladoFamilias>(),
        Describe<AcumuladoPLU>(),
        Describe<Cajero>(),
        Describe<Customer>(),
        Describe<Departamento>(),
        Describe<FlatPLU>(),
        Describe<IVA>(),
        Describe<Message>(),
        Describe<OpcionesReporte>(),
        Describe<Pago>(),
        Describe<PLU>(),
        Describe<RecargoDescuento>(),
        Describe<BottleLink>(),
        Describe<KeyPrg>(),
        Describe<Preference>(),
        Describe<TicketTemporario::Item>(),
        Describe<TicketRecover::Item>(),
        Describe<Updates::Record>(),
        Describe<ConsolidadoFamilias>(),
        Describe<ConsolidadoPLU>(),
        Describe<StockPLU>(),
    };
    // The bound is the literal length of both arrays. A new type needs a row in each array and a
    // larger bound.
    for (unsigned i = 0; i < 21; ++i) EXPECT_EQ(actual[i], expected[i]);
}

// Writes each descriptor as name:type:size followed by a space, the last one included. One string
// comparison then checks the names, types, sizes and order of the fields together.
std::string Descriptors(const DatafileField* f, unsigned n) {
    std::string s;
    for (unsigned i = 0; i < n; ++i)
        s += std::string(f[i].name) + ":" + std::to_string(f[i].type) + ":" + std::to_string(f[i].size) + " ";
    return s;
}

template <class T>
std::string DescriptorsOf() {
    const DatafileField* f;
    unsigned n;
    dbUtil::GetFields<T>(f, n);
    return Descriptors(f, n);
}

// Each pair holds the rendered descriptors first and the expected text second.
TEST(RecordLayouts, DescriptorsNameTypeAndSizeEachField) {
    // name:type:size; types 0 Integer, 1 String, 2 Double, 3 Bool, 4 Binary.
    const std::pair<std::string, std::string> expected[] = {
        {DescriptorsOf<AcumuladoFamilias>(), "Cajero:0:2 Fam:0:2 SubFam:0:2 Cantidad:2:8 Monto:2:8 "},
        {DescriptorsOf<AcumuladoPLU>(), "Codigo:4:5 Cantidad:2:8 Monto:2:8 "},
        {DescriptorsOf<Cajero>(), "Numero:0:2 Clave:0:4 Nombre:1:31 "},
        {DescriptorsOf<Customer>(), "ID:1:13 DocType:0:1 Type:0:1 Name:1:46 Address1:1:46 Address2:1:46 "},
        {DescriptorsOf<Departamento>(), "Numero:0:2 Descripcion:1:24 EsEnvase:3:1 IVA:0:1 ImpuestoInterno:2:8 "},
        {DescriptorsOf<FlatPLU>(), "Numero:0:2 PLUCode:1:16 "},
        {DescriptorsOf<IVA>(), "Codigo:0:1 Valor:2:8 "},
        {DescriptorsOf<Message>(), "Numero:0:2 Texto:1:50 "},
        {DescriptorsOf<OpcionesReporte>(), "Numero:0:2 Nombre:1:16 Familias:4:10 PLUsIndivid:3:1 SoloTotales:3:1 "},
        {DescriptorsOf<Pago>(),
         "Numero:0:2 Descripcion:1:24 MaximoPago:2:8 MaximoCambio:2:8 NumeroCambio:0:2 CambioOblig:3:1 "
         "SubtotalOblig:3:1 "},
        {DescriptorsOf<PLU>(),
         "Codigo:4:5 Descripcion:1:24 Departamento:0:2 Flags:0:4 Precio:2:8 IVA:0:1 IVA_FacturaA:0:1 "
         "ImpInterno:2:8 "},
        {DescriptorsOf<RecargoDescuento>(),
         "Numero:0:2 Descripcion:1:24 PorcFijo:2:8 Signo:0:1 SoloUno:3:1 MaxPorc:2:8 "},
        {DescriptorsOf<BottleLink>(), "Codigo:4:5 Envase:4:5 "},
        {DescriptorsOf<KeyPrg>(), "Physical:0:1 Restricted:3:1 Token:0:2 SubToken:0:2 PrgToken:0:2 Alphanumeric:1:5 "},
        {DescriptorsOf<Preference>(), "Seccion:0:1 Variable:0:1 Valor:1:81 "},
        {DescriptorsOf<TicketTemporario::Item>(), "Numero:0:4 Tipo:0:1 Monto:2:8 Anulado:3:1 Blob:4:112 "},
        {DescriptorsOf<TicketRecover::Item>(), "Numero:0:4 Tipo:0:1 Blob:4:64 "},
        {DescriptorsOf<Updates::Record>(), "Number:0:4 Node:0:1 Filecode:0:2 UpdateType:0:1 Key:4:20 "},
        {DescriptorsOf<ConsolidadoFamilias>(),
         "Fecha:4:4 Cajero:0:2 Familia:0:2 SubFamilia:0:2 Cantidad:2:8 Monto:2:8 "},
        {DescriptorsOf<ConsolidadoPLU>(), "Fecha:4:4 Codigo:4:5 Cantidad:2:8 Monto:2:8 "},
        {DescriptorsOf<StockPLU>(), "Codigo:4:5 Pos:2:8 Min:2:8 Max:2:8 "},
    };
    // The structured binding takes the pair in that order, the rendered text as actual and the
    // literal as wanted.
    for (const auto& [actual, wanted] : expected) EXPECT_EQ(actual, wanted);
}

// A record built from its leading key bytes, the rest zero.
template <class T>
T WithKey(std::initializer_list<unsigned> bytes) {
    // Value-initialisation alone does not promise zero padding. The memset clears every byte, so
    // all bytes after the listed ones are zero.
    T r{};
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    unsigned char* p = reinterpret_cast<unsigned char*>(&r);
    // Copies the listed values into the leading bytes in order, each one cut to 8 bits.
    for (unsigned b : bytes) *p++ = static_cast<unsigned char>(b);
    return r;
}

// Two records have the same key when neither sorts before the other under operator<, even if their
// fields outside the key differ.
template <class T>
bool SameKey(const T& a, const T& b) {
    return !(a < b) && !(b < a);
}

TEST(KeyOrders, FamiliesCompareSixteenBitFieldsInTurn) {
    // Sets only the three key fields; everything else stays zero.
    auto fam = [](unsigned c, unsigned f, unsigned s) {
        AcumuladoFamilias r{};
        r.Cajero = static_cast<std::uint16_t>(c);
        r.Fam = static_cast<std::uint16_t>(f);
        r.SubFam = static_cast<std::uint16_t>(s);
        return r;
    };
    EXPECT_TRUE(fam(1, 2, 3) < fam(1, 3, 0));
    EXPECT_FALSE(fam(1, 3, 0) < fam(1, 2, 3));
    // On a little-endian host, 255 is stored as FF 00 and 256 as 00 01. A bytewise comparison
    // would put 256 first, but the key compares the numbers.
    EXPECT_TRUE(fam(255, 9, 9) < fam(256, 0, 0));  // numbers, not bytes
    AcumuladoFamilias a = fam(4, 5, 6), b = fam(4, 5, 6);
    // Monto lies outside the key, so changing it does not break the tie.
    a.Monto = 1;
    EXPECT_TRUE(SameKey(a, b));
}

TEST(KeyOrders, SixteenBitNumbersAreUnsigned) {
    auto dep = [](unsigned n) {
        Departamento d{};
        d.Numero = static_cast<std::uint16_t>(n);
        return d;
    };
    // This holds only for unsigned comparison; as a signed 16-bit value, 0x8000 would be negative.
    EXPECT_TRUE(dep(0x7FFF) < dep(0x8000));
    EXPECT_TRUE(dep(0x00FF) < dep(0x0100));
    // The raw bytes FF 00 read as 255 and 00 01 as 256. This assumes a little-endian host, as the
    // other byte-built keys here do.
    EXPECT_TRUE(WithKey<Cajero>({0xFF, 0x00}) < WithKey<Cajero>({0x00, 0x01}));
    // The bytes 01 7F make 0x7F01 and 00 80 make 0x8000, so 0x8000 must count as the larger
    // number.
    EXPECT_TRUE(WithKey<Pago>({0x01, 0x7F}) < WithKey<Pago>({0x00, 0x80}));
}

TEST(KeyOrders, CustomerIdsOrderLikeStrcmpOnUnsignedBytes) {
    // The record starts all zero, so an ID shorter than 13 bytes is followed by NULs.
    auto cust = [](const char* id) {
        Customer c{};
        std::memcpy(c.ID, id, std::strlen(id));  // may fill the field without a NUL
        return c;
    };
    // "123" sorts first because the NUL after it compares below '4'.
    EXPECT_TRUE(cust("123") < cust("1234"));
    EXPECT_FALSE(cust("1234") < cust("123"));
    // 'Z' is 0x5A and 'a' is 0x61: no case folding takes place.
    EXPECT_TRUE(cust("Z") < cust("a"));
    // 'z' (0x7A) comes before 0xA4 only because bytes compare unsigned; a signed char would make
    // 0xA4 negative.
    EXPECT_TRUE(cust("z") < cust("\xA4"));
    // A 13-character ID fills the field; bytes after it never take part.
    Customer a = cust("ABCDEFGHIJKLM"), b = cust("ABCDEFGHIJKLM");
    // DocType follows the 13-byte ID field. Giving the two records different DocType values shows
    // the comparison stops at 13 bytes.
    a.DocType = 1;
    b.DocType = 2;
    EXPECT_TRUE(SameKey(a, b));
    EXPECT_TRUE(cust("ABCDEFGHIJKLL") < cust("ABCDEFGHIJKLM"));
    // Bytes after the NUL do not count.
    Customer c = cust("AB"), d = cust("AB");
    // The NUL sits at index 2, so the 'x' at index 5 lies beyond the end of the string.
    c.ID[5] = 'x';
    EXPECT_TRUE(SameKey(c, d));
}

TEST(KeyOrders, ConsolidatedArticlesOrderByDateThenCode) {
    // The date is copied into Fecha in host byte order. The code is spread over 5 bytes, least
    // significant byte first.
    auto cplu = [](std::uint32_t date, std::uint64_t code) {
        ConsolidadoPLU r{};
        std::memcpy(r.Fecha, &date, 4);
        for (unsigned i = 0; i < 5; ++i) r.Codigo[i] = static_cast<unsigned char>(code >> (8 * i));
        return r;
    };
    EXPECT_TRUE(cplu(10, 255) < cplu(10, 256));
    // The date decides first: date 10 sorts before date 11 however large its code.
    EXPECT_TRUE(cplu(10, 999999) < cplu(11, 1));
    // On a little-endian host the two dates are stored as FF 00 00 00 and 00 01 00 00. The key
    // reads them as the numbers 255 and 256.
    EXPECT_TRUE(cplu(0x000000FF, 5) < cplu(0x00000100, 1));  // the date as a 32-bit number
    ConsolidadoPLU a = cplu(7, 42), b = cplu(7, 42);
    a.Monto = 3.5;
    EXPECT_TRUE(SameKey(a, b));
}

TEST(KeyOrders, ConsolidatedFamiliesOrderByDateThenFamilyKey) {
    auto cf = [](std::uint32_t date, unsigned c, unsigned f, unsigned s) {
        ConsolidadoFamilias r{};
        std::memcpy(r.Fecha, &date, 4);
        r.Cajero = static_cast<std::uint16_t>(c);
        r.Familia = static_cast<std::uint16_t>(f);
        r.SubFamilia = static_cast<std::uint16_t>(s);
        return r;
    };
    // The date outranks every field of the family key.
    EXPECT_TRUE(cf(1, 9, 9, 9) < cf(2, 0, 0, 0));
    EXPECT_TRUE(cf(1, 1, 2, 3) < cf(1, 1, 3, 0));
    // SubFamilia compares as a 16-bit number: 255 sorts before 256.
    EXPECT_TRUE(cf(1, 1, 2, 255) < cf(1, 1, 2, 256));
}

TEST(KeyOrders, SmallKeysAndThirtyTwoBitNumbers) {
    // The Preference key is two bytes: the section byte first, then the variable byte.
    EXPECT_TRUE(WithKey<Preference>({0, 14}) < WithKey<Preference>({1, 0}));
    EXPECT_TRUE(WithKey<Preference>({1, 0}) < WithKey<Preference>({1, 1}));
    // IVA's one-byte key compares unsigned, so 0x7F sorts before 0x80.
    EXPECT_TRUE(WithKey<IVA>({0x7F}) < WithKey<IVA>({0x80}));
    EXPECT_TRUE(WithKey<KeyPrg>({1}) < WithKey<KeyPrg>({200}));
    // The four key bytes form a little-endian 32-bit number: 0x00FFFFFF sorts before 0x01000000.
    EXPECT_TRUE(WithKey<Updates::Record>({0xFF, 0xFF, 0xFF, 0x00}) < WithKey<Updates::Record>({0, 0, 0, 1}));
    EXPECT_TRUE(WithKey<TicketTemporario::Item>({0xFF, 0, 0, 0}) < WithKey<TicketTemporario::Item>({0, 1, 0, 0}));
    // 0x7F000000 sorts before 0x80000000 only as unsigned 32-bit numbers.
    EXPECT_TRUE(WithKey<TicketRecover::Item>({0, 0, 0, 0x7F}) < WithKey<TicketRecover::Item>({0, 0, 0, 0x80}));
    // The 5-byte code compares as a number read least significant byte first: 255 sorts before
    // 256.
    EXPECT_TRUE(WithKey<AcumuladoPLU>({0xFF, 0, 0, 0, 0}) < WithKey<AcumuladoPLU>({0, 1, 0, 0, 0}));
}

// A 9-byte key (4-byte date plus 5-byte code) at offsets 1 and 10 puts the date at offsets that
// are not multiples of 4. KeyLess has to read it byte-safely.
TEST(KeyOrders, KeyLessReadsKeyBytesAtAnyAddress) {
    // Key-table entries of 9 bytes sit at odd addresses.
    unsigned char table[1 + 2 * 9] = {};
    unsigned char* a = table + 1;
    unsigned char* b = table + 10;
    // d2 is the smaller number, so b sorts before a even though its low bytes are larger.
    const std::uint32_t d1 = 0x01000000, d2 = 0x00FFFFFF;
    std::memcpy(a, &d1, 4);
    std::memcpy(b, &d2, 4);
    EXPECT_TRUE(ConsolidadoPLU::KeyLess(b, a));
    EXPECT_FALSE(ConsolidadoPLU::KeyLess(a, b));
}

}  // namespace
