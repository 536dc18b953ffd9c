/*
 * Turns a decoded header into the 485 header bytes and back, and builds the bytes of a whole data
 * file. FileImage writes the header into a zeroed first block and passes the records to a
 * BlockPacker. The packer appends them one by one and pads a block with zeros only when the next
 * record would start a new one, so an image ends right after its last record.
 */
#include "core/store/datafile_format.h"

#include <algorithm>
#include <cstring>

namespace DatafileFormat {

void EncodeHeader(const Header& header, unsigned char* out) {
    LittleEndian::Encode(out, header.magic, 4);
    LittleEndian::Encode(out + RECORD_COUNT_OFFSET, header.recordCount, 4);
    LittleEndian::Encode(out + FIELD_COUNT_OFFSET, header.fieldCount, 2);
    std::memcpy(out + FIELDS_OFFSET, header.fields, sizeof header.fields);
}

Header DecodeHeader(const unsigned char* in) {
    Header header;
    header.magic = static_cast<std::uint32_t>(LittleEndian::Decode(in, 4));
    header.recordCount = static_cast<std::uint32_t>(LittleEndian::Decode(in + RECORD_COUNT_OFFSET, 4));
    header.fieldCount = static_cast<std::uint16_t>(LittleEndian::Decode(in + FIELD_COUNT_OFFSET, 2));
    std::memcpy(header.fields, in + FIELDS_OFFSET, sizeof header.fields);
    return header;
}

Header MakeHeader(const DatafileField* fields, unsigned count, std::uint32_t recordCount) {
    Header header;
    count = std::min(count, MAX_FIELDS);
    header.recordCount = recordCount;
    header.fieldCount = static_cast<std::uint16_t>(count);
    std::copy(fields, fields + count, header.fields);
    return header;
}

void BlockPacker::Append(std::vector<unsigned char>& out, const void* record) {
    // Padding is added before the record that opens the next block. With R = 100 (P = 5), once
    // five records (500 bytes) are in, 12 zero bytes go in first. The last block is never padded.
    if (inBlock_ == perBlock_) {
        out.insert(out.end(), BLOCK_SIZE - perBlock_ * length_, 0);
        inBlock_ = 0;
    }
    const auto* bytes = static_cast<const unsigned char*>(record);
    out.insert(out.end(), bytes, bytes + length_);
    ++inBlock_;
}

std::vector<unsigned char> FileImage(const Header& header, const void* records, std::size_t count,
                                     unsigned recordLength) {
    std::vector<unsigned char> bytes(count == 0 ? HEADER_SIZE : BLOCK_SIZE, 0);
    // The zeroed 512-byte start keeps bytes 485 to 511 zero. With R = 100 and 7 records, the
    // reserve is OffsetOf(6) + 100 = 1124 + 100 = 1224 bytes.
    if (count > 0)  // exactly, at once
        bytes.reserve(OffsetOf(static_cast<std::uint32_t>(count - 1), recordLength) + recordLength);
    EncodeHeader(header, bytes.data());
    BlockPacker packer(recordLength);
    for (std::size_t n = 0; n < count; ++n)
        packer.Append(bytes, static_cast<const unsigned char*>(records) + n * recordLength);
    return bytes;
}

}  // namespace DatafileFormat
