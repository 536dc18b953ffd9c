// Field access: reads and writes any data file field by field, as text,
// without knowing its record type. The record layout comes from the field
// descriptors in the file's header; every field is converted between its
// stored bytes and the text form of its type. Rows are in physical order;
// there is no key index, no sorting and no lock. This is a reader and writer
// of the data-file format of its own, independent of the record store.
//
// The bytes of the header and the places of the rows come from the data-file
// format (core/store/datafile_format.h); the record length R is the sum of
// the descriptor sizes (1 to 512). A header without fields holds no rows,
// whatever its record count says.
//
// The two ticket-item record types are stored with alignment padding that
// their descriptors do not describe. A header whose descriptors are exactly
// those of one of them is read and written as the record store lays the
// type out: R is the type's record length (136 or 72), every field sits at
// its offset in the type, and the padding is written as zero bytes.
//
// Text forms by type (numbers never depend on the process locale):
//   Integer (size 1, 2, 4)  decimal, sign-extended ("-1", "300"); a text
//                           stores only when its value fits the field as a
//                           signed or an unsigned number of that size
//   String  (size >= 1)     the characters before the first NUL, at most size-1
//   Double  (size 8)        "%f" in the C locale ("12.500000")
//   Bool    (size 1)        the object's true word or false word
//   Binary  (any size)      "%02X" per byte, LAST byte first, blank-separated;
//                           a word stores only when its value fits a byte
//
// Failures return false and leave an English message in the object
// (GetLastError); the process-wide last-error record is not used.
//
// Thread-safety: one object must be used by one thread at a time; nothing is
// locked. Distinct objects may be used on distinct threads at once (number
// conversions switch the C locale per thread only). Two objects, or an object
// and a record store, on the same file do not know of each other. The free
// type lookups are safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/store/datafile_format.h"

class dfAccess {
public:
    // Field type codes: the type byte of a header descriptor, the type column
    // of the CSV field-structure files. Any byte value may appear in a file,
    // so the enumeration has a fixed underlying type.
    enum FieldTypes : int {
        Integer = 0,
        String = 1,
        Double = 2,
        Bool = 3,
        Binary = 4,
    };

    static constexpr int INVALID_ROW = -1;
    static constexpr unsigned MAX_FIELDS = DatafileFormat::MAX_FIELDS;
    static constexpr unsigned MAX_RECORD_SIZE = DatafileFormat::MAX_RECORD_LENGTH;
    static constexpr unsigned MAX_NAME_LENGTH = DatafileFormat::FIELD_NAME_SIZE - 1;

    dfAccess();
    ~dfAccess();  // closes the file, if one is open
    dfAccess(const dfAccess&) = delete;
    dfAccess& operator=(const dfAccess&) = delete;

    // Opens an existing data file for reading and writing and loads its
    // header. A second Open or Create first closes the file already open.
    bool Open(const std::string& path);
    // Same as Open, but read only: the file may be write-protected, and
    // SetField fails with "Database opened read-only".
    bool OpenReadOnly(const std::string& path);
    // Creates (or truncates) a data file and writes the header built with
    // SetFieldInfo, with a record count of 0.
    bool Create(const std::string& path);

    // Sets descriptor `index` (0 to 24; larger indices are ignored) in the
    // header image: the name keeps its first 15 characters, the size its low
    // 16 bits; the field count grows to index + 1. Writes nothing to a file.
    // While a file is open the descriptors are left as they are (its records
    // follow them) and the last error says so.
    void SetFieldInfo(unsigned index, const std::string& name, FieldTypes type, unsigned size);
    bool GetFieldInfo(unsigned index, std::string& name, FieldTypes& type, unsigned& size);
    unsigned GetFields();  // 0 when no file is open
    unsigned GetRows();

    // Makes an existing row current.
    bool GoTo(unsigned row);
    // Makes the row after the last one current; its first successful SetField
    // appends it. Its unset fields take the values of the record last read or
    // written through this object (zero bytes when there is none).
    bool NewRow();
    int GetCurrentRow();

    // Text form of one field of the current row.
    bool GetField(unsigned index, std::string& value);
    // The stored bytes of one field of the current row (GetFieldInfo gives
    // their number), valid until the next call on the object; for readers
    // that convert a field themselves (the export tool writes a PLU field's
    // five bytes as one decimal number).
    bool GetFieldBytes(unsigned index, const unsigned char*& bytes);
    // Stores one field of the current row, which must be the new row or the
    // last existing row, and writes the whole record.
    bool SetField(unsigned index, const std::string& value);

    // Words of the Bool text form, used in both directions ("Yes"/"No" at first).
    void SetBoolValues(const std::string& trueWord, const std::string& falseWord);
    std::string GetLastError();

    // Text to the stored bytes of one field (`bytes` spans the field), by the
    // rules of SetField and the object's Bool words, without touching any
    // file; false when the text can't be stored. For writers that lay out
    // whole records themselves (the import tool writes each record once).
    bool ConvertField(const std::string& text, int type, unsigned size, unsigned char* bytes);
    // The record layout of the open file, for such writers: the bytes one
    // record occupies, and where field `index` (below GetFields) begins in it.
    unsigned GetRecordSize() const { return recordSize; }
    unsigned GetFieldOffset(unsigned index) const { return fieldOffsets[index]; }

private:
    bool OpenWithMode(const std::string& path, bool readOnly);
    void Close();
    bool Fail(const std::string& message);
    bool CheckOpened();
    // Checks the header's descriptors and derives the record layout
    // (recordSize, fieldOffsets) from them.
    bool CheckLayout();
    // Zeroes the bytes of a record that belong to no field (padding).
    void ZeroPadding(unsigned char* record) const;
    bool WriteHeader();
    bool ReadRecord(uint32_t row);
    int64_t RowOffset(uint32_t row) const;
    // Stored bytes to text and text to stored bytes; `bytes` spans the field.
    bool ConvertField(const unsigned char* bytes, int type, unsigned size, std::string& text);

    DatafileFormat::Header header;  // the header image, decoded
    int fd;
    std::string lastError;
    std::string trueText;
    std::string falseText;
    int32_t currentRow;
    uint32_t recordSize;                // bytes one record occupies
    unsigned fieldOffsets[MAX_FIELDS];  // where each field begins in a record
    uint32_t rows;
    std::vector<unsigned char> recordBuffer;
    int32_t cachedRow;
    bool readOnly;
    // Read-only mode only: a window of the file read ahead from
    // readAheadOffset on (-1: none), so rows read in order cost one read per
    // READ_AHEAD bytes instead of one per row. Nothing writes through a
    // read-only object, so the window never goes stale by its own hand.
    static constexpr unsigned READ_AHEAD = 256 * 1024;
    std::vector<unsigned char> readAhead;
    int64_t readAheadOffset;
};

// Field type names: 0 "Integer", 1 "String", 2 "Double", 3 "Bool", 4 "Binary".
std::map<dfAccess::FieldTypes, std::string> GetFieldTypesMap();
// Name of a type code, "Unknown" for a code that has none.
std::string GetTypeName(int type);
// Code of an exact (case-sensitive) type name; Binary for any other text.
dfAccess::FieldTypes GetTypeFromName(const std::string& name);

// Element names of the interchange files (each translation unit has its own
// copy, built before main).
const std::string TAG_NAME = "Nombre";
const std::string TAG_SIZE = "Bytes";
const std::string TAG_TYPE = "Tipo";
const std::string RECORD_PREFIX = "Rec";
const std::string FIELD_PREFIX = "Campo";
