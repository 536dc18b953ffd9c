// The record store: DataFile<T> keeps one data file of fixed-length records of
// type T in key order through an in-memory index, with a cursor and a
// one-record cache.
//
// DataFile<T> is the typed face of RecordStore (core/store/record_store.h),
// which does all the work on records as sizeof(T)-byte images, laid out as the
// data-file format says (core/store/datafile_format.h); see there for the
// index, the failure model and which operations take the store's lock. This
// face adds T's key order (T::KeyLess over raw key bytes), the row-index sort
// with that order inlined, and the catalogue's rules for T's file
// (GetFileRules<T>, core/store/file_rules.h).
//
// Thread-safety: as RecordStore's.
#pragma once

#include <cstdint>
#include <type_traits>

#include "core/base/error_handling.h"  // failures are reported in the last-error record
#include "core/store/datafile_format.h"
#include "core/store/file_rules.h"
#include "core/store/record_store.h"
#include "core/store/row_sort.h"

// Polymorphic base of every DataFile<T>, so that stores of different record
// types can be kept and deleted through one pointer type.
class BaseDatafileObject {
public:
    virtual ~BaseDatafileObject() = default;
};

template <class T>
class DataFile : public BaseDatafileObject {
    static_assert(std::is_trivially_copyable_v<T>, "records are moved as byte images");
    static_assert(sizeof(T) <= DatafileFormat::BLOCK_SIZE);

public:
    using Field = DatafileField;

    static constexpr unsigned RECORD_LENGTH = sizeof(T);
    static constexpr unsigned RECORDS_PER_BLOCK = DatafileFormat::RecordsPerBlock(sizeof(T));

    DataFile() : store(RECORD_LENGTH, &T::KeyLess, &SortRows, &GetFileRules<T>) {}
    // A store whose file is told apart by `rulesOf` in place of its name: a
    // new version of T's catalogue file built under a temporary name, which
    // the catalogue does not know, before it takes the file's place.
    explicit DataFile(RecordStore::FileRulesOf rulesOf) : store(RECORD_LENGTH, &T::KeyLess, &SortRows, rulesOf) {}
    ~DataFile() override = default;
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;

    // ---- Opening, creating, index (see RecordStore) ----------------------

    // Refuses a file that is not T's catalogue file (GetFileRules<T>: base
    // name, case ignored): the key length comes from the file's catalogue row
    // and T's order reads its own key width, so any other file would have the
    // order read past key-table entries or the key copy read past a record.
    bool Open(const char* path) { return store.Open(path); }
    bool Create(const char* path, const Field* fields, unsigned count) { return store.Create(path, fields, count); }
    void CreateIndex(const FileRules& rules) { store.CreateIndex(rules); }
    bool BuildIndex() { return store.BuildIndex(); }
    void PutKey(unsigned n, const T& record) { store.PutKey(n, Bytes(record)); }
    bool GetKey(unsigned n, const unsigned char*& key) const { return store.GetKey(n, key); }
    bool Sort() { return store.Sort(); }
    bool Close() { return store.Close(); }
    bool IsOpen() const { return store.IsOpen(); }
    const char* GetFilename() const { return store.GetFilename(); }

    // ---- Search, cursor, reading -----------------------------------------

    bool Seek(const T& record) { return store.Seek(Bytes(record)); }
    bool ReadRecord(T& record) { return store.ReadRecord(Bytes(record)); }
    bool Goto(unsigned row) { return store.Goto(row); }
    unsigned Row() const { return store.Row(); }
    unsigned Rows() const { return store.Rows(); }
    bool ReadAtPhysicalIndex(unsigned n, T& record) { return store.ReadAtPhysicalIndex(n, Bytes(record)); }
    static std::uint64_t OffsetOf(unsigned n) { return DatafileFormat::OffsetOf(n, RECORD_LENGTH); }
    std::uint64_t GetPhysicalRows() { return store.GetPhysicalRows(); }

    // ---- Writing, deleting, sorting --------------------------------------

    bool WriteRecord(const T& record) { return store.WriteRecord(Bytes(record)); }
    bool WriteRecordNoSort(const T& record) { return store.WriteRecordNoSort(Bytes(record)); }
    bool AppendRecord(const T& record) { return store.AppendRecord(Bytes(record)); }
    bool SortRecords() { return store.SortRecords(); }
    bool Delete(const T& record) { return store.Delete(Bytes(record)); }
    void Clear() { store.Clear(); }
    bool InsertAtRow(unsigned row, const T& record) { return store.InsertAtRow(row, Bytes(record)); }
    bool WriteAtPhysicalIndex(unsigned n, const T& record) { return store.WriteAtPhysicalIndex(n, Bytes(record)); }
    bool UpdateHeader() { return store.UpdateHeader(); }

private:
    static const unsigned char* Bytes(const T& record) { return reinterpret_cast<const unsigned char*>(&record); }
    static unsigned char* Bytes(T& record) { return reinterpret_cast<unsigned char*>(&record); }

    // The row-index sort with T's key order inlined.
    static void SortRows(std::uint32_t* rows, std::size_t count, const unsigned char* keys, std::size_t keySize) {
        SortRowIndex(rows, count, [keys, keySize](std::uint32_t a, std::uint32_t b) {
            return T::KeyLess(keys + std::size_t{a} * keySize, keys + std::size_t{b} * keySize);
        });
    }

    RecordStore store;
};
