/*
 * Moves a simulated node's files to and from data files on disk. FilecodeOfPath turns a base name
 * into a catalogue file code. LoadDataFile and DumpDataFiles then dispatch on that code through
 * ZELBRIN_FOR_EACH_CATALOGUED_TYPE, with one code test per type it names, to LoadTyped or
 * DumpTyped. Both templates copy each record as its raw sizeof(T) bytes. Loading works on a copy
 * of the node and commits it only when every record fits; dumping removes any file it could not
 * finish. Errors are taken from the record store's last-error record through LastErrorText.
 */
#include "tools/regsim/node_files.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/base/ascii_case.h"
#include "core/base/error_handling.h"
#include "core/catalogue/catalogued_types.h"
#include "core/catalogue/dbutil.h"
#include "core/catalogue/record_info.h"
#include "core/store/datafile.h"

namespace regsim {

namespace {

namespace fs = std::filesystem;

std::string LastErrorText() {
    const ErrorInfo* e = ErrorHandling::GetLastError();
    // A null description becomes empty text, and the context is appended after ": " only when it
    // is not empty.
    std::string text = e->description ? e->description : "";
    if (e->context[0]) text += std::string(": ") + e->context;
    return text;
}

template <class T>
bool LoadTyped(NodeState& node, const std::string& path, std::string& error) {
    DataFile<T> db;
    if (!db.Open(path.c_str())) {
        error = path + ": " + LastErrorText();
        return false;
    }
    std::vector<Record> records;
    db.Goto(0);
    // Reads are sequential from row 0, one record per row, up to the row count read at each step.
    for (unsigned row = 0; row < db.Rows(); ++row) {
        T record{};
        if (!db.ReadRecord(record)) {
            error = path + ": " + LastErrorText();
            return false;
        }
        // The record is kept as its raw bytes, so every Record taken from a file of type T is
        // sizeof(T) long.
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&record);
        records.emplace_back(bytes, bytes + sizeof(T));
    }
    const unsigned code = dbUtil::RecordInfo<T>::code;
    // The loading works on a copy, so a PutRecord failing partway leaves the caller's node exactly
    // as it was.
    NodeState changed = node;
    changed.files[code];  // the file exists on the node even when empty
    for (const Record& r : records)
        if (!changed.PutRecord(code, r)) {
            error = path + ": more records than the file can hold";
            return false;
        }
    node = std::move(changed);
    return true;
}

template <class T>
bool DumpTyped(const NodeState& node, const std::string& path, std::string& error) {
    const unsigned code = dbUtil::RecordInfo<T>::code;
    const DatafileField* fields;
    unsigned count;
    dbUtil::GetFields<T>(fields, count);
    bool ok;
    {
        DataFile<T> db;
        ok = db.Create(path.c_str(), fields, count);
        for (const Record& r : node.Records(code)) {
            // A failed Create writes no records, and after the first failed append the remaining
            // records are skipped.
            if (!ok) break;
            T record{};
            std::memcpy(&record, r.data(), sizeof(T));
            ok = db.AppendRecord(record);
        }
        if (!ok) error = path + ": " + LastErrorText();
    }
    if (!ok) {
        // Any error from the removal is ignored; the error reported is the one from the write.
        std::error_code ignored;
        fs::remove(path, ignored);
    }
    return ok;
}

}  // namespace

unsigned FilecodeOfPath(const std::string& path) {
    const std::string base = fs::path(path).filename().string();
    for (const dbUtil::FileInfo& info : dbUtil::FileInfos)
        if (AsciiCase::Equal(base, info.getFilename())) return info.getFilecode();
    return 0;
}

bool LoadDataFile(NodeState& node, const std::string& path, std::string& error) {
    const unsigned code = FilecodeOfPath(path);
    // 0 is FilecodeOfPath's no-match value, so an unknown name is refused before the disk is
    // looked at.
    if (code == 0) {
        error = path + ": not the name of a data file";
        return false;
    }
    std::error_code ec;
    // A missing path, a directory and a failed status query all give the same "no such file"
    // error.
    if (!fs::is_regular_file(path, ec)) {
        error = path + ": no such file";
        return false;
    }
#define REGSIM_LOAD(T) \
    if (code == dbUtil::RecordInfo<T>::code) return LoadTyped<T>(node, path, error);
    ZELBRIN_FOR_EACH_CATALOGUED_TYPE(REGSIM_LOAD)
#undef REGSIM_LOAD
    error = path + ": not the name of a data file";
    return false;
}

bool DumpDataFiles(const NodeState& node, const std::string& dir, std::string& error) {
    std::error_code ec;
    // The call leaves ec clear when the directory already exists, so an existing directory is
    // reused.
    fs::create_directories(dir, ec);
    if (ec) {
        error = dir + ": " + ec.message();
        return false;
    }
    for (const auto& [code, file] : node.files) {
        // An unknown code stops the dump before any name lookup; files already written stay in
        // place.
        if (!FindLayout(code)) {
            error = "file code " + std::to_string(code) + " is not a catalogued data file";
            return false;
        }
        const std::string path =
            (fs::path(dir) / dbUtil::GetFilenameFromFilecode(static_cast<Filecodes::Codes>(code))).string();
        bool ok = false;
#define REGSIM_DUMP(T) \
    if (code == dbUtil::RecordInfo<T>::code) ok = DumpTyped<T>(node, path, error);
        // ok stays false if no listed type matched the code, and this also ends the dump.
        ZELBRIN_FOR_EACH_CATALOGUED_TYPE(REGSIM_DUMP)
#undef REGSIM_DUMP
        if (!ok) return false;
    }
    return true;
}

}  // namespace regsim
