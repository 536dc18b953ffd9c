// The record store: DataFile<T> keeps one data file of fixed-length records of
// type T in key order through an in-memory index, with a cursor and a
// one-record cache.
//
// The records of type T are sizeof(T)-byte byte images laid out as the
// data-file format says (core/store/datafile_format.h).
//
// The file is never sorted: records stay in the physical slot they were
// written to. The store keeps, for every row in key order, the physical number
// of its record (the row index, 32-bit entries) and, for every physical
// record, a copy of its key (the key table: the record's first keySize bytes,
// compared with T::KeyLess). Both grow with the records held, up to the
// catalogue's capacity for the file. Sorted rows 0 to rowCount - 1 occupy
// physical slots 0 to rowCount - 1; records written by WriteRecordNoSort wait
// in slots rowCount to recordCount - 1 until SortRecords merges them.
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

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/base/cmyio.h"
#include "core/base/error_handling.h"
#include "core/base/mutex.h"
#include "core/store/datafile_format.h"
#include "core/store/file_rules.h"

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

    DataFile() = default;
    ~DataFile() override = default;
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;

    // ---- Opening, creating, index --------------------------------------

    // Opens an existing data file (created empty when missing, which then
    // fails as a short header) and builds the index over every complete
    // record, up to the capacity. Of the header only the magic is checked;
    // a file that is not T's catalogue file is refused (GetFileRules: base
    // name, case ignored): the key length comes from the file's catalogue row
    // and T's order reads its own key width, so any other file would have the
    // order read past key-table entries or the key copy read past a record. A
    // name the catalogue does not know ends the process.
    bool Open(const char* path) {
        using namespace ErrorHandling;
        if (std::strlen(path) > DatafileFormat::MAX_PATH) return Return(ERR_OPEN, "Filename too long");
        if (!file.open(path, cmyio::OPEN_READ_WRITE)) return ReturnAddingContext(ERR_OPEN, "Can't open %s", path);
        unsigned char header[DatafileFormat::HEADER_SIZE];
        unsigned got = sizeof header;
        if (!file.read(header, got)) {
            file.close();
            return ReturnAddingContext(ERR_OPEN, "Can't read header for %s", path);
        }
        if (got < sizeof header) {
            file.close();
            return Return(ERR_OPEN, "Invalid read header for %s", path);
        }
        if (DatafileFormat::DecodeHeader(header).magic != DatafileFormat::MAGIC) {
            file.close();
            return Return(ERR_OPEN, "%s: Bad format", path);
        }
        FileRules fileRules;
        if (!GetFileRules<T>(path, fileRules)) {
            file.close();
            return Return(ERR_OPEN, "%s: not a file of this record type", path);
        }
        const std::uint64_t physical = GetPhysicalRows();
        const std::uint32_t all = physical > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(physical);
        rowCount = recordCount = all;
        currentRow = 0;
        cachedRow = -1;
        SetFileName(path);
        CreateIndex(fileRules);
        return BuildIndex();
    }

    // Creates (or truncates) the file with a header of `count` descriptors
    // and no records; the store is then open and empty (file 485 bytes).
    // Refused, before the file is touched, for more than 25 descriptors or a
    // file that is not T's catalogue file.
    bool Create(const char* path, const Field* fields, unsigned count) {
        using namespace ErrorHandling;
        if (std::strlen(path) > DatafileFormat::MAX_PATH) return Return(ERR_OPEN, "Filename too long");
        // The header has room for 25 descriptors; refuse before touching the file.
        if (count > DatafileFormat::MAX_FIELDS) return Return(ERR_OPEN, "Can't create header for %s", path);
        FileRules fileRules;
        if (!GetFileRules<T>(path, fileRules)) return Return(ERR_OPEN, "%s: not a file of this record type", path);
        if (!file.open(path, cmyio::OPEN_CREATE_READ_WRITE))
            return ReturnAddingContext(ERR_OPEN, "Can't create %s", path);
        unsigned char header[DatafileFormat::HEADER_SIZE];  // unused descriptor slots stay zero
        DatafileFormat::EncodeHeader(DatafileFormat::MakeHeader(fields, count), header);
        rowCount = recordCount = 0;
        extraRecords = 0;
        unsigned put = sizeof header;
        if (!file.write(header, put)) {
            file.close();
            return ReturnAddingContext(ERR_OPEN, "Can't create header for %s", path);
        }
        if (put < sizeof header) {
            file.close();
            return Return(ERR_OPEN, "Can't create header for %s", path);
        }
        currentRow = 0;
        cachedRow = -1;
        SetFileName(path);
        CreateIndex(fileRules);
        return true;
    }

    // Takes the capacity, key length and description of the file (from the
    // catalogue, through GetFileRules) and empties the row index and key
    // table; they grow as records are loaded or added.
    void CreateIndex(const FileRules& fileRules) {
        capacity = fileRules.capacity;
        keySize = fileRules.keySize;
        description = fileRules.description;
        std::vector<std::uint32_t>().swap(rowIndex);
        std::vector<unsigned char>().swap(keyTable);
    }

    // Loads the key of every counted record and sorts the row index. A file
    // with more records than the capacity has its first `capacity` records
    // indexed; the others stay untouched in the file. A record that cannot be
    // read fails the open: the file is closed.
    bool BuildIndex() {
        extraRecords = 0;
        if (rowCount > capacity) {
            extraRecords = rowCount - capacity;
            rowCount = capacity;
        }
        recordCount = rowCount;
        rowIndex.resize(rowCount);
        keyTable.resize(static_cast<std::size_t>(rowCount) * keySize);
        if (!LoadKeys() || !Sort()) {
            file.close();
            return false;
        }
        UpdateHeader();
        return true;
    }

    // Copies the key of `record` into the key table at physical number n.
    void PutKey(unsigned n, const T& record) {
        Hold hold(lock);
        if (n >= capacity) return;
        EnsureSlots(n + 1);
        std::memcpy(KeyOf(n), Bytes(record), keySize);
    }

    // The key-table entry of physical number n (below rowCount).
    bool GetKey(unsigned n, const unsigned char*& key) const {
        if (n >= rowCount) return false;
        key = KeyOf(n);
        return true;
    }

    // Sorts rows 0 to rowCount - 1 by key (bottom-up merge sort: O(n log n),
    // no recursion; equal keys end in an unspecified order).
    bool Sort() {
        Hold hold(lock);
        if (!SortRows(0, rowCount, rowCount))
            return ErrorHandling::ReturnAddingContext(ErrorHandling::ERR_READ, "%s: error qsort", fileName);
        return true;
    }

    // Writes "Close(<name>)" to standard output and closes the file; the
    // counters and the index stay as they were.
    bool Close() {
        std::printf("Close(%s)\n", fileName);
        std::fflush(stdout);
        return file.close();
    }

    bool IsOpen() const { return file.is_open(); }
    const char* GetFilename() const { return fileName; }

    // ---- Search, cursor, reading ----------------------------------------

    // Finds the row whose key equals the key of `record` (the last of several
    // equal ones); on success the cursor is on it and the record is cached.
    // A miss changes nothing and records nothing.
    bool Seek(const T& record) {
        Hold hold(lock);
        if (cachedRow != -1 && SameKey(cachedRecord, record)) {
            currentRow = static_cast<std::uint32_t>(cachedRow);
            return true;
        }
        std::int64_t low = -1, high = rowCount;
        while (high - low > 1) {
            const std::int64_t mid = (low + high) / 2;
            const unsigned char* key;
            if (!GetKey(rowIndex[mid], key)) return false;
            if (T::KeyLess(Bytes(record), key))
                high = mid;
            else
                low = mid;
        }
        if (low < 0) return false;
        T found{};
        if (!ReadAtPhysicalIndex(rowIndex[low], found) || !SameKey(found, record)) return false;
        cachedRecord = found;
        currentRow = static_cast<std::uint32_t>(low);
        cachedRow = static_cast<std::int32_t>(low);
        return true;
    }

    // Copies the record at the cursor and moves the cursor to the next row.
    bool ReadRecord(T& record) {
        using namespace ErrorHandling;
        Hold hold(lock);
        if (cachedRow >= 0 && currentRow == static_cast<std::uint32_t>(cachedRow)) {
            record = cachedRecord;
            ++currentRow;
            return true;
        }
        if (currentRow >= rowCount) return Return(ERR_READ, "%s: attempt to read beyond EOF", fileName);
        if (!file.lseek(static_cast<long>(OffsetOf(rowIndex[currentRow])), 0))
            return ReturnAddingContext(ERR_READ, "Read %s", fileName);
        T read{};
        unsigned got = RECORD_LENGTH;
        if (!file.read(&read, got)) return ReturnAddingContext(ERR_READ, "%s", fileName);
        if (got < RECORD_LENGTH) return Return(ERR_READ, "%s: ReadRecord: unexpected EOF", fileName);
        cachedRecord = read;
        cachedRow = static_cast<std::int32_t>(currentRow);
        ++currentRow;
        record = read;
        return true;
    }

    // Puts the cursor on `row`; false, with nothing recorded, past the rows.
    bool Goto(unsigned row) {
        if (row >= rowCount) return false;
        Hold hold(lock);
        currentRow = row;
        return true;
    }

    unsigned Row() const { return currentRow; }
    // Rows of the sorted index; records waiting for a merge are not counted.
    unsigned Rows() const { return rowCount; }

    bool ReadAtPhysicalIndex(unsigned n, T& record) {
        using namespace ErrorHandling;
        if (!file.lseek(static_cast<long>(OffsetOf(n)), 0)) return ReturnAddingContext(ERR_READ, "ReadAt %s", fileName);
        unsigned got = RECORD_LENGTH;
        if (!file.read(&record, got)) return ReturnAddingContext(ERR_READ, "%s", fileName);
        if (got < RECORD_LENGTH) return Return(ERR_OPEN, "%s: ReadAt: unexpected EOF", fileName);
        return true;
    }

    static std::uint64_t OffsetOf(unsigned n) { return DatafileFormat::OffsetOf(n, RECORD_LENGTH); }

    // Complete records implied by the file length (0 when it cannot be told).
    std::uint64_t GetPhysicalRows() {
        long end = 0;
        if (!file.lseek(end, 2)) end = 0;
        return DatafileFormat::RecordsForLength(static_cast<std::uint64_t>(end), RECORD_LENGTH);
    }

    // ---- Writing, deleting, sorting -------------------------------------

    // Replaces the record with the same key in its slot, or inserts a new
    // record and merges it into the sorted index at once. Records waiting
    // from WriteRecordNoSort are merged first, so none is overwritten.
    bool WriteRecord(const T& record) {
        Hold hold(lock);
        if (recordCount > rowCount && !SortRecords()) return false;
        if (Seek(record)) return RewriteAtCursor(record);
        currentRow = rowCount;
        if (rowCount < capacity) {
            EnsureSlots(rowCount + 1);
            rowIndex[rowCount] = rowCount;
        }
        if (!InsertAtRow(rowCount, record)) return false;
        ++recordCount;
        if (!SortRecords()) {
            --recordCount;
            return false;
        }
        return true;
    }

    // Replaces the record with the same key among the sorted rows, or adds it
    // as a waiting record (invisible to searches and reads until SortRecords).
    bool WriteRecordNoSort(const T& record) {
        Hold hold(lock);
        if (Seek(record)) return RewriteAtCursor(record);
        if (recordCount < capacity) {
            EnsureSlots(recordCount + 1);
            rowIndex[recordCount] = recordCount;
        }
        if (!InsertAtRow(recordCount, record)) return false;
        ++recordCount;
        return true;
    }

    // Adds the record after the last sorted row without searching; the caller
    // guarantees its key orders after every key in the store. Waiting records
    // are merged first.
    bool AppendRecord(const T& record) {
        Hold hold(lock);
        if (recordCount > rowCount && !SortRecords()) return false;
        currentRow = rowCount;
        if (rowCount < capacity) {
            EnsureSlots(rowCount + 1);
            rowIndex[rowCount] = rowCount;
        }
        if (!InsertAtRow(currentRow, record)) return false;
        ++recordCount;
        rowCount = recordCount;
        cachedRow = static_cast<std::int32_t>(currentRow);
        cachedRecord = record;
        UpdateHeader();
        return true;
    }

    // Merges the waiting records into the sorted index: only they are sorted,
    // then merged into the sorted rows.
    bool SortRecords() {
        if (rowCount == recordCount) return true;
        Hold hold(lock);
        if (!MergeWaiting())
            return ErrorHandling::ReturnAddingContext(ErrorHandling::ERR_READ, "%s: error qsort", fileName);
        rowCount = recordCount;
        cachedRow = -1;
        UpdateHeader();
        return true;
    }

    // Removes the record with the same key. The last sorted record fills the
    // hole, so sorted records keep occupying slots 0 to rowCount - 1, and the
    // last waiting record (if any) fills the slot so freed. Any failure before
    // the index changes leaves counts and index as they were; a failed cut of
    // the file afterwards is reported.
    bool Delete(const T& record) {
        using namespace ErrorHandling;
        Hold hold(lock);
        if (!Seek(record)) return false;
        if (extraRecords > 0)
            return Return(ERR_WRITE, "%s: holds more records than its capacity (%u registros)", fileName, capacity);
        const std::uint32_t d = static_cast<std::uint32_t>(cachedRow);
        const std::uint32_t p = rowIndex[d];
        const std::uint32_t last = rowCount - 1;
        const bool waiting = recordCount > rowCount;
        const T deleted = cachedRecord;
        T moved{}, lastWaiting{};
        std::uint32_t m = d;
        if (waiting && !ReadAtPhysicalIndex(recordCount - 1, lastWaiting))
            return ReturnAddingContext(ERR_READ, "%s: error del/ReadAtPhysicalIndex", fileName);
        if (p != last) {
            if (!ReadAtPhysicalIndex(last, moved))
                return ReturnAddingContext(ERR_READ, "%s: error del/ReadAtPhysicalIndex", fileName);
            // The row of slot `last`, found by its entry: with equal keys a
            // search could land on another row.
            m = static_cast<std::uint32_t>(std::find(rowIndex.begin(), rowIndex.begin() + rowCount, last) -
                                           rowIndex.begin());
            if (!WriteAtPhysicalIndex(p, moved))
                return ReturnAddingContext(ERR_WRITE, "%s: error del/WriteAtPhysicalIndex", fileName);
        }
        if (waiting && !WriteAtPhysicalIndex(last, lastWaiting)) {
            // Put back what the unchanged index describes, then report.
            if (p != last) WriteAtPhysicalIndex(last, moved);
            WriteAtPhysicalIndex(p, deleted);
            return ReturnAddingContext(ERR_WRITE, "%s: error del/WriteAtPhysicalIndex", fileName);
        }
        if (p != last) {
            PutKey(p, moved);
            rowIndex[m] = p;
        }
        currentRow = m;
        std::copy(rowIndex.begin() + d + 1, rowIndex.begin() + rowCount, rowIndex.begin() + d);
        --rowCount;
        --recordCount;
        if (waiting) {
            PutKey(rowCount, lastWaiting);
            rowIndex[rowCount] = rowCount;
        }
        cachedRow = -1;
        return UpdateHeader();
    }

    // Removes every record: counts 0, header count 0, a file holding records
    // is cut to 512 bytes. The cursor keeps its value.
    void Clear() {
        Hold hold(lock);
        recordCount = rowCount = 0;
        extraRecords = 0;
        std::vector<std::uint32_t>().swap(rowIndex);
        std::vector<unsigned char>().swap(keyTable);
        UpdateHeader();
        cachedRow = -1;
    }

    // Writes the record into the physical slot that the row index gives for
    // `row` and stores its key there. A row at or beyond the capacity fails
    // with "Base de datos llena".
    bool InsertAtRow(unsigned row, const T& record) {
        using namespace ErrorHandling;
        if (row >= capacity) {
            return Return(ERR_WRITE, "%s: Base de datos llena (%u registros)", description, capacity);
        }
        Hold hold(lock);
        if (row >= rowIndex.size()) return Return(ERR_WRITE, "%s: write error", fileName);
        const std::uint32_t p = rowIndex[row];
        if (!WriteAtPhysicalIndex(p, record)) return false;
        PutKey(p, record);
        return true;
    }

    bool WriteAtPhysicalIndex(unsigned n, const T& record) {
        using namespace ErrorHandling;
        if (!file.lseek(static_cast<long>(OffsetOf(n)), 0)) return ReturnAddingContext(ERR_WRITE, "WriteAt %s", fileName);
        unsigned put = RECORD_LENGTH;
        if (!file.write(&record, put)) return ReturnAddingContext(ERR_WRITE, "%s", fileName);
        if (put < RECORD_LENGTH) return Return(ERR_WRITE, "%s: write error", fileName);
        return true;
    }

    // Rewrites the header's record count with rowCount and, when nothing is
    // waiting and the file holds more complete records, cuts the file after
    // the last row. False when the count could not be written or the cut did
    // not take (the cut's failure is recorded).
    bool UpdateHeader() {
        Hold hold(lock);
        bool ok = false;
        unsigned char head[8];
        unsigned got = sizeof head;
        if (file.lseek(0L, 0) && file.read(head, got)) {
            if (got >= 8) DatafileFormat::EncodeLE(head + DatafileFormat::RECORD_COUNT_OFFSET, rowCount, 4);
            unsigned put = got;
            ok = file.lseek(0L, 0) && file.write(head, put) && put == got;
        }
        if (rowCount == recordCount && extraRecords == 0 && GetPhysicalRows() > rowCount) {
            const long length = static_cast<long>(OffsetOf(rowCount));
            file.truncate(length);
            long end = 0;
            if (!file.lseek(end, 2) || end != length) {
                ErrorHandling::Return(ErrorHandling::ERR_WRITE, "%s: truncate error", fileName);
                ok = false;
            }
        }
        return ok;
    }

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

    static const unsigned char* Bytes(const T& record) { return reinterpret_cast<const unsigned char*>(&record); }
    static bool SameKey(const T& a, const T& b) { return !T::KeyLess(Bytes(a), Bytes(b)) && !T::KeyLess(Bytes(b), Bytes(a)); }

    unsigned char* KeyOf(std::uint32_t n) { return keyTable.data() + static_cast<std::size_t>(n) * keySize; }
    const unsigned char* KeyOf(std::uint32_t n) const { return keyTable.data() + static_cast<std::size_t>(n) * keySize; }
    bool KeyLessAt(std::uint32_t a, std::uint32_t b) const { return T::KeyLess(KeyOf(a), KeyOf(b)); }

    void SetFileName(const char* path) {
        std::strncpy(fileName, path, sizeof fileName - 1);
        fileName[sizeof fileName - 1] = '\0';
    }

    // Room in the row index and key table for `count` physical records,
    // grown geometrically but never beyond the capacity.
    void EnsureSlots(std::size_t count) {
        if (rowIndex.size() < count) {
            if (rowIndex.capacity() < count)
                rowIndex.reserve(std::max(count, std::min<std::size_t>(capacity, 2 * rowIndex.capacity() + 16)));
            rowIndex.resize(count);
        }
        const std::size_t keys = count * keySize;
        if (keyTable.size() < keys) {
            if (keyTable.capacity() < keys)
                keyTable.reserve(std::max(keys, std::min<std::size_t>(std::size_t{capacity} * keySize,
                                                                       2 * keyTable.capacity() + 16 * keySize)));
            keyTable.resize(keys);
        }
    }

    // The stored record after a search hit at the cursor is replaced in place.
    bool RewriteAtCursor(const T& record) {
        if (!InsertAtRow(currentRow, record)) return false;
        cachedRow = static_cast<std::int32_t>(currentRow);
        ++currentRow;
        cachedRecord = record;
        return true;
    }

    // Loads the keys of physical records 0 to rowCount - 1, reading the record
    // area in runs of whole blocks.
    bool LoadKeys() {
        using namespace ErrorHandling;
        constexpr std::uint32_t CHUNK_BLOCKS = 128;
        constexpr std::uint32_t P = RECORDS_PER_BLOCK;
        std::vector<unsigned char> chunk(std::size_t{CHUNK_BLOCKS} * DatafileFormat::BLOCK_SIZE);
        std::uint32_t n = 0;
        while (n < rowCount) {
            const std::uint32_t remaining = rowCount - n;
            const std::uint32_t blocks = std::min(CHUNK_BLOCKS, (remaining + P - 1) / P);
            const std::uint32_t inLast = std::min(P, remaining - (blocks - 1) * P);
            const unsigned want = (blocks - 1) * DatafileFormat::BLOCK_SIZE + inLast * RECORD_LENGTH;
            if (!file.lseek(static_cast<long>(OffsetOf(n)), 0)) return ReturnAddingContext(ERR_READ, "ReadAt %s", fileName);
            unsigned got = want;
            if (!file.read(chunk.data(), got)) return ReturnAddingContext(ERR_READ, "%s", fileName);
            if (got < want) return Return(ERR_OPEN, "%s: ReadAt: unexpected EOF", fileName);
            for (std::uint32_t b = 0; b < blocks; ++b) {
                const unsigned char* block = chunk.data() + std::size_t{b} * DatafileFormat::BLOCK_SIZE;
                for (std::uint32_t i = 0; i < P && n < rowCount; ++i, ++n) {
                    std::memcpy(KeyOf(n), block + i * RECORD_LENGTH, keySize);
                    rowIndex[n] = n;
                }
            }
        }
        return true;
    }

    // Sorts rows [low, high) of the row index; false when an entry names a
    // physical record at or beyond `limit` (no key loaded for it).
    bool SortRows(std::uint32_t low, std::uint32_t high, std::uint32_t limit) {
        for (std::uint32_t r = low; r < high; ++r)
            if (rowIndex[r] >= limit) return false;
        if (high - low < 2) return true;
        const auto less = [this](std::uint32_t a, std::uint32_t b) { return KeyLessAt(a, b); };
        std::uint32_t* a = rowIndex.data() + low;
        const std::size_t n = high - low;
        constexpr std::size_t RUN = 32;
        for (std::size_t s = 0; s < n; s += RUN) {
            const std::size_t e = std::min(n, s + RUN);
            for (std::size_t i = s + 1; i < e; ++i) {
                const std::uint32_t v = a[i];
                std::size_t j = i;
                for (; j > s && less(v, a[j - 1]); --j) a[j] = a[j - 1];
                a[j] = v;
            }
        }
        if (n <= RUN) return true;
        std::vector<std::uint32_t> buffer(n);
        std::uint32_t* src = a;
        std::uint32_t* dst = buffer.data();
        for (std::size_t width = RUN; width < n; width *= 2) {
            for (std::size_t lo = 0; lo < n; lo += 2 * width) {
                const std::size_t mid = std::min(n, lo + width), hi = std::min(n, lo + 2 * width);
                std::size_t i = lo, j = mid, k = lo;
                if (j < hi && less(src[j], src[j - 1])) {
                    while (i < mid && j < hi) dst[k++] = less(src[j], src[i]) ? src[j++] : src[i++];
                }
                std::copy(src + i, src + mid, dst + k);
                k += mid - i;
                std::copy(src + j, src + hi, dst + k);
            }
            std::swap(src, dst);
        }
        if (src != a) std::copy(src, src + n, a);
        return true;
    }

    // Sorts the waiting rows rowCount to recordCount - 1 among themselves,
    // then merges them into the sorted rows from the back, finding each one's
    // place by binary search: O(k log k + k log n) comparisons and at most n
    // entry moves for k waiting records.
    bool MergeWaiting() {
        const std::uint32_t r = rowCount, total = recordCount;
        if (!SortRows(r, total, total)) return false;
        std::uint32_t* rows = rowIndex.data();
        const std::vector<std::uint32_t> waiting(rows + r, rows + total);
        std::size_t dst = total, hi = r;
        for (std::size_t j = waiting.size(); j-- > 0;) {
            const std::uint32_t w = waiting[j];
            const std::size_t pos = static_cast<std::size_t>(
                std::upper_bound(rows, rows + hi, w, [this](std::uint32_t a, std::uint32_t b) { return KeyLessAt(a, b); }) -
                rows);
            std::copy_backward(rows + pos, rows + hi, rows + dst);
            dst -= hi - pos;
            rows[--dst] = w;
            hi = pos;
        }
        return true;
    }

    std::uint32_t rowCount = 0;     // rows of the sorted index
    std::uint32_t recordCount = 0;  // records accounted for, waiting ones included
    std::uint32_t currentRow = 0;   // the cursor
    T cachedRecord{};
    std::int32_t cachedRow = -1;  // row held by cachedRecord, -1 when empty
    char fileName[DatafileFormat::MAX_PATH + 1] = {};
    cmyio file;
    std::vector<std::uint32_t> rowIndex;  // row -> physical record number
    std::uint32_t capacity = 0;
    std::uint32_t keySize = 0;
    const char* description = "";  // the file's, for "Base de datos llena"
    std::vector<unsigned char> keyTable;  // keySize bytes per physical record
    // Records in the file beyond the capacity when it was opened: never
    // indexed, never cut away; the store accepts no insertion or deletion
    // while they exist (Clear removes them with everything else).
    std::uint32_t extraRecords = 0;
    Mutex lock;
};
