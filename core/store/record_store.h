// The record store's engine: everything DataFile<T> does, on records as byte
// images of a fixed length, so that it is compiled once and not once per
// record type. DataFile<T> (core/store/datafile.h) is the typed face over it
// and gives it the record length, the key order of T and the sorting of the
// row index by that order (inlined per type, as it is the hot loop of an
// open).
//
// The records are laid out as the data-file format says
// (core/store/datafile_format.h). The file is never sorted: records stay in
// the physical slot they were written to. The store keeps, for every row in
// key order, the physical number of its record (the row index, 32-bit
// entries) and, for every physical record, a copy of its key (the key table:
// the record's first keySize bytes, compared with the key order). Both grow
// with the records held, up to the catalogue's capacity for the file. Sorted
// rows 0 to rowCount - 1 occupy physical slots 0 to rowCount - 1; records
// written by WriteRecordNoSort wait in slots rowCount to recordCount - 1 until
// SortRecords merges them.
//
// Failures return false after recording an ErrorHandling::ErrNo and a context
// in the last-error record.
//
// Thread-safety: each store owns a recursive Mutex (store operations call
// each other on the same thread). It is taken by the operations that change
// or position the store: Seek, ReadRecord, Goto (past its range check),
// WriteRecord, WriteRecordNoSort, AppendRecord, SortRecords (once records
// wait), Sort, Delete, Clear, InsertAtRow (past its capacity check), PutKey
// and UpdateHeader. Open, Create, CreateIndex, BuildIndex, Close, the physical
// reads and writes (ReadAtPhysicalIndex, WriteAtPhysicalIndex,
// GetPhysicalRows) and the accessors (GetKey, Row, Rows, IsOpen, GetFilename)
// take no lock. So the lock does not make a store safe to share: the
// catalogue and the programs use a store from one thread at a time, and
// nothing locks between processes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/base/cmyio.h"
#include "core/base/mutex.h"
#include "core/store/datafile_format.h"
#include "core/store/file_rules.h"

class RecordStore {
public:
    // The key order: true when key a orders before key b.
    using KeyLess = bool (*)(const unsigned char* a, const unsigned char* b);
    // Sorts `count` row-index entries by the keys of the physical records
    // they name (keys: keySize bytes per physical record).
    using RowSorter = void (*)(std::uint32_t* rows, std::size_t count, const unsigned char* keys, std::size_t keySize);
    // Whether a path names the record type's file, with its rules
    // (GetFileRules<T>).
    using FileRulesOf = bool (*)(const char* path, FileRules& rules);

    // Records of `recordLength` bytes (1 to 512).
    RecordStore(unsigned recordLength, KeyLess keyLess, RowSorter sortRowIndex, FileRulesOf rulesOf);
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;

    // Records passed in and out are recordLength bytes; keys are read from
    // their first keySize bytes.

    // ---- Opening, creating, index --------------------------------------

    // Opens an existing data file (created empty when missing, which then
    // fails as a short header) and builds the index over every complete
    // record, up to the capacity. Of the header only the magic is checked;
    // a file that is not the record type's catalogue file is refused
    // (FileRulesOf). A name the catalogue does not know ends the process.
    bool Open(const char* path);

    // Creates (or truncates) the file with a header of `count` descriptors
    // and no records; the store is then open and empty (file 485 bytes).
    // Refused, before the file is touched, for more than 25 descriptors or a
    // file that is not the record type's catalogue file.
    bool Create(const char* path, const DatafileField* fields, unsigned count);

    // Takes the capacity, key length and description of the file (from the
    // catalogue, through GetFileRules) and empties the row index and key
    // table; they grow as records are loaded or added.
    void CreateIndex(const FileRules& fileRules);

    // Loads the key of every counted record and sorts the row index. A file
    // with more records than the capacity has its first `capacity` records
    // indexed; the others stay untouched in the file. A record that cannot be
    // read fails the open: the file is closed.
    bool BuildIndex();

    // Copies the key of `record` into the key table at physical number n.
    void PutKey(unsigned n, const unsigned char* record);

    // The key-table entry of physical number n (below rowCount).
    bool GetKey(unsigned n, const unsigned char*& key) const;

    // Sorts rows 0 to rowCount - 1 by key (bottom-up merge sort: O(n log n),
    // no recursion; equal keys end in an unspecified order).
    bool Sort();

    // Writes "Close(<name>)" to standard output and closes the file; the
    // counters and the index stay as they were.
    bool Close();

    bool IsOpen() const { return file.is_open(); }
    const char* GetFilename() const { return fileName; }

    // ---- Search, cursor, reading ----------------------------------------

    // Finds the row whose key equals the key of `record` (the last of several
    // equal ones); on success the cursor is on it and the record is cached.
    // A miss changes nothing and records nothing.
    bool Seek(const unsigned char* record);

    // Copies the record at the cursor and moves the cursor to the next row.
    bool ReadRecord(unsigned char* record);

    // Puts the cursor on `row`; false, with nothing recorded, past the rows.
    bool Goto(unsigned row);

    unsigned Row() const { return currentRow; }
    // Rows of the sorted index; records waiting for a merge are not counted.
    unsigned Rows() const { return rowCount; }

    bool ReadAtPhysicalIndex(unsigned n, unsigned char* record);

    std::uint64_t OffsetOf(unsigned n) const { return DatafileFormat::OffsetOf(n, recordLength); }

    // Complete records implied by the file length (0 when it cannot be told).
    std::uint64_t GetPhysicalRows();

    // ---- Writing, deleting, sorting -------------------------------------

    // Replaces the record with the same key in its slot, or inserts a new
    // record and merges it into the sorted index at once. Records waiting
    // from WriteRecordNoSort are merged first, so none is overwritten.
    bool WriteRecord(const unsigned char* record);

    // Replaces the record with the same key among the sorted rows, or adds it
    // as a waiting record (invisible to searches and reads until SortRecords).
    bool WriteRecordNoSort(const unsigned char* record);

    // Adds the record after the last sorted row without searching; the caller
    // guarantees its key orders after every key in the store. Waiting records
    // are merged first.
    bool AppendRecord(const unsigned char* record);

    // Merges the waiting records into the sorted index: only they are sorted,
    // then merged into the sorted rows.
    bool SortRecords();

    // Removes the record with the same key. The last sorted record fills the
    // hole, so sorted records keep occupying slots 0 to rowCount - 1, and the
    // last waiting record (if any) fills the slot so freed. Any failure before
    // the index changes leaves counts and index as they were; a failed cut of
    // the file afterwards is reported.
    bool Delete(const unsigned char* record);

    // Removes every record: counts 0, header count 0, a file holding records
    // is cut to 512 bytes. The cursor keeps its value.
    void Clear();

    // Writes the record into the physical slot that the row index gives for
    // `row` and stores its key there. A row at or beyond the capacity fails
    // with "Base de datos llena".
    bool InsertAtRow(unsigned row, const unsigned char* record);

    bool WriteAtPhysicalIndex(unsigned n, const unsigned char* record);

    // Rewrites the header's record count with rowCount and, when nothing is
    // waiting and the file holds more complete records, cuts the file after
    // the last row. False when the count could not be written or the cut did
    // not take (the cut's failure is recorded).
    bool UpdateHeader();

private:
    class Hold {
    public:
        explicit Hold(Mutex& m) : mutex(m) { mutex.Enter(); }
        ~Hold() { mutex.Leave(); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        Mutex& mutex;
    };

    // A record of the store's length, as a buffer on the stack.
    using Buffer = std::array<unsigned char, DatafileFormat::MAX_RECORD_LENGTH>;

    bool SameKey(const unsigned char* a, const unsigned char* b) const { return !keyLess(a, b) && !keyLess(b, a); }

    unsigned char* KeyOf(std::uint32_t n) { return keyTable.data() + static_cast<std::size_t>(n) * keySize; }
    const unsigned char* KeyOf(std::uint32_t n) const {
        return keyTable.data() + static_cast<std::size_t>(n) * keySize;
    }
    bool KeyLessAt(std::uint32_t a, std::uint32_t b) const { return keyLess(KeyOf(a), KeyOf(b)); }

    void SetFileName(const char* path);

    // Room in the row index and key table for `count` physical records,
    // grown geometrically but never beyond the capacity.
    void EnsureSlots(std::size_t count);

    // Writes a new record into the next free physical slot (recordCount),
    // named by the row index at the same row, and counts it. The callers
    // that keep no records waiting (WriteRecord, AppendRecord) merge first,
    // so that slot follows the last sorted row. A full store fails with
    // "Base de datos llena"; on any failure the counts stay as they were.
    bool AddRecord(const unsigned char* record);

    // The stored record after a search hit at the cursor is replaced in place.
    bool RewriteAtCursor(const unsigned char* record);

    // Loads the keys of physical records 0 to rowCount - 1, reading the record
    // area in runs of whole blocks.
    bool LoadKeys();

    // Sorts rows [low, high) of the row index; false when an entry names a
    // physical record at or beyond `limit` (no key loaded for it).
    bool SortRows(std::uint32_t low, std::uint32_t high, std::uint32_t limit);

    // Sorts the waiting rows rowCount to recordCount - 1 among themselves,
    // then merges them into the sorted rows from the back, finding each one's
    // place by binary search: O(k log k + k log n) comparisons and at most n
    // entry moves for k waiting records.
    bool MergeWaiting();

    const unsigned recordLength;
    const unsigned recordsPerBlock;
    const KeyLess keyLess;
    const RowSorter sortRowIndex;
    const FileRulesOf rulesOf;
    std::uint32_t rowCount = 0;     // rows of the sorted index
    std::uint32_t recordCount = 0;  // records accounted for, waiting ones included
    std::uint32_t currentRow = 0;   // the cursor
    Buffer cachedRecord{};
    std::int32_t cachedRow = -1;  // row held by cachedRecord, -1 when empty
    char fileName[DatafileFormat::MAX_PATH + 1] = {};
    cmyio file;
    std::vector<std::uint32_t> rowIndex;  // row -> physical record number
    std::uint32_t capacity = 0;
    std::uint32_t keySize = 0;
    const char* description = "";         // the file's, for "Base de datos llena"
    std::vector<unsigned char> keyTable;  // keySize bytes per physical record
    // Records in the file beyond the capacity when it was opened: never
    // indexed, never cut away; the store accepts no insertion or deletion
    // while they exist (Clear removes them with everything else).
    std::uint32_t extraRecords = 0;
    Mutex lock;
};
