// What the catalogue knows per record type: its file code and bare file name,
// its key length and the field descriptors written into the header of a new
// file of that type. One explicit version of RecordInfo per record type;
// GetFilename<T>, GetFilecode<T>, GetKeySize<T> and GetFields<T> read it.
//
// Thread-safety: constant data only.
#pragma once

#include "core/base/plu.h"
#include "core/catalogue/filecodes.h"
#include "core/catalogue/records.h"
#include "core/store/datafile_format.h"

namespace dbUtil {

// Declared but never defined: naming GetFilename<T> or any other reader below for a type without
// an explicit version fails to compile, so an uncatalogued type is caught at build time.
template <class T>
struct RecordInfo;  // one explicit version per catalogued record type

// What each version of RecordInfo holds: the file code, the bare file name,
// the key length and the field descriptors of its record type.
template <Filecodes::Codes Code, const char* Filename, unsigned KeySize, const auto& Fields>
struct RecordInfoOf {
    // The four values arrive as template arguments, so each version states them once in its
    // base-class list below and they are compile-time constants.
    static constexpr Filecodes::Codes code = Code;
    // Filename must name an array with linkage, which the Filenames constants are; the stored
    // pointer is that array's own address.
    static constexpr const char* filename = Filename;
    static constexpr unsigned keySize = KeySize;
    // Held as a reference so the table keeps its array type; were it a pointer, the sizeof in
    // GetFields would measure the pointer instead of the table.
    static constexpr const auto& fields = Fields;
};

template <class T>
const char* GetFilename() {
    return RecordInfo<T>::filename;
}

template <class T>
Filecodes::Codes GetFilecode() {
    return RecordInfo<T>::code;
}

template <class T>
unsigned GetKeySize() {
    // Keys are read from the record's first keySize bytes; in every version below it equals the
    // summed widths of the leading fields, e.g. ConsolidadoFamilias 4 + 2 + 2 + 2 = 10.
    return RecordInfo<T>::keySize;
}

// T's constant descriptor table and its number of entries (DatafileField is
// DataFile<T>::Field).
template <class T>
void GetFields(const DatafileField*& fields, unsigned& count) {
    fields = RecordInfo<T>::fields;
    // The array's total size over one entry's size: 3 for Preference, 5 for AcumuladoFamilias.
    count = sizeof RecordInfo<T>::fields / sizeof RecordInfo<T>::fields[0];
}

namespace FieldDescriptors {
using F = DatafileField;
using namespace DatafileFormat;

// Each entry is a field name, its kind and its width, in record order, as written into a new
// file's header; here the widths sum to 2 + 2 + 2 + 8 + 8 = 22.
inline constexpr F AcumuladoFamilias[] = {
    {"Cajero", Integer, 2}, {"Fam", Integer, 2}, {"SubFam", Integer, 2}, {"Cantidad", Double, 8}, {"Monto", Double, 8},
};
inline constexpr F AcumuladoPLU[] = {
    {"Codigo", Binary, 5},
    {"Cantidad", Double, 8},
    {"Monto", Double, 8},
};
inline constexpr F Cajero[] = {
    {"Numero", Integer, 2},
    {"Clave", Integer, 4},
    {"Nombre", String, 31},
};
inline constexpr F Customer[] = {
    {"ID", String, 13},   {"DocType", Integer, 1},  {"Type", Integer, 1},
    {"Name", String, 46}, {"Address1", String, 46}, {"Address2", String, 46},
};
inline constexpr F Departamento[] = {
    {"Numero", Integer, 2}, {"Descripcion", String, 24},    {"EsEnvase", Bool, 1},
    {"IVA", Integer, 1},    {"ImpuestoInterno", Double, 8},
};
inline constexpr F FlatPLU[] = {
    {"Numero", Integer, 2},
    {"PLUCode", String, 16},
};
inline constexpr F IVA[] = {
    {"Codigo", Integer, 1},
    {"Valor", Double, 8},
};
inline constexpr F Message[] = {
    {"Numero", Integer, 2},
    {"Texto", String, 50},
};
inline constexpr F OpcionesReporte[] = {
    {"Numero", Integer, 2},   {"Nombre", String, 16},   {"Familias", Binary, 10},
    {"PLUsIndivid", Bool, 1}, {"SoloTotales", Bool, 1},
};
inline constexpr F Pago[] = {
    {"Numero", Integer, 2},       {"Descripcion", String, 24}, {"MaximoPago", Double, 8},  {"MaximoCambio", Double, 8},
    {"NumeroCambio", Integer, 2}, {"CambioOblig", Bool, 1},    {"SubtotalOblig", Bool, 1},
};
inline constexpr F PLU[] = {
    {"Codigo", Binary, 5}, {"Descripcion", String, 24}, {"Departamento", Integer, 2}, {"Flags", Integer, 4},
    {"Precio", Double, 8}, {"IVA", Integer, 1},         {"IVA_FacturaA", Integer, 1}, {"ImpInterno", Double, 8},
};
inline constexpr F RecargoDescuento[] = {
    {"Numero", Integer, 2}, {"Descripcion", String, 24}, {"PorcFijo", Double, 8},
    {"Signo", Integer, 1},  {"SoloUno", Bool, 1},        {"MaxPorc", Double, 8},
};
inline constexpr F BottleLink[] = {
    {"Codigo", Binary, 5},
    {"Envase", Binary, 5},
};
inline constexpr F KeyPrg[] = {
    {"Physical", Integer, 1}, {"Restricted", Bool, 1},  {"Token", Integer, 2},
    {"SubToken", Integer, 2}, {"PrgToken", Integer, 2}, {"Alphanumeric", String, 5},
};
// Two leading key fields of width 1 each, which gives the key length 2 in Preference's version
// below.
inline constexpr F Preference[] = {
    {"Seccion", Integer, 1},
    {"Variable", Integer, 1},
    {"Valor", String, 81},
};
inline constexpr F TicketTemporario_Item[] = {
    {"Numero", Integer, 4}, {"Tipo", Integer, 1}, {"Monto", Double, 8}, {"Anulado", Bool, 1}, {"Blob", Binary, 112},
};
inline constexpr F TicketRecover_Item[] = {
    {"Numero", Integer, 4},
    {"Tipo", Integer, 1},
    {"Blob", Binary, 64},
};
inline constexpr F Updates_Record[] = {
    {"Number", Integer, 4},     {"Node", Integer, 1}, {"Filecode", Integer, 2},
    {"UpdateType", Integer, 1}, {"Key", Binary, 20},
};
inline constexpr F ConsolidadoFamilias[] = {
    {"Fecha", Binary, 4},       {"Cajero", Integer, 2},  {"Familia", Integer, 2},
    {"SubFamilia", Integer, 2}, {"Cantidad", Double, 8}, {"Monto", Double, 8},
};
inline constexpr F ConsolidadoPLU[] = {
    {"Fecha", Binary, 4},
    {"Codigo", Binary, 5},
    {"Cantidad", Double, 8},
    {"Monto", Double, 8},
};
inline constexpr F StockPLU[] = {
    {"Codigo", Binary, 5},
    {"Pos", Double, 8},
    {"Min", Double, 8},
    {"Max", Double, 8},
};
}  // namespace FieldDescriptors

// Record type: file code, file name, key length, field descriptors.
template <>
struct RecordInfo<AcumuladoFamilias>
    : RecordInfoOf<Filecodes::AcumFam, Filenames::AcumFam, 6, FieldDescriptors::AcumuladoFamilias> {};
// Key 5 covers Codigo alone, so the file holds one record per Codigo.
template <>
struct RecordInfo<AcumuladoPLU>
    : RecordInfoOf<Filecodes::AcumPLU, Filenames::AcumPLU, 5, FieldDescriptors::AcumuladoPLU> {};
template <>
struct RecordInfo<Cajero> : RecordInfoOf<Filecodes::Cajeros, Filenames::Cajeros, 2, FieldDescriptors::Cajero> {};
template <>
struct RecordInfo<Customer> : RecordInfoOf<Filecodes::Clientes, Filenames::Clientes, 13, FieldDescriptors::Customer> {};
template <>
struct RecordInfo<Departamento>
    : RecordInfoOf<Filecodes::Departamentos, Filenames::Departamentos, 2, FieldDescriptors::Departamento> {};
template <>
struct RecordInfo<FlatPLU> : RecordInfoOf<Filecodes::FlatPLUs, Filenames::FlatPLUs, 2, FieldDescriptors::FlatPLU> {};
template <>
struct RecordInfo<IVA> : RecordInfoOf<Filecodes::IVAs, Filenames::IVAs, 1, FieldDescriptors::IVA> {};
template <>
struct RecordInfo<Message> : RecordInfoOf<Filecodes::Mensajes, Filenames::Mensajes, 2, FieldDescriptors::Message> {};
template <>
struct RecordInfo<OpcionesReporte>
    : RecordInfoOf<Filecodes::Reportes, Filenames::Reportes, 2, FieldDescriptors::OpcionesReporte> {};
template <>
struct RecordInfo<Pago> : RecordInfoOf<Filecodes::Pagos, Filenames::Pagos, 2, FieldDescriptors::Pago> {};
template <>
struct RecordInfo<PLU> : RecordInfoOf<Filecodes::PLUs, Filenames::PLUs, 5, FieldDescriptors::PLU> {};
template <>
struct RecordInfo<RecargoDescuento>
    : RecordInfoOf<Filecodes::RecargoDescuento, Filenames::RecargoDescuento, 2, FieldDescriptors::RecargoDescuento> {};
// Key 10 spans Codigo and Envase together (5 + 5), so one Codigo may appear in several records,
// each with another Envase.
template <>
struct RecordInfo<BottleLink> : RecordInfoOf<Filecodes::Envases, Filenames::Envases, 10, FieldDescriptors::BottleLink> {
};
template <>
struct RecordInfo<KeyPrg> : RecordInfoOf<Filecodes::Keyboard, Filenames::Keyboard, 1, FieldDescriptors::KeyPrg> {};
// Its file name is Filenames::Preferences, so GetFilename<Preference> and the catalogue row both
// give "prefs.f".
template <>
struct RecordInfo<Preference>
    : RecordInfoOf<Filecodes::Preferences, Filenames::Preferences, 2, FieldDescriptors::Preference> {};
template <>
struct RecordInfo<TicketTemporario::Item> : RecordInfoOf<Filecodes::TicketTemporario, Filenames::TicketTemporario, 4,
                                                         FieldDescriptors::TicketTemporario_Item> {};
template <>
struct RecordInfo<TicketRecover::Item>
    : RecordInfoOf<Filecodes::TicketRecover, Filenames::TicketRecover, 4, FieldDescriptors::TicketRecover_Item> {};
// Key 4 is Number alone.
template <>
struct RecordInfo<Updates::Record>
    : RecordInfoOf<Filecodes::Updates, Filenames::Updates, 4, FieldDescriptors::Updates_Record> {};
// Key 10 is Fecha, Cajero, Familia and SubFamilia together: one record per combination of the
// four.
template <>
struct RecordInfo<ConsolidadoFamilias>
    : RecordInfoOf<Filecodes::ConsolidFam, Filenames::ConsolidFam, 10, FieldDescriptors::ConsolidadoFamilias> {};
// Key 9 is Fecha plus Codigo (4 + 5).
template <>
struct RecordInfo<ConsolidadoPLU>
    : RecordInfoOf<Filecodes::ConsolidPLU, Filenames::ConsolidPLU, 9, FieldDescriptors::ConsolidadoPLU> {};
// Same key as AcumuladoPLU and PLU: the first 5, Codigo.
template <>
struct RecordInfo<StockPLU> : RecordInfoOf<Filecodes::Stock, Filenames::Stock, 5, FieldDescriptors::StockPLU> {};
}  // namespace dbUtil
