/*
 * Reads and writes the records of a data file field by field as text. OpenWithMode loads and
 * decodes the header, and CheckLayout derives recordSize and fieldOffsets from it: by default the
 * descriptor sizes added up, or a padded layout when the descriptors match one exactly. GetField
 * and SetField find a field through those offsets and convert it with the two ConvertField
 * overloads. ReadRecord fills recordBuffer and marks cachedRow; in read-only mode it serves
 * records from a read-ahead window. Writes reach only the last row or the row after it, and an
 * append rewrites the header's record count after the record itself.
 */
#include "interchange/dfaccess.h"

#include "core/base/little_endian.h"
#include "core/base/ssplit.h"
#include "core/base/text_numbers.h"
#include "core/catalogue/record_info.h"
#include "platform/crt_io.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <initializer_list>

namespace {

using DatafileFormat::HEADER_SIZE;

// The type code of a descriptor as this interface hands it out: the stored
// byte read as a signed 8-bit number, so any byte of a damaged header comes
// back as it always has.
int TypeOf(const DatafileField& field) { return static_cast<int8_t>(field.type); }

// --- Record layouts with padding ---------------------------------------------

// A record type whose stored records are longer than its fields: its header
// descriptors (as the catalogue writes them), its record length and where
// each field lies in a record.
struct PaddedLayout {
    // Points at the catalogue's descriptor array; a header matches this layout only when its
    // descriptors equal these entries one by one.
    const DatafileField* fields;
    unsigned count;
    // sizeof the record type, padding included, which replaces the summed descriptor sizes as
    // recordSize.
    unsigned length;
    unsigned offsets[dfAccess::MAX_FIELDS];
};

// Offsets are copied in list order, so the i-th offset belongs to the i-th descriptor; entries
// past the list's end stay 0.
template <class T, size_t N>
constexpr PaddedLayout MakePaddedLayout(const DatafileField (&fields)[N], std::initializer_list<size_t> offsets) {
    PaddedLayout layout{fields, N, sizeof(T), {}};
    unsigned i = 0;
    for (const size_t offset : offsets) layout.offsets[i++] = static_cast<unsigned>(offset);
    return layout;
}

// The two ticket-item types are naturally aligned and the record store writes
// their in-memory image, so their fields sit where the compiler puts them.
const PaddedLayout PADDED_LAYOUTS[] = {
    MakePaddedLayout<TicketTemporario::Item>(
        dbUtil::FieldDescriptors::TicketTemporario_Item,
        {offsetof(TicketTemporario::Item, Numero), offsetof(TicketTemporario::Item, Tipo),
         offsetof(TicketTemporario::Item, Monto), offsetof(TicketTemporario::Item, Anulado),
         offsetof(TicketTemporario::Item, Blob)}),
    MakePaddedLayout<TicketRecover::Item>(dbUtil::FieldDescriptors::TicketRecover_Item,
                                          {offsetof(TicketRecover::Item, Numero), offsetof(TicketRecover::Item, Tipo),
                                           offsetof(TicketRecover::Item, Blob)}),
};

// --- Locale-independent number conversions ----------------------------------

// Whether `value` fits an Integer field of `size` bytes (1, 2 or 4) read as
// a signed or as an unsigned number: -2^(8 size - 1) to 2^(8 size) - 1.
bool FitsInteger(int64_t value, unsigned size) {
    // Accepts both signed and unsigned readings of the same width: for size 1 the range is -128 to
    // 255, so "-1" and "255" both store (as the same byte) while "300" and "-129" are refused.
    const unsigned bits = 8 * size;
    return value >= -(int64_t{1} << (bits - 1)) && value <= (int64_t{1} << bits) - 1;
}

}  // namespace

// --- Type names -------------------------------------------------------------

std::map<dfAccess::FieldTypes, std::string> GetFieldTypesMap() {
    // Built once on first use; each caller gets its own copy of the map.
    static const std::map<dfAccess::FieldTypes, std::string> names = {
        {dfAccess::Integer, "Integer"}, {dfAccess::String, "String"}, {dfAccess::Double, "Double"},
        {dfAccess::Bool, "Bool"},       {dfAccess::Binary, "Binary"},
    };
    return names;
}

std::string GetTypeName(int type) {
    // Copies the whole map on every call.
    const auto names = GetFieldTypesMap();
    // The enumeration has int as its fixed underlying type, so any code, such as 7 or -56 from a
    // damaged header, can be cast and looked up, falling to "Unknown".
    const auto it = names.find(static_cast<dfAccess::FieldTypes>(type));
    return it == names.end() ? "Unknown" : it->second;
}

dfAccess::FieldTypes GetTypeFromName(const std::string& name) {
    for (const auto& [code, typeName] : GetFieldTypesMap())
        if (typeName == name) return code;
    // Any name not matched exactly, such as "integer" in lower case or an empty text, yields
    // Binary.
    return dfAccess::Binary;
}

// --- dfAccess ---------------------------------------------------------------

dfAccess::dfAccess()
    : header{},
      fd(-1),
      currentRow(INVALID_ROW),
      recordSize(0),
      fieldOffsets{},
      rows(0),
      cachedRow(INVALID_ROW),
      readOnly(false),
      readAheadOffset(-1) {
    // Default Bool words until a caller sets others.
    SetBoolValues("Yes", "No");
}

dfAccess::~dfAccess() { Close(); }

// Resets every per-file member but leaves the header image alone, so descriptors set with
// SetFieldInfo survive the Close at the start of Create.
void dfAccess::Close() {
    // Close may run with no file open; the descriptor is closed only when valid.
    if (fd >= 0) crt::close(fd);
    fd = -1;
    currentRow = INVALID_ROW;
    cachedRow = INVALID_ROW;
    recordSize = 0;
    rows = 0;
    recordBuffer.clear();
    readOnly = false;
    readAhead.clear();
    readAheadOffset = -1;
}

// Always returns false, so callers can write return Fail(...).
bool dfAccess::Fail(const std::string& message) {
    lastError = message;
    return false;
}

// Short-circuit: Fail runs, and sets lastError, only when no file is open.
bool dfAccess::CheckOpened() { return fd >= 0 || Fail("Database not opened"); }

bool dfAccess::Open(const std::string& path) { return OpenWithMode(path, false); }

bool dfAccess::OpenReadOnly(const std::string& path) { return OpenWithMode(path, true); }

bool dfAccess::OpenWithMode(const std::string& path, bool openReadOnly) {
    // Any file already open is closed first, so a failed open leaves none open.
    Close();
    const int handle = crt::open(path.c_str(), (openReadOnly ? crt::RDONLY : crt::RDWR) | crt::BINARY);
    if (handle < 0) return Fail("Can't open " + path);

    unsigned char image[HEADER_SIZE];
    // A file shorter than the header is rejected before any field is decoded.
    if (crt::read(handle, image, HEADER_SIZE) != static_cast<long>(HEADER_SIZE)) {
        crt::close(handle);
        return Fail("Error reading header");
    }
    const DatafileFormat::Header loaded = DatafileFormat::DecodeHeader(image);
    if (loaded.magic != DatafileFormat::MAGIC) {
        crt::close(handle);
        return Fail("Not a valid file");
    }

    // The previous image is put back when the layout check fails, so a rejected file leaves the
    // object's descriptors as they were.
    const DatafileFormat::Header previous = header;
    header = loaded;
    if (!CheckLayout()) {
        header = previous;
        crt::close(handle);
        return false;
    }
    // The descriptor is kept only after the header and layout have passed.
    fd = handle;
    readOnly = openReadOnly;
    // Records of no bytes: whatever the count says, there is nothing to read.
    rows = header.fieldCount == 0 ? 0 : header.recordCount;
    // A zero-filled buffer of the record length, so a NewRow made before any read starts from zero
    // bytes.
    recordBuffer.assign(recordSize, 0);
    return true;
}

// Offsets are running sums of the descriptor sizes: sizes 4, 16 and 8 give offsets 0, 4 and 20 and
// a record of 28 bytes. With 25 descriptors of up to 65535 bytes the sum still fits in 32 bits
// before the 512 limit is applied.
bool dfAccess::CheckLayout() {
    if (header.fieldCount > MAX_FIELDS)
        return Fail("Invalid header: " + std::to_string(header.fieldCount) + " fields (at most 25)");
    uint32_t size = 0;
    for (unsigned i = 0; i < header.fieldCount; ++i) {
        fieldOffsets[i] = size;
        size += header.fields[i].size;
    }
    // Descriptors that are all zero bytes long would make every row zero bytes long.
    if (header.fieldCount > 0 && size == 0) return Fail("Invalid record size: 0 bytes");
    if (size > MAX_RECORD_SIZE) return Fail("Invalid record size: " + std::to_string(size) + " bytes (at most 512)");
    recordSize = size;
    // A padded layout applies only when the field count and every descriptor's name, type byte and
    // size are equal; otherwise the summed layout stands and the check still succeeds.
    for (const PaddedLayout& layout : PADDED_LAYOUTS) {
        if (header.fieldCount != layout.count) continue;
        bool same = true;
        for (unsigned i = 0; i < layout.count && same; ++i) {
            const DatafileField& d = header.fields[i];
            const DatafileField& f = layout.fields[i];
            // Names are compared up to their NUL or the end of the name array, lengths first, so
            // "Num" does not match "Numero".
            same = strnlen(d.name, sizeof d.name) == strnlen(f.name, sizeof f.name) &&
                   std::memcmp(d.name, f.name, strnlen(f.name, sizeof f.name)) == 0 &&
                   static_cast<uint8_t>(d.type) == f.type && d.size == f.size;
        }
        if (!same) continue;
        recordSize = layout.length;
        // Only the first count offsets change; the rest are beyond the field count and unused.
        std::copy(layout.offsets, layout.offsets + layout.count, fieldOffsets);
        break;
    }
    return true;
}

// Walks the fields in order and zeroes each gap between the end already covered and the next
// field's offset, then the tail up to recordSize. Example: a 4-byte field at 0 and the next at 8
// zero bytes 4 to 7. For the summed layout the fields are contiguous and nothing is zeroed.
void dfAccess::ZeroPadding(unsigned char* record) const {
    unsigned covered = 0;
    for (unsigned i = 0; i < header.fieldCount; ++i) {
        if (fieldOffsets[i] > covered) std::memset(record + covered, 0, fieldOffsets[i] - covered);
        // max keeps covered from moving back when a field ends before an earlier one does.
        covered = std::max(covered, fieldOffsets[i] + header.fields[i].size);
    }
    if (recordSize > covered) std::memset(record + covered, 0, recordSize - covered);
}

bool dfAccess::Create(const std::string& path) {
    Close();
    // A header with no descriptors cannot describe a record, so nothing is created.
    if (header.fieldCount == 0) return Fail("No fields defined");
    // The layout is checked before the file is opened, so a bad layout does not truncate an
    // existing file.
    if (!CheckLayout()) return false;  // nothing touched

    // Creates or truncates to zero length; the header written next is then the whole file.
    const int handle = crt::open(path.c_str(), crt::RDWR | crt::CREAT | crt::TRUNC | crt::BINARY, 0666);
    if (handle < 0) return Fail("Can't create " + path);
    // WriteHeader writes through fd, so it is set before the header goes out.
    fd = handle;
    // The file is empty whatever an earlier Open loaded into the image.
    header.magic = DatafileFormat::MAGIC;
    header.recordCount = 0;
    if (!WriteHeader()) {
        Close();
        return false;
    }
    rows = 0;
    recordBuffer.assign(recordSize, 0);
    return true;
}

// Encodes the whole header image and writes it at offset 0; lseek64 returns the new position, so
// anything but 0 is a failure.
bool dfAccess::WriteHeader() {
    unsigned char image[HEADER_SIZE];
    DatafileFormat::EncodeHeader(header, image);
    if (crt::lseek64(fd, 0, 0) != 0 || crt::write(fd, image, HEADER_SIZE) != static_cast<long>(HEADER_SIZE))
        return Fail("Error writing header");
    return true;
}

void dfAccess::SetFieldInfo(unsigned index, const std::string& name, FieldTypes type, unsigned size) {
    // Indices past the descriptor array are dropped without setting lastError.
    if (index >= MAX_FIELDS) return;
    if (fd >= 0) {
        // The records on disk follow the layout the file was opened with; a
        // changed size or count would misplace every field and, through the
        // next header rewrite, corrupt the file.
        lastError = "Can't change the fields of an open file";
        return;
    }
    DatafileField& d = header.fields[index];
    // The name array is zeroed first, so the copied name is always NUL-terminated and no bytes of
    // an earlier name remain.
    std::memset(d.name, 0, sizeof d.name);
    // strlen stops at an embedded NUL, and the length is capped to leave room for the terminator.
    const size_t length = std::min<size_t>(std::strlen(name.c_str()), MAX_NAME_LENGTH);
    std::memcpy(d.name, name.data(), length);
    d.type = static_cast<uint8_t>(type);
    // Keeps the low 16 bits: a size of 70000 becomes 4464.
    d.size = static_cast<uint16_t>(size & 0xFFFF);
    // The count only grows: setting index 3 first makes it 4, with descriptors 0 to 2 left as they
    // were in the image.
    if (header.fieldCount < index + 1) header.fieldCount = static_cast<uint16_t>(index + 1);
}

bool dfAccess::GetFieldInfo(unsigned index, std::string& name, FieldTypes& type, unsigned& size) {
    if (!CheckOpened()) return false;
    if (index >= header.fieldCount) return Fail("Invalid field index");
    const DatafileField& d = header.fields[index];
    // The name may fill the array without a NUL; strnlen bounds it.
    name.assign(d.name, strnlen(d.name, sizeof d.name));
    // Through TypeOf, a type byte of 200 comes back as -56.
    type = static_cast<FieldTypes>(TypeOf(d));
    size = d.size;
    return true;
}

unsigned dfAccess::GetFields() { return CheckOpened() ? header.fieldCount : 0; }

unsigned dfAccess::GetRows() { return rows; }

bool dfAccess::GoTo(unsigned row) {
    if (!CheckOpened()) return false;
    // Row numbers above INT32_MAX cannot be held by currentRow, so they are refused as well.
    if (row >= rows || row > static_cast<unsigned>(INT32_MAX)) return Fail("Invalid row");
    currentRow = static_cast<int32_t>(row);
    return true;
}

bool dfAccess::NewRow() {
    if (!CheckOpened()) return false;
    if (rows > static_cast<uint32_t>(INT32_MAX))
        return Fail("Invalid row");  // the row number would not fit the current row
    // The current row becomes one past the last; rows does not change until a SetField on it
    // succeeds.
    currentRow = static_cast<int32_t>(rows);
    return true;
}

int dfAccess::GetCurrentRow() { return currentRow; }

void dfAccess::SetBoolValues(const std::string& trueWord, const std::string& falseWord) {
    trueText = trueWord;
    falseText = falseWord;
}

std::string dfAccess::GetLastError() { return lastError; }

int64_t dfAccess::RowOffset(uint32_t row) const {
    return static_cast<int64_t>(DatafileFormat::OffsetOf(row, recordSize));
}

// In read-only mode a record is copied from the window when it lies wholly inside it; otherwise a
// new window of up to READ_AHEAD bytes is read starting at this record. A short read near the end
// of the file is accepted as long as it holds the whole record.
bool dfAccess::ReadRecord(uint32_t row) {
    const int64_t offset = RowOffset(row);
    if (readOnly) {
        const int64_t end = offset + recordSize;
        if (readAheadOffset < 0 || offset < readAheadOffset ||
            end > readAheadOffset + static_cast<int64_t>(readAhead.size())) {
            readAhead.resize(READ_AHEAD);
            const long got = crt::lseek64(fd, offset, 0) == offset ? crt::read(fd, readAhead.data(), READ_AHEAD) : -1;
            // A failed seek or read gives -1 and an empty window.
            readAhead.resize(got > 0 ? static_cast<size_t>(got) : 0);
            readAheadOffset = offset;
            if (readAhead.size() < recordSize) {
                // The window is dropped on a short read, so the next call reads again.
                readAheadOffset = -1;
                return Fail("Read error");
            }
        }
        const auto first = readAhead.begin() + (offset - readAheadOffset);
        recordBuffer.assign(first, first + recordSize);
        cachedRow = static_cast<int32_t>(row);
        return true;
    }
    // Reads into a separate vector and swaps, so a failed read leaves recordBuffer and cachedRow
    // as they were.
    std::vector<unsigned char> record(recordSize);
    if (crt::lseek64(fd, offset, 0) != offset ||
        crt::read(fd, record.data(), recordSize) != static_cast<long>(recordSize))
        return Fail("Read error");
    recordBuffer.swap(record);
    cachedRow = static_cast<int32_t>(row);
    return true;
}

bool dfAccess::GetFieldBytes(unsigned index, const unsigned char*& bytes) {
    if (!CheckOpened()) return false;
    if (index >= header.fieldCount) return Fail("Invalid field index");
    // After NewRow the current row equals rows, so a row not yet appended can't be read.
    if (currentRow < 0 || static_cast<uint32_t>(currentRow) >= rows) return Fail("Invalid row");
    // The file is read only when the buffered record belongs to another row.
    if (currentRow != cachedRow && !ReadRecord(static_cast<uint32_t>(currentRow))) return false;
    // Points into recordBuffer, which the next read or write replaces.
    bytes = recordBuffer.data() + fieldOffsets[index];
    return true;
}

bool dfAccess::GetField(unsigned index, std::string& value) {
    const unsigned char* bytes = nullptr;
    if (!GetFieldBytes(index, bytes)) return false;
    const DatafileField& d = header.fields[index];
    // The type is passed signed, so a byte outside 0 to 4 reaches the default case and fails with
    // "Unknown field type".
    return ConvertField(bytes, TypeOf(d), d.size, value);
}

bool dfAccess::SetField(unsigned index, const std::string& value) {
    if (!CheckOpened()) return false;
    if (readOnly) return Fail("Database opened read-only");
    if (index >= header.fieldCount) return Fail("Invalid field index");
    // With no rows only the new row can be written; otherwise either the last row or the one after
    // it.
    const bool isNew = currentRow >= 0 && static_cast<uint32_t>(currentRow) == rows;
    const bool isLast = currentRow >= 0 && rows > 0 && static_cast<uint32_t>(currentRow) == rows - 1;
    if (!isNew && !isLast) return Fail("No new row added");
    // The last row is rewritten whole: start from its own bytes, not from
    // whatever row the buffer holds. A new row starts from the buffer.
    if (isLast && cachedRow != currentRow && !ReadRecord(static_cast<uint32_t>(currentRow))) return false;

    // The field is converted into a copy, so a refused text or a failed write leaves recordBuffer
    // unchanged.
    std::vector<unsigned char> record = recordBuffer;
    const DatafileField& d = header.fields[index];
    if (!ConvertField(value, TypeOf(d), d.size, record.data() + fieldOffsets[index]))
        return Fail("Error converting field");
    ZeroPadding(record.data());

    const uint32_t row = static_cast<uint32_t>(currentRow);
    const int64_t offset = RowOffset(row);
    if (crt::lseek64(fd, offset, 0) != offset ||
        crt::write(fd, record.data(), recordSize) != static_cast<long>(recordSize)) {
        // The buffer still holds the old bytes while the file may hold part of the new ones, so
        // the cache mark is dropped to force a reread.
        if (cachedRow == currentRow) cachedRow = INVALID_ROW;  // the stored record may be partly written
        return Fail("Write error");
    }
    recordBuffer.swap(record);
    cachedRow = currentRow;

    // The record is written before the header; if the header write fails, rows stays the same and
    // the current row still counts as new, so the next SetField writes the record again and
    // retries the count.
    if (isNew) {
        header.recordCount = rows + 1;
        if (!WriteHeader()) {
            // The row stays unappended: a later SetField on it retries.
            header.recordCount = rows;
            return false;
        }
        ++rows;
    }
    return true;
}

// `text` is left as it was when the field can't be converted. It is filled
// in place, so a caller that passes the same string for every field reuses
// its storage.
bool dfAccess::ConvertField(const unsigned char* bytes, int type, unsigned size, std::string& text) {
    switch (type) {
        case Integer: {
            // Other sizes fail here as text; a stored byte needs a width of 1, 2 or 4 to be read
            // as a number.
            if (size != 1 && size != 2 && size != 4) return Fail("Integer size unknown");
            const unsigned shift = 64 - 8 * size;
            // The field's bits are moved to the top of 64 and shifted back arithmetically: for
            // size 2, 0xFFFF becomes -1 and 0x012C stays 300.
            const int64_t value =
                static_cast<int64_t>(LittleEndian::Decode(bytes, size) << shift) >> shift;  // sign extension
            char digits[24];
            // 24 characters hold any 64-bit value with its sign.
            text.assign(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
            return true;
        }
        case String:
            if (size == 0) return Fail("Error converting field");  // no room even for the NUL
            // At most size - 1 characters are read even when no NUL comes first: a 4-byte field
            // holding "ABCD" reads as "ABC".
            text.assign(reinterpret_cast<const char*>(bytes), strnlen(reinterpret_cast<const char*>(bytes), size - 1));
            return true;
        case Double:
            if (size != 8) return Fail("Invalid floating point size");
            // AppendFixed appends, so the text is emptied first.
            text.clear();
            TextNumbers::AppendFixed(text, std::bit_cast<double>(LittleEndian::Decode(bytes, 8)));
            return true;
        case Bool:
            if (size != 1) return Fail("Invalid bool size");
            // Any nonzero byte reads as the true word.
            text = bytes[0] ? trueText : falseText;
            return true;
        case Binary: {
            static const char digits[] = "0123456789ABCDEF";
            // Two digits per byte and a blank between bytes: 3 * size - 1 characters, none for
            // size 0.
            text.assign(size == 0 ? 0 : 3 * size - 1, ' ');
            char* word = text.data();
            // Runs from the last byte to the first: bytes 01 AB give "AB 01".
            for (unsigned i = size; i-- > 0; word += 3) {
                word[0] = digits[bytes[i] >> 4];
                word[1] = digits[bytes[i] & 0x0F];
            }
            return true;
        }
        default: return Fail("Unknown field type");
    }
}

// Unlike the overload that reads, a refusal here sets no lastError; SetField supplies the message.
bool dfAccess::ConvertField(const std::string& text, int type, unsigned size, unsigned char* bytes) {
    switch (type) {
        case Integer: {
            if (size != 1 && size != 2 && size != 4) return false;
            const int64_t value = TextNumbers::ReadWideInt(text);
            if (!FitsInteger(value, size)) return false;
            // A negative value goes in as its two's-complement 64-bit pattern, of which the field
            // keeps size bytes.
            LittleEndian::Encode(bytes, static_cast<uint64_t>(value), size);
            return true;
        }
        case String: {
            if (size == 0) return false;
            // Copies at most size - 1 characters and zero-fills the rest, so the field always ends
            // in a NUL: "ABCDE" into 4 bytes stores "ABC".
            const size_t length = std::min<size_t>(std::strlen(text.c_str()), size - 1);
            std::memcpy(bytes, text.data(), length);
            std::memset(bytes + length, 0, size - length);
            return true;
        }
        case Double:
            if (size != 8) return false;
            LittleEndian::Encode(bytes, std::bit_cast<uint64_t>(TextNumbers::ReadDouble(text)), 8);
            return true;
        case Bool:
            if (size != 1) return false;
            // Only the exact true word stores 1; the false word and any other text store 0.
            bytes[0] = text == trueText ? 1 : 0;
            return true;
        case Binary: {
            // The words of the text, the first for the LAST byte; counted first,
            // so a text of the wrong length changes nothing.
            size_t pos = 0;
            unsigned words = 0;
            std::string_view word;
            while (next_space_field(text, pos, word)) ++words;
            // The MAX_RECORD_SIZE bound keeps the word loop inside converted.
            if (words != size || size > MAX_RECORD_SIZE) return false;
            unsigned char converted[MAX_RECORD_SIZE];
            pos = 0;
            // The first word goes to the last byte: "AB 01" into a 2-byte field gives bytes 01 AB,
            // the reverse of the reading form.
            for (unsigned i = size; i-- > 0 && next_space_field(text, pos, word);) {
                // strtoul would wrap a word above FF or a negative one into some
                // other byte: refused instead.
                const uint32_t value = TextNumbers::ReadHex(word);
                if (value > 0xFF) return false;
                converted[i] = static_cast<unsigned char>(value);
            }
            // The field is written only after every word is accepted, so a refused word leaves it
            // untouched.
            std::copy_n(converted, size, bytes);  // size may be 0, bytes then null
            return true;
        }
        default: return false;
    }
}
