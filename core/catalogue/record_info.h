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

template <class T>
struct RecordInfo;  // one explicit version per catalogued record type

template <class T>
const char* GetFilename() { return RecordInfo<T>::filename; }

template <class T>
Filecodes::Codes GetFilecode() { return RecordInfo<T>::code; }

template <class T>
unsigned GetKeySize() { return RecordInfo<T>::keySize; }

// T's constant descriptor table and its number of entries (DatafileField is
// DataFile<T>::Field).
template <class T>
void GetFields(const DatafileField*& fields, unsigned& count) {
    fields = RecordInfo<T>::fields;
    count = sizeof RecordInfo<T>::fields / sizeof RecordInfo<T>::fields[0];
}

namespace FieldDescriptors {
using F = DatafileField;
using namespace DatafileFormat;

inline constexpr F AcumuladoFamilias[] = {
    {"Cajero", Integer, 2},
    {"Fam", Integer, 2},
    {"SubFam", Integer, 2},
    {"Cantidad", Double, 8},
    {"Monto", Double, 8},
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
    {"ID", String, 13},
    {"DocType", Integer, 1},
    {"Type", Integer, 1},
    {"Name", String, 46},
    {"Address1", String, 46},
    {"Address2", String, 46},
};
inline constexpr F Departamento[] = {
    {"Numero", Integer, 2},
    {"Descripcion", String, 24},
    {"EsEnvase", Bool, 1},
    {"IVA", Integer, 1},
    {"ImpuestoInterno", Double, 8},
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
    {"Numero", Integer, 2},
    {"Nombre", String, 16},
    {"Familias", Binary, 10},
    {"PLUsIndivid", Bool, 1},
    {"SoloTotales", Bool, 1},
};
inline constexpr F Pago[] = {
    {"Numero", Integer, 2},
    {"Descripcion", String, 24},
    {"MaximoPago", Double, 8},
    {"MaximoCambio", Double, 8},
    {"NumeroCambio", Integer, 2},
    {"CambioOblig", Bool, 1},
    {"SubtotalOblig", Bool, 1},
};
inline constexpr F PLU[] = {
    {"Codigo", Binary, 5},
    {"Descripcion", String, 24},
    {"Departamento", Integer, 2},
    {"Flags", Integer, 4},
    {"Precio", Double, 8},
    {"IVA", Integer, 1},
    {"IVA_FacturaA", Integer, 1},
    {"ImpInterno", Double, 8},
};
inline constexpr F RecargoDescuento[] = {
    {"Numero", Integer, 2},
    {"Descripcion", String, 24},
    {"PorcFijo", Double, 8},
    {"Signo", Integer, 1},
    {"SoloUno", Bool, 1},
    {"MaxPorc", Double, 8},
};
inline constexpr F BottleLink[] = {
    {"Codigo", Binary, 5},
    {"Envase", Binary, 5},
};
inline constexpr F KeyPrg[] = {
    {"Physical", Integer, 1},
    {"Restricted", Bool, 1},
    {"Token", Integer, 2},
    {"SubToken", Integer, 2},
    {"PrgToken", Integer, 2},
    {"Alphanumeric", String, 5},
};
inline constexpr F Preference[] = {
    {"Seccion", Integer, 1},
    {"Variable", Integer, 1},
    {"Valor", String, 81},
};
inline constexpr F TicketTemporario_Item[] = {
    {"Numero", Integer, 4},
    {"Tipo", Integer, 1},
    {"Monto", Double, 8},
    {"Anulado", Bool, 1},
    {"Blob", Binary, 112},
};
inline constexpr F TicketRecover_Item[] = {
    {"Numero", Integer, 4},
    {"Tipo", Integer, 1},
    {"Blob", Binary, 64},
};
inline constexpr F Updates_Record[] = {
    {"Number", Integer, 4},
    {"Node", Integer, 1},
    {"Filecode", Integer, 2},
    {"UpdateType", Integer, 1},
    {"Key", Binary, 20},
};
inline constexpr F ConsolidadoFamilias[] = {
    {"Fecha", Binary, 4},
    {"Cajero", Integer, 2},
    {"Familia", Integer, 2},
    {"SubFamilia", Integer, 2},
    {"Cantidad", Double, 8},
    {"Monto", Double, 8},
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

template <>
struct RecordInfo<AcumuladoFamilias> {
    static constexpr Filecodes::Codes code = Filecodes::AcumFam;
    static constexpr const char* filename = Filenames::AcumFam;
    static constexpr unsigned keySize = 6;
    static constexpr const auto& fields = FieldDescriptors::AcumuladoFamilias;
};

template <>
struct RecordInfo<AcumuladoPLU> {
    static constexpr Filecodes::Codes code = Filecodes::AcumPLU;
    static constexpr const char* filename = Filenames::AcumPLU;
    static constexpr unsigned keySize = 5;
    static constexpr const auto& fields = FieldDescriptors::AcumuladoPLU;
};

template <>
struct RecordInfo<Cajero> {
    static constexpr Filecodes::Codes code = Filecodes::Cajeros;
    static constexpr const char* filename = Filenames::Cajeros;
    static constexpr unsigned keySize = 2;
    static constexpr const auto& fields = FieldDescriptors::Cajero;
};

template <>
struct RecordInfo<Customer> {
    static constexpr Filecodes::Codes code = Filecodes::Clientes;
    static constexpr const char* filename = Filenames::Clientes;
    static constexpr unsigned keySize = 13;
    static constexpr const auto& fields = FieldDescriptors::Customer;
};

template <>
struct RecordInfo<Departamento> {
    static constexpr Filecodes::Codes code = Filecodes::Departamentos;
    static constexpr const char* filename = Filenames::Departamentos;
    static constexpr unsigned keySize = 2;
    static constexpr const auto& fields = FieldDescriptors::Departamento;
};

template <>
struct RecordInfo<FlatPLU> {
    static constexpr Filecodes::Codes code = Filecodes::FlatPLUs;
    static constexpr const char* filename = Filenames::FlatPLUs;
    static constexpr unsigned keySize = 2;
    static constexpr const auto& fields = FieldDescriptors::FlatPLU;
};

template <>
struct RecordInfo<IVA> {
    static constexpr Filecodes::Codes code = Filecodes::IVAs;
    static constexpr const char* filename = Filenames::IVAs;
    static constexpr unsigned keySize = 1;
    static constexpr const auto& fields = FieldDescriptors::IVA;
};

template <>
struct RecordInfo<Message> {
    static constexpr Filecodes::Codes code = Filecodes::Mensajes;
    static constexpr const char* filename = Filenames::Mensajes;
    static constexpr unsigned keySize = 2;
    static constexpr const auto& fields = FieldDescriptors::Message;
};

template <>
struct RecordInfo<OpcionesReporte> {
    static constexpr Filecodes::Codes code = Filecodes::Reportes;
    static constexpr const char* filename = Filenames::Reportes;
    static constexpr unsigned keySize = 2;
    static constexpr const auto& fields = FieldDescriptors::OpcionesReporte;
};

template <>
struct RecordInfo<Pago> {
    static constexpr Filecodes::Codes code = Filecodes::Pagos;
    static constexpr const char* filename = Filenames::Pagos;
    static constexpr unsigned keySize = 2;
    static constexpr const auto& fields = FieldDescriptors::Pago;
};

template <>
struct RecordInfo<PLU> {
    static constexpr Filecodes::Codes code = Filecodes::PLUs;
    static constexpr const char* filename = Filenames::PLUs;
    static constexpr unsigned keySize = 5;
    static constexpr const auto& fields = FieldDescriptors::PLU;
};

template <>
struct RecordInfo<RecargoDescuento> {
    static constexpr Filecodes::Codes code = Filecodes::RecargoDescuento;
    static constexpr const char* filename = Filenames::RecargoDescuento;
    static constexpr unsigned keySize = 2;
    static constexpr const auto& fields = FieldDescriptors::RecargoDescuento;
};

template <>
struct RecordInfo<BottleLink> {
    static constexpr Filecodes::Codes code = Filecodes::Envases;
    static constexpr const char* filename = Filenames::Envases;
    static constexpr unsigned keySize = 10;
    static constexpr const auto& fields = FieldDescriptors::BottleLink;
};

template <>
struct RecordInfo<KeyPrg> {
    static constexpr Filecodes::Codes code = Filecodes::Keyboard;
    static constexpr const char* filename = Filenames::Keyboard;
    static constexpr unsigned keySize = 1;
    static constexpr const auto& fields = FieldDescriptors::KeyPrg;
};

template <>
struct RecordInfo<Preference> {
    static constexpr Filecodes::Codes code = Filecodes::Preferences;
    static constexpr const char* filename = Filenames::Preferences;
    static constexpr unsigned keySize = 2;
    static constexpr const auto& fields = FieldDescriptors::Preference;
};

template <>
struct RecordInfo<TicketTemporario::Item> {
    static constexpr Filecodes::Codes code = Filecodes::TicketTemporario;
    static constexpr const char* filename = Filenames::TicketTemporario;
    static constexpr unsigned keySize = 4;
    static constexpr const auto& fields = FieldDescriptors::TicketTemporario_Item;
};

template <>
struct RecordInfo<TicketRecover::Item> {
    static constexpr Filecodes::Codes code = Filecodes::TicketRecover;
    static constexpr const char* filename = Filenames::TicketRecover;
    static constexpr unsigned keySize = 4;
    static constexpr const auto& fields = FieldDescriptors::TicketRecover_Item;
};

template <>
struct RecordInfo<Updates::Record> {
    static constexpr Filecodes::Codes code = Filecodes::Updates;
    static constexpr const char* filename = Filenames::Updates;
    static constexpr unsigned keySize = 4;
    static constexpr const auto& fields = FieldDescriptors::Updates_Record;
};

template <>
struct RecordInfo<ConsolidadoFamilias> {
    static constexpr Filecodes::Codes code = Filecodes::ConsolidFam;
    static constexpr const char* filename = Filenames::ConsolidFam;
    static constexpr unsigned keySize = 10;
    static constexpr const auto& fields = FieldDescriptors::ConsolidadoFamilias;
};

template <>
struct RecordInfo<ConsolidadoPLU> {
    static constexpr Filecodes::Codes code = Filecodes::ConsolidPLU;
    static constexpr const char* filename = Filenames::ConsolidPLU;
    static constexpr unsigned keySize = 9;
    static constexpr const auto& fields = FieldDescriptors::ConsolidadoPLU;
};

template <>
struct RecordInfo<StockPLU> {
    static constexpr Filecodes::Codes code = Filecodes::Stock;
    static constexpr const char* filename = Filenames::Stock;
    static constexpr unsigned keySize = 5;
    static constexpr const auto& fields = FieldDescriptors::StockPLU;
};

}  // namespace dbUtil
