// The data-file format shared by the record store and the catalogue's field
// tables: constants and block geometry, and the 19-byte field descriptor of
// the header.
//
// A data file is a 512-byte header block (magic 0x19730302, a record count,
// up to 25 field descriptors of 19 bytes; the header proper is 485 bytes)
// followed by fixed-length records packed into 512-byte blocks, no record
// crossing a block boundary. All integers little-endian.
//
// Thread-safety: constants and pure functions only.
#pragma once

#include <cstdint>
#include <cstring>

namespace DatafileFormat {

inline constexpr std::uint32_t MAGIC = 0x19730302;
inline constexpr unsigned BLOCK_SIZE = 512;
inline constexpr unsigned MAX_FIELDS = 25;
inline constexpr unsigned FIELD_SIZE = 19;        // one descriptor in the header
inline constexpr unsigned FIELD_NAME_SIZE = 16;
inline constexpr unsigned FIELDS_OFFSET = 10;
inline constexpr unsigned HEADER_SIZE = FIELDS_OFFSET + MAX_FIELDS * FIELD_SIZE;  // 485
inline constexpr unsigned MAX_PATH = 127;          // longest path a store accepts

// Field type codes of the descriptors.
enum FieldTypes : std::uint8_t {
    Integer = 0,
    String = 1,
    Double = 2,
    Bool = 3,
    Binary = 4,
};

constexpr unsigned RecordsPerBlock(unsigned recordLength) { return BLOCK_SIZE / recordLength; }

// Byte offset of physical record n.
constexpr std::uint32_t OffsetOf(std::uint32_t n, unsigned recordLength) {
    const unsigned p = RecordsPerBlock(recordLength);
    return BLOCK_SIZE + (n / p) * BLOCK_SIZE + (n % p) * recordLength;
}

// Complete records in a file of `length` bytes; the incomplete tail of the
// last block and the unused end of each block are not counted.
constexpr std::uint64_t RecordsForLength(std::uint64_t length, unsigned recordLength) {
    if (length < BLOCK_SIZE) return 0;
    const std::uint64_t b = length - BLOCK_SIZE;
    return (b / BLOCK_SIZE) * RecordsPerBlock(recordLength) + (b % BLOCK_SIZE) / recordLength;
}

}  // namespace DatafileFormat

// A field descriptor as stored in a data-file header: 16-byte NUL-padded name
// (at most 15 characters), type code, 16-bit size. Stored as 19 bytes without
// padding (EncodeTo).
struct DatafileField {
    char name[DatafileFormat::FIELD_NAME_SIZE];
    std::uint8_t type;
    std::uint16_t size;

    void EncodeTo(unsigned char* out) const {
        std::memcpy(out, name, DatafileFormat::FIELD_NAME_SIZE);
        out[16] = type;
        out[17] = static_cast<unsigned char>(size & 0xFF);
        out[18] = static_cast<unsigned char>(size >> 8);
    }
};
