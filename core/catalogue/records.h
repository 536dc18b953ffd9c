// Record types of the catalogued data files.
//
// Every record is the byte image of one record of its data file: integers
// little-endian, Double fields IEEE 754 binary64, String fields fixed-size
// code page 850 text, Bool fields one byte (0 false, anything else true; held
// as a byte so that any stored value is a valid object), Binary fields raw
// bytes. Nineteen types are packed (record length = sum of the field sizes);
// the two ticket items are naturally aligned, so their records include padding.
// PLU, BottleLink and StockPLU come from core/base/plu.h.
//
// The key of a record is its first key-length bytes. Each type offers its key
// order as KeyLess over raw key bytes, which the record store applies to its
// table of key copies (never a whole record there); operator< calls KeyLess on
// two records. Every integer an order reads is unsigned little-endian and is
// read with memcpy, so keys may sit at any address.
//
// Thread-safety: plain values and pure functions; no shared state.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/base/message.h"
#include "core/base/plu.h"

static_assert(std::endian::native == std::endian::little, "records are stored as their in-memory image, little-endian");

// Unsigned little-endian reads of key fields at any address.
namespace RecordKeys {

inline std::uint16_t U16(const unsigned char* p) {
    std::uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline std::uint32_t U32(const unsigned char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Order of `count` consecutive 16-bit numbers, the first unequal one deciding.
inline bool LessU16s(const unsigned char* a, const unsigned char* b, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        const std::uint16_t x = U16(a + 2 * i), y = U16(b + 2 * i);
        if (x != y) return x < y;
    }
    return false;
}

// The C strcmp order of NUL-terminated texts held in a field of `size` bytes:
// a text that fills the field without a NUL ends at the field's end.
inline bool LessText(const unsigned char* a, const unsigned char* b, unsigned size) {
    for (unsigned i = 0; i < size; ++i) {
        if (a[i] != b[i]) return a[i] < b[i];
        if (a[i] == 0) return false;
    }
    return false;
}

template <class T>
const unsigned char* Bytes(const T& record) {
    return reinterpret_cast<const unsigned char*>(&record);
}

}  // namespace RecordKeys

// Declares the key order of a record type: KeyLess on key bytes and operator<
// on two records.
#define ZELBRIN_RECORD_ORDER(Type)                                       \
    static bool KeyLess(const unsigned char* a, const unsigned char* b); \
    bool operator<(const Type& other) const { return KeyLess(RecordKeys::Bytes(*this), RecordKeys::Bytes(other)); }

#pragma pack(push, 1)

// "acumfam.f": sales accumulated per cashier, family and subfamily.
// Key (Cajero, Fam, SubFam), 6 bytes.
struct AcumuladoFamilias {
    std::uint16_t Cajero;
    std::uint16_t Fam;
    std::uint16_t SubFam;
    double Cantidad;
    double Monto;
    ZELBRIN_RECORD_ORDER(AcumuladoFamilias)
};

// "acumplu.f": sales accumulated per article. Key Codigo (PLU code), 5 bytes.
struct AcumuladoPLU {
    unsigned char Codigo[PLUCode::SIZE];
    double Cantidad;
    double Monto;
    ZELBRIN_RECORD_ORDER(AcumuladoPLU)
};

// "cajeros.f": cashiers. Key Numero, 2 bytes.
struct Cajero {
    std::uint16_t Numero;
    std::uint32_t Clave;
    char Nombre[31];
    ZELBRIN_RECORD_ORDER(Cajero)
};

// "clientes.f": customers. Key ID (text, at most 12 characters and a NUL),
// 13 bytes.
struct Customer {
    char ID[13];
    std::uint8_t DocType;
    std::uint8_t Type;
    char Name[46];
    char Address1[46];
    char Address2[46];
    ZELBRIN_RECORD_ORDER(Customer)
};

// "dtos.f": departments. Key Numero, 2 bytes.
struct Departamento {
    std::uint16_t Numero;
    char Descripcion[24];
    std::uint8_t EsEnvase;  // Bool
    std::uint8_t IVA;
    double ImpuestoInterno;
    ZELBRIN_RECORD_ORDER(Departamento)
};

// "flatplu.f": articles on keys. Key Numero, 2 bytes.
struct FlatPLU {
    std::uint16_t Numero;
    char PLUCode[16];
    ZELBRIN_RECORD_ORDER(FlatPLU)
};

// "iva.f": VAT table. Key Codigo, 1 byte.
struct IVA {
    std::uint8_t Codigo;
    double Valor;
    ZELBRIN_RECORD_ORDER(IVA)
};

// "messages.f": Message, in core/base/message.h.

// "reportes.f": report options. Key Numero, 2 bytes.
struct OpcionesReporte {
    std::uint16_t Numero;
    char Nombre[16];
    unsigned char Familias[10];
    std::uint8_t PLUsIndivid;  // Bool
    std::uint8_t SoloTotales;  // Bool
    ZELBRIN_RECORD_ORDER(OpcionesReporte)
};

// "pagos.f": means of payment. Key Numero, 2 bytes.
struct Pago {
    std::uint16_t Numero;
    char Descripcion[24];
    double MaximoPago;
    double MaximoCambio;
    std::uint16_t NumeroCambio;
    std::uint8_t CambioOblig;    // Bool
    std::uint8_t SubtotalOblig;  // Bool
    ZELBRIN_RECORD_ORDER(Pago)
};

// "recdesc.f": surcharges and discounts. Key Numero, 2 bytes.
struct RecargoDescuento {
    std::uint16_t Numero;
    char Descripcion[24];
    double PorcFijo;
    std::uint8_t Signo;
    std::uint8_t SoloUno;  // Bool
    double MaxPorc;
    ZELBRIN_RECORD_ORDER(RecargoDescuento)
};

// "keyboard.f": keyboard layout. Key Physical, 1 byte.
struct KeyPrg {
    std::uint8_t Physical;
    std::uint8_t Restricted;  // Bool
    std::uint16_t Token;
    std::uint16_t SubToken;
    std::uint16_t PrgToken;
    char Alphanumeric[5];
    ZELBRIN_RECORD_ORDER(KeyPrg)
};

// "prefs.f": preferences. Key (Seccion, Variable), 2 bytes.
struct Preference {
    enum Sections : std::uint8_t {
        SectionGeneral = 0,  // general sales settings
        SectionDate = 1,     // date settings
    };

    std::uint8_t Seccion;  // a Sections value
    std::uint8_t Variable;
    char Valor[81];  // value text, NUL-terminated
    ZELBRIN_RECORD_ORDER(Preference)
};

// "updates.f": pending updates; travels whole. Key Number, 4 bytes.
namespace Updates {
struct Record {
    std::uint32_t Number;
    std::uint8_t Node;
    std::uint16_t Filecode;
    std::uint8_t UpdateType;
    unsigned char Key[20];
    ZELBRIN_RECORD_ORDER(Record)
};
}  // namespace Updates

// "cfams.f": family sales consolidated per date.
// Key (Fecha 32-bit, Cajero, Familia, SubFamilia), 10 bytes.
struct ConsolidadoFamilias {
    unsigned char Fecha[4];
    std::uint16_t Cajero;
    std::uint16_t Familia;
    std::uint16_t SubFamilia;
    double Cantidad;
    double Monto;
    ZELBRIN_RECORD_ORDER(ConsolidadoFamilias)
};

// "cplu.f": article sales consolidated per date.
// Key (Fecha 32-bit, Codigo in PLU-code order), 9 bytes.
struct ConsolidadoPLU {
    unsigned char Fecha[4];
    unsigned char Codigo[PLUCode::SIZE];
    double Cantidad;
    double Monto;
    ZELBRIN_RECORD_ORDER(ConsolidadoPLU)
};

#pragma pack(pop)

// The two ticket items are naturally aligned (8-byte alignment): their records
// carry padding that their field descriptors do not describe. The record store
// places them by their full length.

// "ticket.f": items of the ticket in progress. Key Numero, 4 bytes.
// Blob lies directly after Anulado (bytes 17-128); bytes 5-7 and 129-135 are
// padding.
namespace TicketTemporario {
struct Item {
    std::uint32_t Numero;
    std::uint8_t Tipo;
    double Monto;
    std::uint8_t Anulado;  // Bool
    unsigned char Blob[112];
    ZELBRIN_RECORD_ORDER(Item)
};
}  // namespace TicketTemporario

// "recover.f": ticket items kept for recovery. Key Numero, 4 bytes.
// Blob lies on the 8-byte boundary (bytes 8-71); bytes 5-7 are padding.
namespace TicketRecover {
struct Item {
    std::uint32_t Numero;
    std::uint8_t Tipo;
    alignas(8) unsigned char Blob[64];
    ZELBRIN_RECORD_ORDER(Item)
};
}  // namespace TicketRecover

#undef ZELBRIN_RECORD_ORDER

// ---------------------------------------------------------------------------
// Key orders.

inline bool AcumuladoFamilias::KeyLess(const unsigned char* a, const unsigned char* b) {
    return RecordKeys::LessU16s(a, b, 3);
}
inline bool AcumuladoPLU::KeyLess(const unsigned char* a, const unsigned char* b) {
    return PLUCode::compare_plu(a, b) < 0;
}
inline bool Cajero::KeyLess(const unsigned char* a, const unsigned char* b) {
    return RecordKeys::U16(a) < RecordKeys::U16(b);
}
inline bool Customer::KeyLess(const unsigned char* a, const unsigned char* b) {
    return RecordKeys::LessText(a, b, sizeof(Customer::ID));
}
inline bool Departamento::KeyLess(const unsigned char* a, const unsigned char* b) {
    return RecordKeys::U16(a) < RecordKeys::U16(b);
}
inline bool FlatPLU::KeyLess(const unsigned char* a, const unsigned char* b) {
    return RecordKeys::U16(a) < RecordKeys::U16(b);
}
inline bool IVA::KeyLess(const unsigned char* a, const unsigned char* b) { return a[0] < b[0]; }
inline bool OpcionesReporte::KeyLess(const unsigned char* a, const unsigned char* b) {
    return RecordKeys::U16(a) < RecordKeys::U16(b);
}
inline bool Pago::KeyLess(const unsigned char* a, const unsigned char* b) {
    return RecordKeys::U16(a) < RecordKeys::U16(b);
}
inline bool RecargoDescuento::KeyLess(const unsigned char* a, const unsigned char* b) {
    return RecordKeys::U16(a) < RecordKeys::U16(b);
}
inline bool KeyPrg::KeyLess(const unsigned char* a, const unsigned char* b) { return a[0] < b[0]; }
inline bool Preference::KeyLess(const unsigned char* a, const unsigned char* b) {
    if (a[0] != b[0]) return a[0] < b[0];
    return a[1] < b[1];
}
inline bool Updates::Record::KeyLess(const unsigned char* a, const unsigned char* b) {
    return RecordKeys::U32(a) < RecordKeys::U32(b);
}
inline bool ConsolidadoFamilias::KeyLess(const unsigned char* a, const unsigned char* b) {
    const std::uint32_t x = RecordKeys::U32(a), y = RecordKeys::U32(b);
    if (x != y) return x < y;
    return RecordKeys::LessU16s(a + 4, b + 4, 3);
}
inline bool ConsolidadoPLU::KeyLess(const unsigned char* a, const unsigned char* b) {
    const std::uint32_t x = RecordKeys::U32(a), y = RecordKeys::U32(b);
    if (x != y) return x < y;
    return PLUCode::compare_plu(a + 4, b + 4) < 0;
}
inline bool TicketTemporario::Item::KeyLess(const unsigned char* a, const unsigned char* b) {
    return RecordKeys::U32(a) < RecordKeys::U32(b);
}
inline bool TicketRecover::Item::KeyLess(const unsigned char* a, const unsigned char* b) {
    return RecordKeys::U32(a) < RecordKeys::U32(b);
}

// ---------------------------------------------------------------------------
// Layouts.

static_assert(sizeof(AcumuladoFamilias) == 22);
static_assert(offsetof(AcumuladoFamilias, Fam) == 2);
static_assert(offsetof(AcumuladoFamilias, SubFam) == 4);
static_assert(offsetof(AcumuladoFamilias, Cantidad) == 6);
static_assert(offsetof(AcumuladoFamilias, Monto) == 14);

static_assert(sizeof(AcumuladoPLU) == 21);
static_assert(offsetof(AcumuladoPLU, Cantidad) == 5);
static_assert(offsetof(AcumuladoPLU, Monto) == 13);

static_assert(sizeof(Cajero) == 37);
static_assert(offsetof(Cajero, Clave) == 2);
static_assert(offsetof(Cajero, Nombre) == 6);

static_assert(sizeof(Customer) == 153);
static_assert(offsetof(Customer, DocType) == 13);
static_assert(offsetof(Customer, Type) == 14);
static_assert(offsetof(Customer, Name) == 15);
static_assert(offsetof(Customer, Address1) == 61);
static_assert(offsetof(Customer, Address2) == 107);

static_assert(sizeof(Departamento) == 36);
static_assert(offsetof(Departamento, Descripcion) == 2);
static_assert(offsetof(Departamento, EsEnvase) == 26);
static_assert(offsetof(Departamento, IVA) == 27);
static_assert(offsetof(Departamento, ImpuestoInterno) == 28);

static_assert(sizeof(FlatPLU) == 18);
static_assert(offsetof(FlatPLU, PLUCode) == 2);

static_assert(sizeof(IVA) == 9);
static_assert(offsetof(IVA, Valor) == 1);

static_assert(sizeof(OpcionesReporte) == 30);
static_assert(offsetof(OpcionesReporte, Nombre) == 2);
static_assert(offsetof(OpcionesReporte, Familias) == 18);
static_assert(offsetof(OpcionesReporte, PLUsIndivid) == 28);
static_assert(offsetof(OpcionesReporte, SoloTotales) == 29);

static_assert(sizeof(Pago) == 46);
static_assert(offsetof(Pago, Descripcion) == 2);
static_assert(offsetof(Pago, MaximoPago) == 26);
static_assert(offsetof(Pago, MaximoCambio) == 34);
static_assert(offsetof(Pago, NumeroCambio) == 42);
static_assert(offsetof(Pago, CambioOblig) == 44);
static_assert(offsetof(Pago, SubtotalOblig) == 45);

static_assert(sizeof(RecargoDescuento) == 44);
static_assert(offsetof(RecargoDescuento, Descripcion) == 2);
static_assert(offsetof(RecargoDescuento, PorcFijo) == 26);
static_assert(offsetof(RecargoDescuento, Signo) == 34);
static_assert(offsetof(RecargoDescuento, SoloUno) == 35);
static_assert(offsetof(RecargoDescuento, MaxPorc) == 36);

static_assert(sizeof(KeyPrg) == 13);
static_assert(offsetof(KeyPrg, Restricted) == 1);
static_assert(offsetof(KeyPrg, Token) == 2);
static_assert(offsetof(KeyPrg, SubToken) == 4);
static_assert(offsetof(KeyPrg, PrgToken) == 6);
static_assert(offsetof(KeyPrg, Alphanumeric) == 8);

static_assert(sizeof(Preference) == 83);
static_assert(offsetof(Preference, Variable) == 1);
static_assert(offsetof(Preference, Valor) == 2);

static_assert(sizeof(Updates::Record) == 28);
static_assert(offsetof(Updates::Record, Node) == 4);
static_assert(offsetof(Updates::Record, Filecode) == 5);
static_assert(offsetof(Updates::Record, UpdateType) == 7);
static_assert(offsetof(Updates::Record, Key) == 8);

static_assert(sizeof(ConsolidadoFamilias) == 26);
static_assert(offsetof(ConsolidadoFamilias, Cajero) == 4);
static_assert(offsetof(ConsolidadoFamilias, Familia) == 6);
static_assert(offsetof(ConsolidadoFamilias, SubFamilia) == 8);
static_assert(offsetof(ConsolidadoFamilias, Cantidad) == 10);
static_assert(offsetof(ConsolidadoFamilias, Monto) == 18);

static_assert(sizeof(ConsolidadoPLU) == 25);
static_assert(offsetof(ConsolidadoPLU, Codigo) == 4);
static_assert(offsetof(ConsolidadoPLU, Cantidad) == 9);
static_assert(offsetof(ConsolidadoPLU, Monto) == 17);

static_assert(sizeof(TicketTemporario::Item) == 136);
static_assert(alignof(TicketTemporario::Item) == 8);
static_assert(offsetof(TicketTemporario::Item, Tipo) == 4);
static_assert(offsetof(TicketTemporario::Item, Monto) == 8);
static_assert(offsetof(TicketTemporario::Item, Anulado) == 16);
static_assert(offsetof(TicketTemporario::Item, Blob) == 17);

static_assert(sizeof(TicketRecover::Item) == 72);
static_assert(alignof(TicketRecover::Item) == 8);
static_assert(offsetof(TicketRecover::Item, Tipo) == 4);
static_assert(offsetof(TicketRecover::Item, Blob) == 8);

static_assert(std::is_trivially_copyable_v<AcumuladoFamilias> && std::is_trivially_copyable_v<AcumuladoPLU> &&
              std::is_trivially_copyable_v<Cajero> && std::is_trivially_copyable_v<Customer> &&
              std::is_trivially_copyable_v<Departamento> && std::is_trivially_copyable_v<FlatPLU> &&
              std::is_trivially_copyable_v<IVA> && std::is_trivially_copyable_v<Message> &&
              std::is_trivially_copyable_v<OpcionesReporte> && std::is_trivially_copyable_v<Pago> &&
              std::is_trivially_copyable_v<RecargoDescuento> && std::is_trivially_copyable_v<KeyPrg> &&
              std::is_trivially_copyable_v<Preference> && std::is_trivially_copyable_v<Updates::Record> &&
              std::is_trivially_copyable_v<ConsolidadoFamilias> && std::is_trivially_copyable_v<ConsolidadoPLU> &&
              std::is_trivially_copyable_v<TicketTemporario::Item> &&
              std::is_trivially_copyable_v<TicketRecover::Item>);
