// The catalogue's table of data files and its lookups.
#include "core/catalogue/dbutil.h"

#include <algorithm>
#include <cstring>

#include "core/base/ascii_case.h"
#include "core/base/error_handling.h"
#include "core/catalogue/record_info.h"

namespace dbUtil {

namespace {

// DatafileOp<T> (the rows' dispatch) is defined in dbops.cpp.

template <class T>
constexpr FileInfo Row(const char* description, std::uint32_t maxRecords, bool transmissible) {
    // Takes the addresses of T's dispatch, name and code functions, so a row's file name and code
    // always come from RecordInfo<T> and cannot drift from its record type; only the description,
    // capacity and flag are written per row.
    return FileInfo{&DatafileOp<T>, &GetFilename<T>, &GetFilecode<T>, description, maxRecords, transmissible};
}

// Linear scan over the whole table, first match wins; null for a code with no row (16 and 19, for
// instance), which each caller turns into an abort or a fallback text.
const FileInfo* RowWithFilecode(Filecodes::Codes code) {
    for (const FileInfo& row : FileInfos)
        if (row.getFilecode() == code) return &row;
    return nullptr;
}

// The row whose file name equals the WHOLE of `name`, ASCII case ignored.
const FileInfo* RowNamed(const char* name) {
    for (const FileInfo& row : FileInfos)
        if (AsciiCase::Equal(name, row.getFilename())) return &row;
    return nullptr;
}

// Strips the directory before matching, so "C:\\pos\\PLU.F" and "pos/plu.f" both reach the row of
// "plu.f", whereas RowNamed alone, as FindFilecodeFromFilename uses it, matches neither.
const FileInfo* RowWithFilename(const char* path) { return RowNamed(Basename(path)); }

}  // namespace

// A code with no row ends the process here; otherwise `op` and `rec` go unchanged to the row's
// DatafileOp<T>, whose result is returned as is.
unsigned OpWithFilecode(Ops op, Filecodes::Codes code, void* rec) {
    const FileInfo* row = RowWithFilecode(code);
    if (row == nullptr) ErrorHandling::Abort("OpWithFilecode: %u: Filename not found", static_cast<unsigned>(code));
    return row->op(op, rec);
}

unsigned OpWithFilename(Ops op, const char* name, void* rec) {
    const FileInfo* row = RowWithFilename(name);
    if (row == nullptr) ErrorHandling::Abort("OpWithFilename: %s: Filecode not found", name);
    return row->op(op, rec);
}

// The literals holding \xA1 are split after the escape: written as one, the hex escape would also
// swallow the following 'c', itself a hex digit.
const FileInfo FileInfos[InfoTableSize] = {
    Row<AcumuladoFamilias>("Acumulado de familias", Maximos::AcumFam, false),
    Row<AcumuladoPLU>("Acumulado de art\xA1"
                      "culos",
                      Maximos::AcumPLU, false),
    Row<Cajero>("Cajeros", Maximos::Cajeros, true),
    Row<Customer>("Clientes", Maximos::Clientes, true),
    Row<Departamento>("Departamentos", Maximos::Departamentos, true),
    Row<FlatPLU>("Art\xA1"
                 "culos en tecla",
                 Maximos::FlatPLUs, true),
    Row<IVA>("Tabla de IVA", Maximos::IVAs, true),
    Row<Message>("Mensajes", Maximos::Mensajes, true),
    Row<OpcionesReporte>("Opciones de reporte", Maximos::Reportes, true),
    Row<Pago>("Medios de pago", Maximos::Pagos, true),
    Row<PLU>("Art\xA1"
             "culos",
             Maximos::PLUs, true),
    Row<RecargoDescuento>("Recargos/Descuentos", Maximos::RecargoDescuento, true),
    Row<BottleLink>("Envases", Maximos::Envases, true),
    Row<KeyPrg>("Teclado", Maximos::Keyboard, true),
    Row<Preference>("Preferencias", Maximos::Preferences, true),
    Row<TicketTemporario::Item>("Ticket Temporario", Maximos::TicketTemporario, false),
    Row<TicketRecover::Item>("Ticket Recuperacion", Maximos::TicketRecover, false),
    Row<Updates::Record>("Actualizaciones", Maximos::Updates, false),
    Row<ConsolidadoFamilias>("Consolidado de Familias", Maximos::ConsolidFam, false),
    Row<ConsolidadoPLU>("Consolidado de Art\xA1"
                        "culos",
                        Maximos::ConsolidPLU, false),
    Row<StockPLU>("Stock de art\xA1"
                  "culos",
                  Maximos::Stock, false),
};

// Worked case: for "a/b\\c.f" the slash is at offset 1 and the backslash at 3, so the later one
// wins and "c.f" is returned; a path ending in a separator gives an empty name.
const char* Basename(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const char* backslash = std::strrchr(path, '\\');
    // Both point into `path` when both are found; otherwise take the one found.
    const char* sep = slash == nullptr ? backslash : backslash == nullptr ? slash : std::max(slash, backslash);
    return sep != nullptr ? sep + 1 : path;
}

// A null name is answered false without scanning; `code` is written only on a match.
bool FindFilecodeFromFilename(const char* name, Filecodes::Codes& code) {
    const FileInfo* row = name != nullptr ? RowNamed(name) : nullptr;
    if (row == nullptr) return false;
    code = row->getFilecode();
    return true;
}

Filecodes::Codes GetFilecodeFromFilename(const char* name) {
    Filecodes::Codes code;
    if (!FindFilecodeFromFilename(name, code)) ErrorHandling::Abort("GetFilecode: %s: Filecode not found", name);
    return code;
}

const char* GetFilenameFromFilecode(Filecodes::Codes code) {
    const FileInfo* row = RowWithFilecode(code);
    if (row == nullptr) ErrorHandling::Abort("GetFilename: %u: Filename not found", static_cast<unsigned>(code));
    return row->getFilename();
}

unsigned GetMaxRecordsWithFilename(const char* path) {
    const FileInfo* row = RowWithFilename(path);
    if (row == nullptr) ErrorHandling::Abort("%s: MaxRecords not found", path);
    return row->maxRecords;
}

const char* GetDescriptionFromFilecode(Filecodes::Codes code) {
    const FileInfo* row = RowWithFilecode(code);
    return row != nullptr ? row->description : "Unknown datafile";
}

// Compared byte for byte, case and code-page bytes included, so only a row's exact description
// text matches; reaching the end of the loop means none did.
Filecodes::Codes GetFilecodeFromDescription(const char* description) {
    for (const FileInfo& row : FileInfos)
        if (std::strcmp(description, row.description) == 0) return row.getFilecode();
    ErrorHandling::Abort("%s: Invalid description", description);
}

// With the flags in the table, the thirteen rows from code 3 to code 15 are transmissible; the
// accumulators, tickets, updates, consolidations and stock are not.
std::vector<Filecodes::Codes> GetTransmissibleFilecodes() {
    std::vector<Filecodes::Codes> codes;
    for (const FileInfo& row : FileInfos)
        if (row.transmissible) codes.push_back(row.getFilecode());
    return codes;
}

// The key size of the row of the path's base name, through the same dispatch as every other
// operation; `rec` is null because OpGetKeySize needs no record.
unsigned GetKeySizeWithFilename(const char* path) { return OpWithFilename(OpGetKeySize, path, nullptr); }

unsigned GetKeySizeWithFilecode(Filecodes::Codes code) { return OpWithFilecode(OpGetKeySize, code, nullptr); }

}  // namespace dbUtil
