/*
 * Writes link frames: AddFrame lays out STX, the header, the data, ETX and the checksum, and every
 * byte except STX and ETX goes through AddByte, which adds ESC before a byte that GotToEscape
 * flags.
 */
#include "core/link/frame_codec.h"

namespace Comm {

bool GotToEscape(unsigned char b) { return b == STX || b == ETX || b == ESC; }

char* AddByte(char b, char* out) {
    if (GotToEscape(static_cast<unsigned char>(b))) *out++ = static_cast<char>(ESC);
    *out++ = b;
    return out;
}

unsigned short GetChecksum(const char* data, unsigned long len) {
    unsigned sum = 0;
    // Each byte is sign-extended, so 0xFF counts as -1: the data {0x01, 0xFF} give 1 - 1 = 0, and
    // the sum keeps only its low 16 bits.
    for (unsigned long i = 0; i < len; ++i) sum += static_cast<unsigned>(static_cast<signed char>(data[i]));
    return static_cast<unsigned short>(sum);
}

int AddFrame(const void* data, unsigned len, unsigned sequence, unsigned char sourceNode, unsigned long mask,
             Commands command, char* out) {
    const auto* bytes = static_cast<const char*>(data);
    char* p = out;
    *p++ = static_cast<char>(STX);
    p = AddByte(static_cast<char>(sequence), p);
    p = AddByte(static_cast<char>(sourceNode), p);
    // The mask goes out low byte first; bits above 32 are never sent.
    for (int shift = 0; shift < 32; shift += 8) p = AddByte(static_cast<char>(mask >> shift), p);
    p = AddByte(static_cast<char>(command), p);
    for (unsigned i = 0; i < len; ++i) p = AddByte(bytes[i], p);
    *p++ = static_cast<char>(ETX);
    const unsigned short checksum = len > 0 ? GetChecksum(bytes, len) : 0;
    p = AddByte(static_cast<char>(checksum & 0xFF), p);
    p = AddByte(static_cast<char>(checksum >> 8), p);
    return static_cast<int>(p - out);
}

}  // namespace Comm
