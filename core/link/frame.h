// Link frames: the writer, the buffered byte reader over a Driver and the
// frame reader.
//
// On the wire: STX (0x02); sequence; source node; destination mask (4 bytes,
// least significant first); command letter; data (no length field); ETX
// (0x03); checksum (2 bytes, low first). Every byte between STX and ETX and
// both checksum bytes equal to 0x02, 0x03 or 0x1B go out behind an escape
// byte 0x1B; STX and ETX never do, so an unescaped 0x02 always starts a frame
// and an unescaped 0x03 always ends its data. The checksum is the 16-bit sum
// of the data bytes taken as signed 8-bit values.
//
// The receive buffer of ReadByte is process-wide: bytes that arrive behind an
// accepted frame are the first ones the next read sees, also for a later
// conversation.
// Thread-safety: none; one conversation at a time per process.
#pragma once

#include "core/link/driver.h"
#include "core/link/link_timing.h"

namespace Comm {

enum Commands : unsigned char;

// Size of the link's buffers; also the most data one received frame may hold.
inline constexpr unsigned BUFFER_SIZE = 1024;

// Control bytes of the frame.
inline constexpr unsigned char STX = 0x02;
inline constexpr unsigned char ETX = 0x03;
inline constexpr unsigned char ESC = 0x1B;

// Sizes of a frame with n data bytes: 12 + n unescaped, at most 20 + 2n.
constexpr unsigned FrameSize(unsigned n) { return 12 + n; }
constexpr unsigned MaxFrameSize(unsigned n) { return 20 + 2 * n; }

bool GotToEscape(unsigned char b);
// Writes `b` (behind 0x1B when it needs escaping) at `out`; returns the
// position after it.
char* AddByte(char b, char* out);
unsigned short GetChecksum(const char* data, unsigned long len);
// Writes the complete, escaped frame into `out`, which must hold
// MaxFrameSize(len) bytes; returns its length.
int AddFrame(const void* data, unsigned len, unsigned sequence, unsigned char sourceNode, unsigned long mask,
             Commands command, char* out);

// The next received byte: handed out from the receive buffer, refilled with
// one driver read of up to 1024 bytes (waiting up to `timeoutMs` for the
// first) when it is empty. False on a time-out.
bool ReadByte(Driver* driver, unsigned char& b, unsigned timeoutMs);

// The per-byte time-out inside a frame: ReadPacket::TIMEOUT. (A class and a
// function may share a name; the qualified name reaches the class.)
struct ReadPacket {
    static constexpr unsigned TIMEOUT = LINK_TIMING.interByteMs;
};

// Reads until a frame addressed to `ownNode` arrives intact, or until the
// third time-out of the call (LINK_TIMING.timeoutsPerRead). `data` receives the frame's data and must hold
// BUFFER_SIZE (1024) bytes; a frame with more data is dropped. Noise, broken
// frames, frames with a wrong checksum and frames for other nodes are
// skipped silently; each time-out is reported to `status` (may be null) as
// "Tiempo de espera agotado.". The out-parameters are meaningful only after
// true.
bool ReadPacket(Driver* driver, char* data, unsigned firstTimeoutMs, unsigned ownNode, unsigned char& sequence,
                unsigned& sourceNode, Commands& command, unsigned& length, void (*status)(const char*, ...));

}  // namespace Comm
