// Generic record operations by file code: untyped record buffers dispatched
// through the catalogue row of a file code or name to the shared store of the
// row's record type.
//
// The buffer is only ever copied to and from a record of the type (memcpy),
// so it may sit at any address. Reading operations overwrite the whole record
// length of the buffer; operations that take a record read its full length.
#include <cstring>

#include "core/catalogue/catalogued_types.h"
#include "core/catalogue/dbutil.h"
#include "core/catalogue/record_info.h"
#include "core/store/datafile.h"

namespace dbUtil {

template <class T>
unsigned DatafileOp(Ops op, void* rec) {
    // Answered without opening anything: the store asks for it while it opens
    // its own file.
    if (op == OpGetKeySize) return GetKeySize<T>();

    DataFile<T>& db = GetDatabase<T>(true);
    constexpr unsigned length = sizeof(T);
    T record{};
    switch (op) {
        case OpOpen: OpenDatabase<T>(db, true, nullptr); return 1;
        case OpGetRecSize: return length;
        case OpSort: return db.SortRecords() ? 1 : 0;
        case OpGetRecordCount: return db.Rows();
        case OpClear: db.Clear(); return 1;
        default: break;
    }

    // The remaining operations need a record buffer.
    if (rec == nullptr || op > OpClear) return 0;
    switch (op) {
        case OpUpdate: std::memcpy(&record, rec, length); return db.WriteRecord(record) ? length : 0;
        case OpUpdateNoSort: std::memcpy(&record, rec, length); return db.WriteRecordNoSort(record) ? length : 0;
        case OpAppend: std::memcpy(&record, rec, length); return db.AppendRecord(record) ? length : 0;
        case OpDelete: std::memcpy(&record, rec, length); return db.Delete(record) ? 1 : 0;
        case OpReadRecord:
            std::memcpy(&record, rec, length);
            if (!db.Seek(record) || !db.ReadRecord(record)) return 0;
            break;
        case OpReadFirst:
            if (!db.Goto(0) || !db.ReadRecord(record)) return 0;
            break;
        case OpReadNext:
            if (!db.ReadRecord(record)) return 0;
            break;
        default: return 0;
    }
    std::memcpy(rec, &record, length);
    return length;
}

#define ZELBRIN_INSTANTIATE_DATAFILE_OP(T) template unsigned DatafileOp<T>(Ops, void*);
ZELBRIN_FOR_EACH_CATALOGUED_TYPE(ZELBRIN_INSTANTIATE_DATAFILE_OP)
#undef ZELBRIN_INSTANTIATE_DATAFILE_OP

unsigned UpdateWithFilecode(Filecodes::Codes code, void* rec) { return OpWithFilecode(OpUpdate, code, rec); }

unsigned UpdateNoSortWithFilecode(Filecodes::Codes code, void* rec) {
    return OpWithFilecode(OpUpdateNoSort, code, rec);
}

unsigned AppendWithFilecode(Filecodes::Codes code, void* rec) { return OpWithFilecode(OpAppend, code, rec); }

bool DeleteWithFilecode(Filecodes::Codes code, void* rec) { return OpWithFilecode(OpDelete, code, rec) != 0; }

bool SortWithFilecode(Filecodes::Codes code) { return OpWithFilecode(OpSort, code, nullptr) != 0; }

unsigned GetRecSizeWithFilename(const char* path) { return OpWithFilename(OpGetRecSize, path, nullptr); }

unsigned GetRecSizeWithFilecode(Filecodes::Codes code) { return OpWithFilecode(OpGetRecSize, code, nullptr); }

unsigned ReadRecordWithFilecode(Filecodes::Codes code, void* rec) { return OpWithFilecode(OpReadRecord, code, rec); }

unsigned ReadFirstWithFilecode(Filecodes::Codes code, void* rec) { return OpWithFilecode(OpReadFirst, code, rec); }

unsigned ReadNextWithFilecode(Filecodes::Codes code, void* rec) { return OpWithFilecode(OpReadNext, code, rec); }

unsigned GetRecordCountWithFilecode(Filecodes::Codes code) { return OpWithFilecode(OpGetRecordCount, code, nullptr); }

bool ClearWithFilecode(Filecodes::Codes code) { return OpWithFilecode(OpClear, code, nullptr) != 0; }

}  // namespace dbUtil
