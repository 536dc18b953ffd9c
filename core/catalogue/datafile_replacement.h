// A new version of a catalogued data file, built record by record under a
// temporary name beside the file and put in its place in one step once it is
// complete (platform::FileReplacement: flushed to the device, the file's mode
// kept, renamed over it). It is how a reception from a register replaces the
// local file without ever losing it.
//
// Until Commit, the data file, its ".bak" backup and the catalogue's shared
// store of the file are left exactly as they were: the current file is only
// read, never opened through the catalogue (whose open would refresh the
// backup and rewrite the file's header). An unfinished version is removed
// when it is abandoned or destroyed, and by the interruption cleanup of
// platform/signals.h in a tool that installs it.
//
// Commit merges the waiting records (the new file counts every record as
// sorted), makes the file it replaces the backup, as the catalogue's open of
// that file would have made it, and lets the shared store of the code go so
// that the next use opens the new file.
//
// Thread-safety: none; one thread at a time, like the catalogue.
#pragma once

#include <memory>

#include "core/catalogue/filecodes.h"
#include "platform/file_commit.h"

namespace dbUtil {

class DatafileReplacement {
public:
    // For the catalogue file of `code`; a code not in the catalogue ends the
    // process, as the generic operations do.
    explicit DatafileReplacement(Filecodes::Codes code);
    // Abandons a version that was not committed.
    ~DatafileReplacement();
    DatafileReplacement(const DatafileReplacement&) = delete;
    DatafileReplacement& operator=(const DatafileReplacement&) = delete;

    // Starts a new version: empty, or with `keepRecords` holding the records
    // the catalogue's open would find (the file itself, else the ".bak" or
    // ".def" copy that would restore it, else none). False, with the error
    // recorded and nothing left, when the file is there but may not be
    // opened (with `keepRecords`) or replaced, or the new version cannot be
    // made or filled.
    bool Start(bool keepRecords);
    // Record length of the file's record type.
    unsigned RecordSize() const;
    // Inserts or replaces a record (RecordSize() bytes) by key; a new one
    // waits unsorted until Commit. False, with the store's error recorded,
    // when the version cannot take it (full, or a write that fails).
    bool UpdateNoSort(const void* record);
    // Puts the new version in place of the file; false, with the error
    // recorded and the file and its backup as they were, when it cannot.
    bool Commit();
    // Removes the new version; the file is left as it was.
    void Abandon();

    class Store;  // the record store over the new version (one per record type)

private:
    const Filecodes::Codes code_;
    // The current file opened well: it becomes the backup at Commit.
    bool backUp_ = false;
    platform::FileReplacement file_;
    // Never null; open from Start to Commit or Abandon. Declared after file_,
    // so destroyed before it: the store's own descriptor of the new version
    // is closed before the file is removed.
    std::unique_ptr<Store> store_;
};

}  // namespace dbUtil
