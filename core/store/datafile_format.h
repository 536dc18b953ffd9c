// The data-file format, and the one place that knows its bytes: constants,
// the header and its field descriptors (encode and decode), the block
// geometry of the records (offset of a record, records per block, the record
// count a file length implies) and the packing of records into blocks. The
// record store, field access, the import tool and the register link all read
// and write data files through it.
//
// A data file is a 512-byte header block followed by fixed-length records
// packed into 512-byte blocks, no record crossing a block boundary (the unused
// end of each block holds zero bytes or anything). All integers little-endian.
// The header proper is 485 bytes; bytes 485 to 511 are unused:
//
//   offset  size  contents
//        0     4  magic 0x19730302
//        4     4  record count
//        8     2  field count (0 to 25)
//       10   475  25 field descriptors of 19 bytes: name (16 bytes, NUL-padded,
//                 at most 15 characters), type code (1 byte), size (2 bytes)
//
// Record n of length R lies at 512 + (n / P) * 512 + (n % P) * R, P = 512 / R.
//
// Thread-safety: constants and pure functions only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/base/little_endian.h"

namespace DatafileFormat {

inline constexpr std::uint32_t MAGIC = 0x19730302;
inline constexpr unsigned BLOCK_SIZE = 512;
inline constexpr unsigned MAX_FIELDS = 25;
inline constexpr unsigned FIELD_SIZE = 19;  // one descriptor in the header
inline constexpr unsigned FIELD_NAME_SIZE = 16;
inline constexpr unsigned RECORD_COUNT_OFFSET = 4;
inline constexpr unsigned FIELD_COUNT_OFFSET = 8;
inline constexpr unsigned FIELDS_OFFSET = 10;
inline constexpr unsigned HEADER_SIZE = FIELDS_OFFSET + MAX_FIELDS * FIELD_SIZE;  // 485
inline constexpr unsigned MAX_RECORD_LENGTH = BLOCK_SIZE;
inline constexpr unsigned MAX_PATH = 127;  // longest path a store accepts

// Field type codes of the descriptors.
enum FieldTypes : std::uint8_t {
    Integer = 0,
    String = 1,
    Double = 2,
    Bool = 3,
    Binary = 4,
};

// Records of `recordLength` bytes (1 to 512) in one block.
constexpr unsigned RecordsPerBlock(unsigned recordLength) { return BLOCK_SIZE / recordLength; }

// Byte offset of physical record n (beyond 4 GiB for large n).
constexpr std::uint64_t OffsetOf(std::uint32_t n, unsigned recordLength) {
    const unsigned p = RecordsPerBlock(recordLength);
    return BLOCK_SIZE + std::uint64_t{n / p} * BLOCK_SIZE + (n % p) * recordLength;
}

// Complete records in a file of `length` bytes; the incomplete tail of the
// last block and the unused end of each block are not counted.
constexpr std::uint64_t RecordsForLength(std::uint64_t length, unsigned recordLength) {
    if (length < BLOCK_SIZE) return 0;
    const std::uint64_t b = length - BLOCK_SIZE;
    return (b / BLOCK_SIZE) * RecordsPerBlock(recordLength) + (b % BLOCK_SIZE) / recordLength;
}

}  // namespace DatafileFormat

// A field descriptor exactly as the header stores it: 16-byte NUL-padded name,
// type code, 16-bit little-endian size; 19 bytes without padding, so an array
// of descriptors and the descriptor bytes of a header are the same thing.
#pragma pack(push, 1)
struct DatafileField {
    char name[DatafileFormat::FIELD_NAME_SIZE];
    std::uint8_t type;
    std::uint16_t size;
};
#pragma pack(pop)
static_assert(sizeof(DatafileField) == DatafileFormat::FIELD_SIZE);

namespace DatafileFormat {

// The header, decoded. Descriptors beyond fieldCount are kept as they are.
struct Header {
    std::uint32_t magic = MAGIC;
    std::uint32_t recordCount = 0;
    std::uint16_t fieldCount = 0;
    DatafileField fields[MAX_FIELDS] = {};
};

// The 485 header bytes of `header`, and back. Decoding checks nothing.
void EncodeHeader(const Header& header, unsigned char* out);
Header DecodeHeader(const unsigned char* in);

// A header of `count` descriptors (at most 25) and `recordCount` records.
Header MakeHeader(const DatafileField* fields, unsigned count, std::uint32_t recordCount = 0);

// Appends records to the record area of a data file (the bytes from offset
// 512 on), starting a new block when the next record would cross a block
// boundary: the unused end of a full block is filled with zero bytes.
class BlockPacker {
public:
    explicit BlockPacker(unsigned recordLength) : length_(recordLength), perBlock_(RecordsPerBlock(recordLength)) {}
    void Append(std::vector<unsigned char>& out, const void* record);

private:
    unsigned length_;
    unsigned perBlock_;
    unsigned inBlock_ = 0;  // records already in the current block
};

// The bytes of a whole data file holding `count` records of `recordLength`
// bytes (physical order) and a header counting `header.recordCount`: the
// 485-byte header alone without records, else the header block and the
// packed records up to the end of the last one.
std::vector<unsigned char> FileImage(const Header& header, const void* records, std::size_t count,
                                     unsigned recordLength);

}  // namespace DatafileFormat
