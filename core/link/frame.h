// Reading link frames from a Driver: the buffered byte reader and the frame
// reader, a small loop of reads with their time-outs around the frame
// decoder (frame_codec.h, which also writes frames).
//
// The receive buffer of ReadByte is process-wide and owned by this file:
// bytes that arrive behind an accepted frame are the first ones the next read
// sees, also for a later conversation over another driver.
// Thread-safety: none; one conversation at a time per process, on one
// thread (Comm::Client is the caller).
#pragma once

#include "core/link/driver.h"
#include "core/link/frame_codec.h"
#include "core/link/link_timing.h"

namespace Comm {

// Size of the link's buffers; also the most data one received frame may hold.
inline constexpr unsigned BUFFER_SIZE = 1024;

// The next received byte: handed out from the receive buffer, refilled with
// one driver read of up to 1024 bytes (waiting up to `timeoutMs` for the
// first) when it is empty. False on a time-out.
bool ReadByte(Driver* driver, unsigned char& b, unsigned timeoutMs);

// The per-byte time-out inside a frame, under its own name:
// ReadPacket::TIMEOUT. (A class and a function may share a name; the
// qualified name reaches the class.)
struct ReadPacket {
    static constexpr unsigned TIMEOUT = LINK_TIMING.interByteMs;
};

// Reads until a frame addressed to `ownNode` arrives intact, or until the
// third time-out of the call (LINK_TIMING.timeoutsPerRead): `firstTimeoutMs`
// for a byte outside a frame, ReadPacket::TIMEOUT inside one. `data`
// receives the frame's data and must hold BUFFER_SIZE (1024) bytes; a frame
// with more data is dropped. Noise, broken frames, frames with a wrong
// checksum and frames for other nodes are skipped silently; each time-out is
// reported to `status` (may be null) as "Tiempo de espera agotado.". The
// out-parameters are meaningful only after true.
bool ReadPacket(Driver* driver, char* data, unsigned firstTimeoutMs, unsigned ownNode, unsigned char& sequence,
                unsigned& sourceNode, Commands& command, unsigned& length, void (*status)(const char*, ...));

}  // namespace Comm
