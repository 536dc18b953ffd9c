/*
 * Keeps a data file of fixed-length records in key order without moving records on disk. rowIndex
 * lists physical record numbers in key order, and keyTable holds each physical record's key at
 * that number. Rows 0 to rowCount - 1 are sorted; rows rowCount to recordCount - 1 are waiting
 * records, added at the next physical slot and merged in by SortRecords. extraRecords counts file
 * records past the capacity, which are never indexed. Open or Create must come first: both set the
 * file's rules through CreateIndex, and Open then builds the index from the keys on disk.
 */
#include "core/store/record_store.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/base/error_handling.h"
#include "core/base/little_endian.h"

RecordStore::RecordStore(unsigned recordLength, KeyLess keyLess, RowSorter sortRowIndex, FileRulesOf rulesOf)
    : recordLength(recordLength),
      recordsPerBlock(DatafileFormat::RecordsPerBlock(recordLength)),
      keyLess(keyLess),
      sortRowIndex(sortRowIndex),
      rulesOf(rulesOf) {}

bool RecordStore::Open(const char* path) {
    using namespace ErrorHandling;
    // Paths longer than MAX_PATH (127) characters are refused before the file is touched.
    if (std::strlen(path) > DatafileFormat::MAX_PATH) return Return(ERR_OPEN, "Filename too long");
    if (!file.open(path, cmyio::OPEN_READ_WRITE)) return ReturnAddingContext(ERR_OPEN, "Can't open %s", path);
    unsigned char header[DatafileFormat::HEADER_SIZE];
    unsigned got = sizeof header;
    if (!file.read(header, got)) {
        file.close();
        return ReturnAddingContext(ERR_OPEN, "Can't read header for %s", path);
    }
    // A file shorter than the 485 header bytes is refused rather than read as a partial header.
    if (got < sizeof header) {
        file.close();
        return Return(ERR_OPEN, "Invalid read header for %s", path);
    }
    if (DatafileFormat::DecodeHeader(header).magic != DatafileFormat::MAGIC) {
        file.close();
        return Return(ERR_OPEN, "%s: Bad format", path);
    }
    FileRules fileRules;
    if (!rulesOf(path, fileRules)) {
        file.close();
        return Return(ERR_OPEN, "%s: not a file of this record type", path);
    }
    // The row count comes from the file length, not the header's count, so records past that count
    // are indexed too. It is capped at UINT32_MAX.
    const std::uint64_t physical = GetPhysicalRows();
    const std::uint32_t all = physical > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(physical);
    rowCount = recordCount = all;
    currentRow = 0;
    // -1 marks the cache empty, so no record of a file opened earlier is served from it.
    cachedRow = -1;
    SetFileName(path);
    CreateIndex(fileRules);
    return BuildIndex();
}

bool RecordStore::Create(const char* path, const DatafileField* fields, unsigned count) {
    using namespace ErrorHandling;
    if (std::strlen(path) > DatafileFormat::MAX_PATH) return Return(ERR_OPEN, "Filename too long");
    // The header has room for 25 descriptors; refuse before touching the file.
    if (count > DatafileFormat::MAX_FIELDS) return Return(ERR_OPEN, "Can't create header for %s", path);
    FileRules fileRules;
    // The rules are checked before the open, since opening with create would leave a new file
    // behind.
    if (!rulesOf(path, fileRules)) return Return(ERR_OPEN, "%s: not a file of this record type", path);
    if (!file.open(path, cmyio::OPEN_CREATE_READ_WRITE)) return ReturnAddingContext(ERR_OPEN, "Can't create %s", path);
    unsigned char header[DatafileFormat::HEADER_SIZE];  // unused descriptor slots stay zero
    DatafileFormat::EncodeHeader(DatafileFormat::MakeHeader(fields, count), header);
    // The new file holds only the 485 header bytes, which RecordsForLength reads as no records, so
    // the index stays empty and needs no BuildIndex.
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

void RecordStore::CreateIndex(const FileRules& fileRules) {
    capacity = fileRules.capacity;
    keySize = fileRules.keySize;
    description = fileRules.description;
    // Swapping with empty vectors frees their memory, which clear() would keep.
    std::vector<std::uint32_t>().swap(rowIndex);
    std::vector<unsigned char>().swap(keyTable);
}

bool RecordStore::BuildIndex() {
    extraRecords = 0;
    // Records past the capacity stay in the file but out of the index. For example, 1200 records
    // with capacity 1000 give rowCount 1000 and extraRecords 200. While extraRecords is nonzero,
    // UpdateHeader never truncates and Delete refuses.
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
    // Writes rowCount into the header and cuts any tail past the last indexed record.
    UpdateHeader();
    return true;
}

void RecordStore::PutKey(unsigned n, const unsigned char* record) {
    Hold hold(lock);
    // n is a physical record number, and one at or past the capacity is ignored. Otherwise
    // EnsureSlots grows both the index and the key table to n + 1 entries.
    if (n >= capacity) return;
    EnsureSlots(n + 1);
    std::memcpy(KeyOf(n), record, keySize);
}

bool RecordStore::GetKey(unsigned n, const unsigned char*& key) const {
    if (n >= rowCount) return false;
    key = KeyOf(n);
    return true;
}

bool RecordStore::Sort() {
    Hold hold(lock);
    // Sorts rows 0 to rowCount - 1; a bad index entry is reported as a read error.
    if (!SortRows(0, rowCount, rowCount))
        return ErrorHandling::ReturnAddingContext(ErrorHandling::ERR_READ, "%s: error qsort", fileName);
    return true;
}

bool RecordStore::Close() {
    // Prints the name to stdout before closing; counts, index and cache are kept.
    std::printf("Close(%s)\n", fileName);
    std::fflush(stdout);
    return file.close();
}

bool RecordStore::Seek(const unsigned char* record) {
    Hold hold(lock);
    // A cached record with the same key answers at once and puts the cursor on its row.
    if (cachedRow != -1 && SameKey(cachedRecord.data(), record)) {
        currentRow = static_cast<std::uint32_t>(cachedRow);
        return true;
    }
    // Rows up to `low` have keys not greater than `record`, and rows from `high` on have greater
    // keys, so the search ends on the last row whose key does not exceed it. Keys [2, 5, 5, 9]
    // searched for 5 end with low = 2, the second 5. A search for 4 ends on the 2, which the key
    // check below rejects. Waiting rows are not searched.
    std::int64_t low = -1, high = rowCount;
    while (high - low > 1) {
        const std::int64_t mid = (low + high) / 2;
        const unsigned char* key;
        if (!GetKey(rowIndex[mid], key)) return false;
        if (keyLess(record, key))
            high = mid;
        else
            low = mid;
    }
    // low stays -1 when every key is greater or the index is empty.
    if (low < 0) return false;
    Buffer found;  // filled by the read before any use
    // Equality is checked on the record read from disk. The found record becomes the cached one,
    // so a following ReadRecord returns it without another read.
    if (!ReadAtPhysicalIndex(rowIndex[low], found.data()) || !SameKey(found.data(), record)) return false;
    std::memcpy(cachedRecord.data(), found.data(), recordLength);
    currentRow = static_cast<std::uint32_t>(low);
    cachedRow = static_cast<std::int32_t>(low);
    return true;
}

bool RecordStore::ReadRecord(unsigned char* record) {
    using namespace ErrorHandling;
    Hold hold(lock);
    // With the cursor on the cached row, the record comes from memory and the cursor moves on.
    if (cachedRow >= 0 && currentRow == static_cast<std::uint32_t>(cachedRow)) {
        std::memcpy(record, cachedRecord.data(), recordLength);
        ++currentRow;
        return true;
    }
    if (currentRow >= rowCount) return Return(ERR_READ, "%s: attempt to read beyond EOF", fileName);
    if (!file.lseek(static_cast<long>(OffsetOf(rowIndex[currentRow])), 0))
        return ReturnAddingContext(ERR_READ, "Read %s", fileName);
    // Reading into a separate buffer leaves `record` and the cache unchanged when the read fails.
    Buffer read;  // filled by the read before any use
    unsigned got = recordLength;
    if (!file.read(read.data(), got)) return ReturnAddingContext(ERR_READ, "%s", fileName);
    if (got < recordLength) return Return(ERR_READ, "%s: ReadRecord: unexpected EOF", fileName);
    std::memcpy(cachedRecord.data(), read.data(), recordLength);
    cachedRow = static_cast<std::int32_t>(currentRow);
    ++currentRow;
    std::memcpy(record, read.data(), recordLength);
    return true;
}

bool RecordStore::Goto(unsigned row) {
    // Moves only the cursor; the cache serves the next read only if `row` is the cached row.
    if (row >= rowCount) return false;
    Hold hold(lock);
    currentRow = row;
    return true;
}

bool RecordStore::ReadAtPhysicalIndex(unsigned n, unsigned char* record) {
    using namespace ErrorHandling;
    if (!file.lseek(static_cast<long>(OffsetOf(n)), 0)) return ReturnAddingContext(ERR_READ, "ReadAt %s", fileName);
    unsigned got = recordLength;
    if (!file.read(record, got)) return ReturnAddingContext(ERR_READ, "%s", fileName);
    if (got < recordLength) return Return(ERR_OPEN, "%s: ReadAt: unexpected EOF", fileName);
    return true;
}

std::uint64_t RecordStore::GetPhysicalRows() {
    long end = 0;
    // The end position comes from seeking to the end of the file, and 0 when that fails, which
    // counts as no records. Because the seek moves the file position, every reader and writer
    // seeks before its transfer.
    if (!file.lseek(end, 2)) end = 0;
    return DatafileFormat::RecordsForLength(static_cast<std::uint64_t>(end), recordLength);
}

bool RecordStore::WriteRecord(const unsigned char* record) {
    Hold hold(lock);
    // Waiting records are merged first so that the Seek below sees them.
    if (recordCount > rowCount && !SortRecords()) return false;
    // An existing key is overwritten in place, while a new one goes into the next physical slot
    // and is merged in.
    if (Seek(record)) return RewriteAtCursor(record);
    currentRow = rowCount;
    if (!AddRecord(record)) return false;
    if (!SortRecords()) {
        // The record's bytes stay in the file, but it is no longer counted.
        --recordCount;
        return false;
    }
    return true;
}

bool RecordStore::WriteRecordNoSort(const unsigned char* record) {
    Hold hold(lock);
    // Seek covers only the sorted rows, so a key held only by a waiting record is added once more,
    // and SortRecords later merges both.
    if (Seek(record)) return RewriteAtCursor(record);
    return AddRecord(record);
}

bool RecordStore::AppendRecord(const unsigned char* record) {
    Hold hold(lock);
    // The new record joins the sorted rows at their end with no key check, so records must be
    // appended in ascending key order.
    if (recordCount > rowCount && !SortRecords()) return false;
    currentRow = rowCount;
    if (!AddRecord(record)) return false;
    rowCount = recordCount;
    cachedRow = static_cast<std::int32_t>(currentRow);
    std::memcpy(cachedRecord.data(), record, recordLength);
    UpdateHeader();
    return true;
}

bool RecordStore::SortRecords() {
    if (rowCount == recordCount) return true;
    Hold hold(lock);
    if (!MergeWaiting())
        return ErrorHandling::ReturnAddingContext(ErrorHandling::ERR_READ, "%s: error qsort", fileName);
    rowCount = recordCount;
    // Merging moves rows, so the cached row number no longer names its record.
    cachedRow = -1;
    UpdateHeader();
    return true;
}

bool RecordStore::Delete(const unsigned char* record) {
    using namespace ErrorHandling;
    Hold hold(lock);
    if (!Seek(record)) return false;
    if (extraRecords > 0)
        return Return(ERR_WRITE, "%s: holds more records than its capacity (%u registros)", fileName, capacity);
    // The file is kept without holes. The record in the last sorted slot `last` moves into the
    // deleted slot `p`, and the last waiting record, if any, moves into `last`. With rowIndex [3,
    // 0, 4, 1, 2] and row 1 deleted: p = 0, last = 4, m = 2. Record 4 is copied to slot 0,
    // rowIndex becomes [3, 0, 0, 1, 2], and the shift gives [3, 0, 1, 2].
    const std::uint32_t d = static_cast<std::uint32_t>(cachedRow);
    const std::uint32_t p = rowIndex[d];
    const std::uint32_t last = rowCount - 1;
    const bool waiting = recordCount > rowCount;
    Buffer deleted, moved, lastWaiting;  // each filled before any use
    std::memcpy(deleted.data(), cachedRecord.data(), recordLength);
    std::uint32_t m = d;
    // Read before any write, so a failed read leaves the file as it was.
    if (waiting && !ReadAtPhysicalIndex(recordCount - 1, lastWaiting.data()))
        return ReturnAddingContext(ERR_READ, "%s: error del/ReadAtPhysicalIndex", fileName);
    if (p != last) {
        if (!ReadAtPhysicalIndex(last, moved.data()))
            return ReturnAddingContext(ERR_READ, "%s: error del/ReadAtPhysicalIndex", fileName);
        // The row of slot `last`, found by its entry: with equal keys a
        // search could land on another row.
        m = static_cast<std::uint32_t>(std::find(rowIndex.begin(), rowIndex.begin() + rowCount, last) -
                                       rowIndex.begin());
        if (!WriteAtPhysicalIndex(p, moved.data()))
            return ReturnAddingContext(ERR_WRITE, "%s: error del/WriteAtPhysicalIndex", fileName);
    }
    if (waiting && !WriteAtPhysicalIndex(last, lastWaiting.data())) {
        // Put back what the unchanged index describes, then report.
        if (p != last) WriteAtPhysicalIndex(last, moved.data());
        WriteAtPhysicalIndex(p, deleted.data());
        return ReturnAddingContext(ERR_WRITE, "%s: error del/WriteAtPhysicalIndex", fileName);
    }
    // Keys and index change only now, after both writes have succeeded.
    if (p != last) {
        PutKey(p, moved.data());
        rowIndex[m] = p;
    }
    currentRow = m;
    std::copy(rowIndex.begin() + d + 1, rowIndex.begin() + rowCount, rowIndex.begin() + d);
    --rowCount;
    --recordCount;
    // Slot `last` now equals the new rowCount and holds the moved waiting record, so its key and
    // index entry follow it. The other waiting entries keep their slots.
    if (waiting) {
        PutKey(rowCount, lastWaiting.data());
        rowIndex[rowCount] = rowCount;
    }
    cachedRow = -1;
    // Writes the new count and, with nothing waiting, cuts the freed record off the file.
    return UpdateHeader();
}

void RecordStore::Clear() {
    Hold hold(lock);
    // UpdateHeader then writes a count of 0 and cuts a file that held records back to its 512-byte
    // header block.
    recordCount = rowCount = 0;
    extraRecords = 0;
    std::vector<std::uint32_t>().swap(rowIndex);
    std::vector<unsigned char>().swap(keyTable);
    UpdateHeader();
    cachedRow = -1;
}

bool RecordStore::InsertAtRow(unsigned row, const unsigned char* record) {
    using namespace ErrorHandling;
    // The capacity check comes first, so a full store reports its description and capacity rather
    // than a write error.
    if (row >= capacity) {
        return Return(ERR_WRITE, "%s: Base de datos llena (%u registros)", description, capacity);
    }
    Hold hold(lock);
    if (row >= rowIndex.size()) return Return(ERR_WRITE, "%s: write error", fileName);
    // `row` is an index position; the record overwrites the physical slot it names, and that
    // slot's key is replaced.
    const std::uint32_t p = rowIndex[row];
    if (!WriteAtPhysicalIndex(p, record)) return false;
    PutKey(p, record);
    return true;
}

bool RecordStore::WriteAtPhysicalIndex(unsigned n, const unsigned char* record) {
    using namespace ErrorHandling;
    if (!file.lseek(static_cast<long>(OffsetOf(n)), 0)) return ReturnAddingContext(ERR_WRITE, "WriteAt %s", fileName);
    unsigned put = recordLength;
    if (!file.write(record, put)) return ReturnAddingContext(ERR_WRITE, "%s", fileName);
    if (put < recordLength) return Return(ERR_WRITE, "%s: write error", fileName);
    return true;
}

bool RecordStore::UpdateHeader() {
    Hold hold(lock);
    bool ok = false;
    unsigned char head[8];
    unsigned got = sizeof head;
    // Only the first 8 bytes, magic and count, are read and written back, so the descriptors are
    // never rewritten.
    if (file.lseek(0L, 0) && file.read(head, got)) {
        if (got < sizeof head) {
            // No count to replace: the file lost its header behind our back.
            ErrorHandling::Return(ErrorHandling::ERR_READ, "%s: header cut short (%u bytes)", fileName, got);
        } else {
            // The header counts sorted rows only, whereas Open takes its count from the file
            // length.
            LittleEndian::Encode(head + DatafileFormat::RECORD_COUNT_OFFSET, rowCount, 4);
            unsigned put = got;
            ok = file.lseek(0L, 0) && file.write(head, put) && put == got;
        }
    }
    // The file is cut only when nothing waits and nothing lies past the capacity. With R = 100 and
    // rowCount 7, it ends at OffsetOf(7) = 512 + 512 + 200 = 1224 bytes.
    if (rowCount == recordCount && extraRecords == 0 && GetPhysicalRows() > rowCount) {
        const long length = static_cast<long>(OffsetOf(rowCount));
        file.truncate(length);
        long end = 0;
        // The cut is confirmed by the new end position.
        if (!file.lseek(end, 2) || end != length) {
            ErrorHandling::Return(ErrorHandling::ERR_WRITE, "%s: truncate error", fileName);
            ok = false;
        }
    }
    return ok;
}
void RecordStore::SetFileName(const char* path) {
    // Longer paths are cut to fit, and the name always ends with a NUL.
    std::strncpy(fileName, path, sizeof fileName - 1);
    fileName[sizeof fileName - 1] = '\0';
}

void RecordStore::EnsureSlots(std::size_t count) {
    if (rowIndex.size() < count) {
        if (rowIndex.capacity() < count)
            rowIndex.reserve(std::max(count, std::min<std::size_t>(capacity, 2 * rowIndex.capacity() + 16)));
        rowIndex.resize(count);
    }
    const std::size_t keys = count * keySize;
    if (keyTable.size() < keys) {
        if (keyTable.capacity() < keys)
            keyTable.reserve(std::max(
                keys, std::min<std::size_t>(std::size_t{capacity} * keySize, 2 * keyTable.capacity() + 16 * keySize)));
        keyTable.resize(keys);
    }
}

bool RecordStore::AddRecord(const unsigned char* record) {
    // Below the capacity, the new physical slot gets its own entry past the sorted rows, waiting
    // to be merged; at the capacity, InsertAtRow refuses.
    if (recordCount < capacity) {
        EnsureSlots(recordCount + 1);
        rowIndex[recordCount] = recordCount;
    }
    if (!InsertAtRow(recordCount, record)) return false;
    // The count grows only once the record and its key are written.
    ++recordCount;
    return true;
}

bool RecordStore::RewriteAtCursor(const unsigned char* record) {
    // Seek left the cursor on the matching row. The record replaces it there, becomes the cached
    // one, and the cursor moves past it as after a read.
    if (!InsertAtRow(currentRow, record)) return false;
    cachedRow = static_cast<std::int32_t>(currentRow);
    ++currentRow;
    std::memcpy(cachedRecord.data(), record, recordLength);
    return true;
}

bool RecordStore::LoadKeys() {
    using namespace ErrorHandling;
    // Keys are read up to 128 blocks (64 KiB) at a time. Every chunk but the last ends on a block
    // boundary, so each chunk starts at a block start.
    constexpr std::uint32_t CHUNK_BLOCKS = 128;
    const std::uint32_t P = recordsPerBlock;
    std::vector<unsigned char> chunk(std::size_t{CHUNK_BLOCKS} * DatafileFormat::BLOCK_SIZE);
    std::uint32_t n = 0;
    while (n < rowCount) {
        const std::uint32_t remaining = rowCount - n;
        const std::uint32_t blocks = std::min(CHUNK_BLOCKS, (remaining + P - 1) / P);
        // The last block is read only to the end of its last needed record. With R = 100 (P = 5)
        // and 7 rows: blocks = 2, inLast = 2, want = 512 + 200 = 712.
        const std::uint32_t inLast = std::min(P, remaining - (blocks - 1) * P);
        const unsigned want = (blocks - 1) * DatafileFormat::BLOCK_SIZE + inLast * recordLength;
        if (!file.lseek(static_cast<long>(OffsetOf(n)), 0)) return ReturnAddingContext(ERR_READ, "ReadAt %s", fileName);
        unsigned got = want;
        if (!file.read(chunk.data(), got)) return ReturnAddingContext(ERR_READ, "%s", fileName);
        if (got < want) return Return(ERR_OPEN, "%s: ReadAt: unexpected EOF", fileName);
        for (std::uint32_t b = 0; b < blocks; ++b) {
            const unsigned char* block = chunk.data() + std::size_t{b} * DatafileFormat::BLOCK_SIZE;
            for (std::uint32_t i = 0; i < P && n < rowCount; ++i, ++n) {
                std::memcpy(KeyOf(n), block + i * recordLength, keySize);
                // The index starts in physical order; Sort then puts it in key order.
                rowIndex[n] = n;
            }
        }
    }
    return true;
}

bool RecordStore::SortRows(std::uint32_t low, std::uint32_t high, std::uint32_t limit) {
    // Each entry in range is checked first, because the sorter indexes the key table by it.
    for (std::uint32_t r = low; r < high; ++r)
        if (rowIndex[r] >= limit) return false;
    if (high - low < 2) return true;
    sortRowIndex(rowIndex.data() + low, high - low, keyTable.data(), keySize);
    return true;
}

bool RecordStore::MergeWaiting() {
    const std::uint32_t r = rowCount, total = recordCount;
    // The waiting rows are sorted among themselves, then merged into the sorted rows from the
    // back, in place.
    if (!SortRows(r, total, total)) return false;
    std::uint32_t* rows = rowIndex.data();
    const std::vector<std::uint32_t> waiting(rows + r, rows + total);
    std::size_t dst = total, hi = r;
    for (std::size_t j = waiting.size(); j-- > 0;) {
        const std::uint32_t w = waiting[j];
        // upper_bound places each waiting record after sorted rows with an equal key. Sorted [2,
        // 5, 8] with waiting [5, 1]: 5 lands at position 2, so the 8 moves to 4 and 5 goes to 3.
        // Then 1 lands at 0, the 2 and 5 shift to 1 and 2, giving [1, 2, 5, 5, 8].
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
