#include "core/catalogue/datafile_replacement.h"

#include <cstring>
#include <optional>
#include <string>

#include "core/base/cmyio.h"
#include "core/base/error_handling.h"
#include "core/catalogue/catalogued_types.h"
#include "core/catalogue/datafile_copy.h"
#include "core/catalogue/dbutil.h"
#include "core/catalogue/record_info.h"
#include "core/store/datafile.h"

namespace dbUtil {

// The record store of a new version, under a temporary name the catalogue
// does not know; its record type's rules are those of the catalogue file.
class DatafileReplacement::Store {
public:
    virtual ~Store() = default;
    virtual unsigned RecordSize() const = 0;
    // Opens `path`, a copy of a data file of the type, indexing its records.
    virtual bool Open(const char* path) = 0;
    // Makes `path` an empty data file of the type (header only).
    virtual bool Create(const char* path) = 0;
    virtual bool UpdateNoSort(const void* record) = 0;
    // Merges the waiting records and writes the header's count of them.
    virtual bool Sort() = 0;
    // Closes the file without a word (DataFile::Close reports on standard
    // output).
    virtual void Close() = 0;
};

namespace {

template <class T>
bool RulesOfCatalogueFile(const char*, FileRules& rules) {
    return GetFileRules<T>(GetFilename<T>(), rules);
}

template <class T>
class TypedStore final : public DatafileReplacement::Store {
public:
    unsigned RecordSize() const override { return sizeof(T); }
    bool Open(const char* path) override {
        db_.emplace(&RulesOfCatalogueFile<T>);
        return db_->Open(path);
    }
    bool Create(const char* path) override {
        const DatafileField* fields;
        unsigned count;
        GetFields<T>(fields, count);
        db_.emplace(&RulesOfCatalogueFile<T>);
        return db_->Create(path, fields, count);
    }
    bool UpdateNoSort(const void* record) override {
        T typed{};
        std::memcpy(&typed, record, sizeof typed);
        return db_.has_value() && db_->WriteRecordNoSort(typed);
    }
    // SortRecords does not answer for the header it rewrites; the new
    // version's count is what field access reads, so it is written again and
    // checked.
    bool Sort() override { return db_.has_value() && db_->SortRecords() && db_->UpdateHeader(); }
    void Close() override { db_.reset(); }

private:
    std::optional<DataFile<T>> db_;
};

std::unique_ptr<DatafileReplacement::Store> MakeStore(Filecodes::Codes code) {
#define ZELBRIN_MAKE_STORE(T) \
    if (code == GetFilecode<T>()) return std::make_unique<TypedStore<T>>();
    ZELBRIN_FOR_EACH_CATALOGUED_TYPE(ZELBRIN_MAKE_STORE)
#undef ZELBRIN_MAKE_STORE
    ErrorHandling::Abort("DatafileReplacement: %u: Filename not found", static_cast<unsigned>(code));
}

}  // namespace

DatafileReplacement::DatafileReplacement(Filecodes::Codes code) : code_(code), store_(MakeStore(code)) {}

DatafileReplacement::~DatafileReplacement() { Abandon(); }

unsigned DatafileReplacement::RecordSize() const { return store_->RecordSize(); }

bool DatafileReplacement::Start(bool keepRecords) {
    Abandon();
    const char* path = GetFilenameFromFilecode(code_);
    const OpenForecast current = ForecastOpenWithFilecode(code_);
    // A file out of reach is not read as missing: its records would be lost.
    if (keepRecords && current.outcome == OpenForecast::Refused) return false;
    backUp_ = current.outcome == OpenForecast::Opens;

    bool made = false;
    if (keepRecords && !current.source.empty()) {
        // The bytes of the file (or of its copy) as they are: the store opens
        // the copy, never the file, whose open would rewrite its header.
        cmyio source;
        if (!source.open(current.source.c_str(), cmyio::OPEN_READ)) return false;
        made = PrepareCopy(source, path, file_) == CopyResult::Done && store_->Open(file_.TemporaryPath().c_str());
    } else if (!file_.Create(path)) {
        return ErrorHandling::Return(ErrorHandling::ERR_OPEN, "Can't open \"%s\"", path);
    } else {
        made = store_->Create(file_.TemporaryPath().c_str());
    }
    if (!made) Abandon();
    return made;
}

bool DatafileReplacement::UpdateNoSort(const void* record) { return file_.IsOpen() && store_->UpdateNoSort(record); }

bool DatafileReplacement::Commit() {
    const char* path = GetFilenameFromFilecode(code_);
    if (!file_.IsOpen()) return ErrorHandling::Return(ErrorHandling::ERR_WRITE, "%s: no new version to commit", path);
    const bool sorted = store_->Sort();
    // Closed before the rename: Windows renames no file that is open.
    store_->Close();
    if (!sorted) {
        Abandon();
        return false;
    }

    // The file being replaced becomes the backup, as the open that read it
    // would have made it. Prepared now, put in place only once the new
    // version is: a failure before that leaves the old backup. A backup that
    // cannot be made is skipped, as the catalogue skips it.
    platform::FileReplacement backup;
    if (backUp_) {
        cmyio replaced;
        if (replaced.open(path, cmyio::OPEN_READ)) PrepareCopy(replaced, DerivedName(path, ".bak"), backup);
    }
    // The shared store would go on reading the file replaced (and Windows
    // does not rename over an open file): the next use opens the new one.
    CloseDatabaseWithFilecode(code_);
    if (!file_.Commit()) return ErrorHandling::Return(ErrorHandling::ERR_WRITE, "Can't commit \"%s\"", path);
    if (backup.IsOpen()) backup.Commit();
    return true;
}

void DatafileReplacement::Abandon() {
    store_->Close();
    file_.Abandon();
}

}  // namespace dbUtil
