// The record store over arbitrary bytes, opened as "plu.f" (first input byte
// even) or as "ticket.f" (odd): every row is read in key order and searched,
// then a record (taken from the input's last bytes) is written, merged and
// deleted, and the file is opened again.
//
// Properties: no crash, overrun or leak; an open that fails leaves the store
// closed; rows come out in key order and each is found again by its key; a
// written record is found; a present record can be deleted, unless the file
// held more records than its capacity; a file the store has written opens
// again with the rows the store had.
//
// Two of them hold by the store's own choices where the format leaves the
// behaviour open, each tested in tests/core/store/datafile_test.cpp:
// - WriteRecord merges the records waiting from WriteRecordNoSort first, also
//   when it only rewrites a present key, so a waiting record is found after
//   the next write (PluStore.RewriteOfAPresentKeyMergesTheWaitingRecordsFirst);
// - a store opened on more records than its capacity refuses every Delete
//   (DatafileCapacity.RecordsBeyondTheCapacityAreNeverLostOrOverwritten).
// A full store refuses new keys: a write that fails is followed by no check
// that needs the record in the store.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/catalogue/records.h"
#include "core/store/datafile.h"
#include "core/store/datafile_format.h"
#include "core/store/file_rules.h"
#include "fuzz_util.h"

namespace {

// Rows searched one by one; all rows are read in order whatever their number.
constexpr unsigned kMaxSeeks = 64;

template <class T>
const unsigned char* Bytes(const T& record) {
    return reinterpret_cast<const unsigned char*>(&record);
}

template <class T>
bool SameKey(const T& a, const T& b) {
    return !T::KeyLess(Bytes(a), Bytes(b)) && !T::KeyLess(Bytes(b), Bytes(a));
}

template <class T>
void ReadInKeyOrder(DataFile<T>& store) {
    if (store.Rows() > 0 && !store.Goto(0)) fuzz::Fail("Goto(0) refused with rows");
    T previous{};
    for (unsigned row = 0; row < store.Rows(); ++row) {
        T record{};
        if (!store.ReadRecord(record)) fuzz::Fail("an indexed row cannot be read");
        if (row > 0 && T::KeyLess(Bytes(record), Bytes(previous))) fuzz::Fail("rows out of key order");
        previous = record;
        if (row < kMaxSeeks && row + 1 < store.Rows()) {
            const unsigned next = store.Row();
            if (!store.Seek(record)) fuzz::Fail("a row read is not found by its key");
            store.Goto(next);
        }
    }
    T beyond{};
    if (store.ReadRecord(beyond)) fuzz::Fail("a read past the last row succeeded");
}

template <class T>
void Exercise(const std::string& path, const uint8_t* data, size_t size) {
    fuzz::WriteFile(path, data, size);

    T record{};
    if (size >= sizeof(T)) std::memcpy(&record, data + size - sizeof(T), sizeof(T));
    T other = record;
    reinterpret_cast<unsigned char*>(&other)[0] ^= 0x5A;  // another key

    // Records in the file beyond what the store may index.
    FileRules rules;
    GetFileRules<T>(path.c_str(), rules);
    const bool overCapacity = DatafileFormat::RecordsForLength(size, sizeof(T)) > rules.capacity;

    unsigned rows = 0;
    {
        DataFile<T> store;
        if (!store.Open(path.c_str())) {
            if (store.IsOpen()) fuzz::Fail("a failed open left the file open");
            return;
        }
        ReadInKeyOrder(store);
        const unsigned before = store.Rows();

        if (!store.WriteRecord(record)) return;  // e.g. a full store
        if (!store.Seek(record)) fuzz::Fail("a written record is not found");
        if (store.Rows() != before && store.Rows() != before + 1)
            fuzz::Fail("a write changed the rows by more than one");

        // A waiting record, merged by the next write.
        if (store.WriteRecordNoSort(other)) {
            if (!store.WriteRecord(record)) fuzz::Fail("a rewrite of a present key failed");
            if (!store.Seek(other)) fuzz::Fail("a merged record is not found");
        }
        ReadInKeyOrder(store);

        if (!store.Delete(record) && !overCapacity) fuzz::Fail("a present record cannot be deleted");
        ReadInKeyOrder(store);
        rows = store.Rows();
    }

    DataFile<T> again;
    if (!again.Open(path.c_str())) fuzz::Fail("a file the store wrote does not open");
    if (again.Rows() != rows) fuzz::Fail("a reopened file holds other rows than the store had");
    ReadInKeyOrder(again);
    again.Clear();
    if (again.Rows() != 0) fuzz::Fail("Clear left rows");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] & 1)
        Exercise<TicketTemporario::Item>(fuzz::ScratchPath("ticket.f"), data + 1, size - 1);
    else
        Exercise<PLU>(fuzz::ScratchPath("plu.f"), data + 1, size - 1);
    return 0;
}
