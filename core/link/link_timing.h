// Every limit on how long the register link waits and how often it tries,
// in one table: the frame reader's time-outs (frame.h), the polling of a node
// by Comm::Client (communications.h) and the serial driver's line
// turn-around (cserial.h). Nothing else in the link waits or retries on a
// number of its own. The registers are built to these values: they stay as
// they are.
//
// What a node costs at worst, from these values (the time the frames take on
// the line comes on top):
//  - a node that never answers: the 30 ms pause before its polling, then two
//    failed reads of three 1000 ms time-outs each: 6.03 s
//    (SilentNodeMs; in RS-485 mode 1 ms more before each of its two polls);
//  - a node that keeps answering "busy": the 30 ms pause before its
//    polling and 30 ms after each of 1201 busy answers, the last of which
//    gives up: 36.06 s of pauses (BusyNodePausesMs) and 1201 poll exchanges;
//  - a read is limited by its time-outs, not by a clock: bytes that keep
//    arriving without making a frame for this host (noise, frames for other
//    nodes) hold it for as long as they come. An answer read skips at most
//    eight frames from other nodes; each of its nine frame reads may lose two
//    time-outs before its frame arrives.
//
// Thread-safety: constants only.
#pragma once

#include "platform/serial_port.h"

namespace Comm {

// The time-out that waits without a limit (the largest 32-bit value). The
// serial port gives this value its meaning; the link passes it down as it is.
inline constexpr unsigned WAIT_FOREVER = platform::SerialPort::WAIT_FOREVER;

struct LinkTiming {
    // Reading one frame (ReadPacket).
    unsigned firstByteMs;      // for the first byte of each frame a poll awaits
    unsigned interByteMs;      // for each byte after the first of a frame
    unsigned timeoutsPerRead;  // the read fails at this time-out, consecutive or not

    // Polling one node for its answer (Client::GetAnswer).
    unsigned pollPauseMs;  // before polling each node, and after each busy answer
    unsigned attempts;     // counted attempts: a status answer of the wrong size,
                           // a retransmission, the first failed read
    unsigned failedReads;  // the polling gives up at this failed read
    unsigned busyAnswers;  // busy answers tolerated; the next one gives up
    unsigned strayFrames;  // frames from other nodes skipped in one answer read

    // The line (cserial).
    unsigned turnAroundMs;  // RS-485: pause before each frame written

    // A read during which nothing arrives.
    constexpr unsigned SilentReadMs() const { return timeoutsPerRead * firstByteMs; }
    // A node that never answers.
    constexpr unsigned SilentNodeMs() const { return pollPauseMs + failedReads * SilentReadMs(); }
    // The pauses of a node that answers "busy" until it is given up.
    constexpr unsigned BusyNodePausesMs() const { return pollPauseMs + (busyAnswers + 1) * pollPauseMs; }
};

inline constexpr LinkTiming LINK_TIMING{
    .firstByteMs = 1000,
    .interByteMs = 1000,
    .timeoutsPerRead = 3,
    .pollPauseMs = 30,
    .attempts = 3,
    .failedReads = 2,
    .busyAnswers = 1200,
    .strayFrames = 8,
    .turnAroundMs = 1,
};

// The costs the comment above states.
static_assert(LINK_TIMING.SilentNodeMs() == 6030);
static_assert(LINK_TIMING.BusyNodePausesMs() == 36060);

}  // namespace Comm
