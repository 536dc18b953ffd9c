// Opening of the catalogue's record stores, with a fresh ".bak" backup after
// every good open and recovery (from ".bak", else ".def", else an empty file)
// when the open fails. The stores live in dbUtil::dbs until the process ends
// (or CloseDatabaseWithFilecode lets one go). Recovery is for a data file that
// is missing or is no data file; one that is there but may not be opened ends
// the process and is left as it is. ForecastOpenWithFilecode tells which of
// these an open would meet, without opening anything for good.
//
// Every copy replaces its destination through platform::FileReplacement:
// written completely under a temporary name beside it, flushed to the device
// and only then renamed over it, so a data file or backup is never left
// half-written. A backup
// that cannot be made is skipped: the data file opened fine and stays usable.
// A restore that fails part-way ends the process (nothing else can be done
// without giving up the backup), leaving the damaged data file and the backup
// as they were.
#include <cstdio>
#include <memory>
#include <string>

#include "core/base/cmyio.h"
#include "core/base/error_handling.h"
#include "core/catalogue/catalogued_types.h"
#include "core/catalogue/datafile_copy.h"
#include "core/catalogue/dbutil.h"
#include "core/catalogue/record_info.h"
#include "core/store/datafile.h"
#include "platform/crt_io.h"
#include "platform/file_commit.h"

namespace dbUtil {

// Never destroyed: the stores it holds stay open (and reachable) until the
// process ends, also while other static objects are being destroyed.
OpenedDatafiles& dbs = *new OpenedDatafiles;

namespace {

// Files are copied in pieces of this size.
constexpr unsigned COPY_CHUNK = 128;

}  // namespace

std::string DerivedName(const char* path, const char* extension) {
    std::string name(path);
    const std::string::size_type dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    return name + extension;
}

CopyResult PrepareCopy(cmyio& source, const std::string& destination, platform::FileReplacement& target) {
    if (!target.Create(destination.c_str())) {
        ErrorHandling::Return(ErrorHandling::ERR_OPEN, "Can't open \"%s\"", destination.c_str());
        return CopyResult::CreateFailed;
    }
    unsigned char chunk[COPY_CHUNK];
    for (;;) {
        unsigned got = sizeof chunk;
        if (!source.read(chunk, got)) {
            target.Abandon();
            return CopyResult::ReadFailed;
        }
        if (got > 0 && crt::write(target.Descriptor(), chunk, got) != static_cast<long>(got)) {
            target.Abandon();
            ErrorHandling::Return(ErrorHandling::ERR_WRITE, "Error writing on \"%s\"", destination.c_str());
            return CopyResult::WriteFailed;
        }
        if (got < sizeof chunk) return CopyResult::Done;
    }
}

bool HoldsDataFile(cmyio& file) {
    unsigned char header[DatafileFormat::HEADER_SIZE];
    unsigned got = sizeof header;
    return file.lseek(0L, 0) && file.read(header, got) && got == sizeof header &&
           DatafileFormat::DecodeHeader(header).magic == DatafileFormat::MAGIC;
}

namespace {

// Per record type: the path that recovery handled last (empty at start). A
// path is restored from a copy at most once per process; a later recovery of
// the same path creates an empty file.
template <class T>
std::string LastRecoveredFilename;

// Copies the rest of `source` (from its position) into a new file that
// replaces `destination` once it is complete and on the device. On any
// failure `destination` is untouched, no file of the copy is left and the
// failing step is answered; the cause is in the last-error record.
CopyResult Copy(cmyio& source, const std::string& destination) {
    platform::FileReplacement target;
    const CopyResult result = PrepareCopy(source, destination, target);
    if (result != CopyResult::Done) return result;
    if (!target.Commit()) {
        ErrorHandling::Return(ErrorHandling::ERR_WRITE, "Can't commit \"%s\"", destination.c_str());
        return CopyResult::WriteFailed;
    }
    return CopyResult::Done;
}

// The catalogue's text for a data file of T that can be neither opened nor
// created, with the failure in the last-error record (or `failure`).
template <class T>
std::string CannotOpenText(const char* path, const ErrorInfo& failure = *ErrorHandling::GetLastError()) {
    char text[512];
    std::snprintf(text, sizeof text, "No puede abrirse %s [%s] (%s: %s)", path,
                  GetDescriptionFromFilecode(GetFilecode<T>()), failure.context, failure.description);
    return text;
}

// Restores `destination` from `source`; a failure ends the process with the
// message of the failing step.
void RestoreOrAbort(cmyio& source, const std::string& destination) {
    const CopyResult result = Copy(source, destination);
    if (result == CopyResult::Done) return;
    const ErrorInfo* error = ErrorHandling::GetLastError();
    const char* format = result == CopyResult::CreateFailed ? "No puede recuperarse %s (%s: %s)"
                         : result == CopyResult::ReadFailed ? "Error de lectura recuperando %s (%s: %s)"
                                                            : "Error de escritura recuperando %s (%s: %s)";
    ErrorHandling::Abort(format, destination.c_str(), error->context, error->description);
}

// Refreshes the backup of a data file that opened well. When the backup
// cannot be written (read-only or unwritable ".bak", full disk, unreadable
// data file) it is skipped without a word: the old backup stays as it was.
template <class T>
void BackupDatabase(const char* path) {
    const std::string backup = DerivedName(path, ".bak");
    cmyio source;
    if (!source.open(path, cmyio::OPEN_READ)) return;
    Copy(source, backup);
}

// Creates an empty data file of T (header only); the store is left open and
// empty. Failure ends the process.
template <class T>
void CreateDatabase(DataFile<T>& db, const char* path) {
    const typename DataFile<T>::Field* fields;
    unsigned count;
    GetFields<T>(fields, count);
    if (!db.Create(path, fields, count)) ErrorHandling::Abort("%s", CannotOpenText<T>(path).c_str());
}

// Restores the data file from its ".bak" or ".def" copy and opens it again,
// or creates it empty when there is no copy or it was already restored once.
template <class T>
void RecoverDatabase(DataFile<T>& db, const char* path) {
    const std::string name(path);
    if (name == LastRecoveredFilename<T>) {
        CreateDatabase<T>(db, path);
        return;
    }
    LastRecoveredFilename<T> = name;

    cmyio source;
    if (!source.open(DerivedName(path, ".bak").c_str(), cmyio::OPEN_READ) &&
        !source.open(DerivedName(path, ".def").c_str(), cmyio::OPEN_READ)) {
        CreateDatabase<T>(db, path);
        return;
    }
    RestoreOrAbort(source, name);
    source.close();
    // The path restored, which a caller may have given in place of the
    // catalogue name.
    OpenDatabase<T>(db, true, path);
}

}  // namespace

template <class T>
void OpenDatabase(DataFile<T>& db, bool warn, const char* path) {
    if (path == nullptr) path = GetFilename<T>();
    const bool existed = cmyio::access(path, 0);
    if (db.Open(path)) {
        BackupDatabase<T>(path);
        return;
    }
    if (existed) {
        // A file that is there but may not be opened (write-protected,
        // another user's) is no damaged file: restoring it would throw away
        // data that is only out of reach. It is left as it is.
        const ErrorInfo failure = *ErrorHandling::GetLastError();
        cmyio probe;
        if (!probe.open(path, cmyio::OPEN_READ_WRITE))
            ErrorHandling::Abort("%s", CannotOpenText<T>(path, failure).c_str());
    }
    if (warn) {
        ErrorHandling::WarningLastError(false);
        ErrorHandling::Warning(true,
                               "Base de datos corrupta (%s): informaci\xA2"
                               "n perdida",
                               GetDescriptionFromFilecode(GetFilecode<T>()));
    }
    RecoverDatabase<T>(db, path);
}

template <class T>
DataFile<T>& GetDatabase(bool warn) {
    const Filecodes::Codes code = GetFilecode<T>();
    const auto found = dbs.find(code);
    if (found != dbs.end()) return *dynamic_cast<DataFile<T>*>(found->second);
    // Entered only once opened (with backup or recovery): a failure that ends
    // the process leaves no half-made entry behind.
    auto db = std::make_unique<DataFile<T>>();
    OpenDatabase<T>(*db, warn, nullptr);
    DataFile<T>& opened = *db;
    dbs[code] = db.release();
    return opened;
}

namespace {

// OpenDatabase's decisions for T's catalogue file, on the file as it is now;
// each file looked at is opened and closed again unchanged.
template <class T>
OpenForecast ForecastOpen() {
    const char* path = GetFilename<T>();
    OpenForecast forecast;
    forecast.exists = cmyio::access(path, 0);
    if (forecast.exists) {
        cmyio file;
        if (!file.open(path, cmyio::OPEN_READ_WRITE)) {
            // As the store's open records it, before OpenDatabase gives up.
            ErrorHandling::ReturnAddingContext(ErrorHandling::ERR_OPEN, "Can't open %s", path);
            forecast.outcome = OpenForecast::Refused;
            forecast.refusal = CannotOpenText<T>(path);
            return forecast;
        }
        if (HoldsDataFile(file)) {
            forecast.outcome = OpenForecast::Opens;
            forecast.source = path;
            return forecast;
        }
    }
    // Recovery: a path restored once in this process is made empty; else the
    // first copy that opens is copied over the file, which must then open.
    forecast.outcome = OpenForecast::Creates;
    if (LastRecoveredFilename<T> == path) return forecast;
    for (const char* extension : {".bak", ".def"}) {
        const std::string copy = DerivedName(path, extension);
        cmyio source;
        if (!source.open(copy.c_str(), cmyio::OPEN_READ)) continue;
        if (HoldsDataFile(source)) {
            forecast.outcome = OpenForecast::Restores;
            forecast.source = copy;
        }
        break;
    }
    return forecast;
}

}  // namespace

OpenForecast ForecastOpenWithFilecode(Filecodes::Codes code) {
#define ZELBRIN_FORECAST_OPEN(T) \
    if (code == GetFilecode<T>()) return ForecastOpen<T>();
    ZELBRIN_FOR_EACH_CATALOGUED_TYPE(ZELBRIN_FORECAST_OPEN)
#undef ZELBRIN_FORECAST_OPEN
    ErrorHandling::Abort("ForecastOpen: %u: Filename not found", static_cast<unsigned>(code));
}

void CloseDatabaseWithFilecode(Filecodes::Codes code) {
    const auto found = dbs.find(code);
    if (found == dbs.end()) return;
    delete found->second;
    dbs.erase(found);
}

OpenedDatafiles GetOpenedDatafiles() { return dbs; }

void CloseAllDatabases() {
    for (auto& entry : dbs) delete entry.second;
    dbs.clear();
}

void ResetForTesting() {
    CloseAllDatabases();
#define ZELBRIN_FORGET_RECOVERY(T) LastRecoveredFilename<T>.clear();
    ZELBRIN_FOR_EACH_CATALOGUED_TYPE(ZELBRIN_FORGET_RECOVERY)
#undef ZELBRIN_FORGET_RECOVERY
}

#define ZELBRIN_INSTANTIATE_OPENING(T)          \
    template DataFile<T>& GetDatabase<T>(bool); \
    template void OpenDatabase<T>(DataFile<T>&, bool, const char*);
ZELBRIN_FOR_EACH_CATALOGUED_TYPE(ZELBRIN_INSTANTIATE_OPENING)
#undef ZELBRIN_INSTANTIATE_OPENING

}  // namespace dbUtil
