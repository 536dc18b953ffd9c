// Little-endian unsigned integers of 1 to 8 bytes in byte buffers: the one
// place that knows how the system's files and frames lay numbers out (data-file
// headers and fields, PLU codes, the link's counts and Z numbers).
//
// Thread-safety: pure functions.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace LittleEndian {

// The unsigned number of `width` bytes (1 to 8) at `in`. Inline: field access
// converts every field through it.
inline std::uint64_t Decode(const unsigned char* in, unsigned width) {
    std::uint64_t value = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&value, in, width < 8 ? width : 8);  // one load where the width is known
    } else {
        for (unsigned i = width; i-- > 0;) value = (value << 8) | in[i];
    }
    return value;
}

// Writes the low `width` bytes (1 to 8) of `value` at `out`.
inline void Encode(unsigned char* out, std::uint64_t value, unsigned width) {
    for (unsigned i = 0; i < width; ++i, value >>= 8) out[i] = static_cast<unsigned char>(value & 0xFF);
}

}  // namespace LittleEndian
