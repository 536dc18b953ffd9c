// The data-file catalogue: the fixed, compiled-in list of the 21 data files
// the system knows (file code, bare file name, record type, description,
// capacity, transmissible flag) and its lookups by code, name and description.
// Lookups that find nothing end the process with ErrorHandling::Abort (status
// 1, nothing shown): callers must pass catalogued names and codes.
//
// Each row also carries a typed dispatch function over the record type's
// store, reached through OpWithFilecode / OpWithFilename by the generic
// operations by file code.
//
// Thread-safety: the table is constant data; the lookups need no lock.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/catalogue/filecodes.h"

// Generic record operations by which the catalogue's rows dispatch to the
// store of their record type.
enum Ops : unsigned {
    OpOpen = 0,
    OpUpdate = 1,
    OpUpdateNoSort = 2,
    OpAppend = 3,
    OpDelete = 4,
    OpSort = 5,
    OpGetKeySize = 6,
    OpGetRecSize = 7,
    OpReadRecord = 8,
    OpReadFirst = 9,
    OpReadNext = 10,
    OpGetRecordCount = 11,
    OpClear = 12,
};

namespace dbUtil {

// One row of the catalogue.
struct FileInfo {
    unsigned (*op)(Ops op, void* rec);  // DatafileOp<T> of the row's record type
    const char* (*getFilename)();       // GetFilename<T>: the bare file name
    Filecodes::Codes (*getFilecode)();  // GetFilecode<T>
    const char* description;            // code page 850
    std::uint32_t maxRecords;           // capacity in records
    bool transmissible;
};

inline constexpr unsigned InfoTableSize = 21;
// The rows, in ascending file code.
extern const FileInfo FileInfos[InfoTableSize];

// The text after the later of the last '/' and the last '\\' of `path` (a
// pointer into `path`); the whole path when it has neither.
const char* Basename(const char* path);

// The code of the file whose name equals the WHOLE text, ASCII case ignored
// (no directory is stripped). Aborts when none does.
Filecodes::Codes GetFilecodeFromFilename(const char* name);
// The same look-up for callers that must not end the process (the comm
// library inside a host program): false, `code` untouched, when `name` is
// null or no catalogued file has that name.
bool FindFilecodeFromFilename(const char* name, Filecodes::Codes& code);
// The bare file name of a code. Aborts for a code not in the catalogue.
const char* GetFilenameFromFilecode(Filecodes::Codes code);
// The capacity of the file whose name equals the base name of `path`, ASCII
// case ignored. Aborts when none does.
unsigned GetMaxRecordsWithFilename(const char* path);
// The description of a code; "Unknown datafile" for a code not in the table.
const char* GetDescriptionFromFilecode(Filecodes::Codes code);
// The code whose description equals `description` exactly. Aborts otherwise.
Filecodes::Codes GetFilecodeFromDescription(const char* description);
// The codes of the transmissible files, in table order.
std::vector<Filecodes::Codes> GetTransmissibleFilecodes();

// Key length of the file's record type, by code or by the base name of a path
// (ASCII case ignored). Never opens the file. Aborts for a file not in the
// catalogue.
unsigned GetKeySizeWithFilename(const char* path);
unsigned GetKeySizeWithFilecode(Filecodes::Codes code);

}  // namespace dbUtil

// ---- Record stores, opening with backup and recovery, generic operations --
// (defined in recovery.cpp and dbops.cpp)

class BaseDatafileObject;
template <class T>
class DataFile;

namespace dbUtil {

// The record stores opened through the catalogue: at most one per file code,
// so one DataFile<T> per record type per process. The map is their only
// holder; entries stay until the process ends (the map is never destroyed,
// so the stores stay open to the last). Process-wide, unsynchronised.
using OpenedDatafiles = std::map<Filecodes::Codes, BaseDatafileObject*>;
extern OpenedDatafiles& dbs;

// The shared, open store of record type T, opened on first use (with backup
// or recovery, see OpenDatabase). May end the process when the file can be
// neither opened, restored nor created.
template <class T>
DataFile<T>& GetDatabase(bool warn);

// Opens `db` on `path` (null: T's catalogue file name). On success the
// ".bak" beside it is refreshed (skipped silently when it cannot be written).
// On failure (with `warn`, after the warnings) the file is restored from its
// ".bak", else its ".def" copy, and opened again; with neither, or when the
// restored copy does not open, it is created empty (and gets no backup). A
// path is restored from a copy at most once per process. Ends the process
// (status 1) when the empty file cannot be created or a restore fails
// part-way; a half-written copy is never put in place.
template <class T>
void OpenDatabase(DataFile<T>& db, bool warn, const char* path = nullptr);

// What opening the catalogue file of a code would meet, told as OpenDatabase
// would decide it for the file as it is on disk now, without opening the
// shared store and without changing any file: nothing is created, restored
// or backed up.
struct OpenForecast {
    enum Outcome {
        Opens,     // the file is there and is a data file
        Restores,  // missing or no data file, and its copy (`source`) would restore it
        Creates,   // missing or no data file, and no copy would restore it: it would be made empty
        Refused,   // there but may not be opened (another user's, write-protected, a directory)
    };
    Outcome outcome = Creates;
    bool exists = false;  // a file (or anything else) of the data file's name is there
    // Opens: the data file; Restores: the ".bak" or ".def" copy that would be
    // copied over it; otherwise empty.
    std::string source;
    // Refused: the catalogue's text for a data file that cannot be opened
    // ("No puede abrirse ..."; code page 850), the open's failure also in the
    // last-error record.
    std::string refusal;
};
OpenForecast ForecastOpenWithFilecode(Filecodes::Codes code);

// Deletes the open store of a code, if there is one (its file is closed
// silently), so that the next operation on the code opens the file anew, with
// backup or recovery, and sees what is on disk then. No Database<T> cursor of
// that record type may be alive.
void CloseDatabaseWithFilecode(Filecodes::Codes code);

// A copy of dbs (the same pointers).
OpenedDatafiles GetOpenedDatafiles();
// Deletes every store of dbs in ascending code order and empties the map.
void CloseAllDatabases();
// For tests only: CloseAllDatabases and forget which paths were recovered,
// so that the next use behaves as in a fresh process.
void ResetForTesting();

// Runs a generic operation on the shared store of T (the `op` of T's row).
// OpGetKeySize never opens the store; any other operation opens it first.
template <class T>
unsigned DatafileOp(Ops op, void* rec);
// The first row whose code equals `code` runs `op`. A code not in the
// catalogue ends the process.
unsigned OpWithFilecode(Ops op, Filecodes::Codes code, void* rec);
// The first row whose file name equals the base name of `name` (ASCII case
// ignored) runs `op` on the store of its catalogue file in the current
// directory, whatever directory `name` carries. A name not in the catalogue
// ends the process.
unsigned OpWithFilename(Ops op, const char* name, void* rec);

// Untyped record buffers hold at least one record of the file's type; keys
// are read from their first key-length bytes; reading operations overwrite
// the whole record length. Unsigned results are the record length (or count)
// on success and 0 on failure; bool results are true on success.
unsigned UpdateWithFilecode(Filecodes::Codes code, void* rec);
unsigned UpdateNoSortWithFilecode(Filecodes::Codes code, void* rec);
unsigned AppendWithFilecode(Filecodes::Codes code, void* rec);
bool DeleteWithFilecode(Filecodes::Codes code, void* rec);
bool SortWithFilecode(Filecodes::Codes code);
unsigned GetRecSizeWithFilename(const char* path);  // opens the file first
unsigned GetRecSizeWithFilecode(Filecodes::Codes code);
unsigned ReadRecordWithFilecode(Filecodes::Codes code, void* rec);  // 0 when the key is absent
unsigned ReadFirstWithFilecode(Filecodes::Codes code, void* rec);   // 0 for an empty file
unsigned ReadNextWithFilecode(Filecodes::Codes code, void* rec);    // 0 past the last row
unsigned GetRecordCountWithFilecode(Filecodes::Codes code);         // sorted rows only
bool ClearWithFilecode(Filecodes::Codes code);                      // always true

}  // namespace dbUtil
