// Waiting for a long-running test program to be told to stop: SIGTERM or
// SIGINT, or the end of its standard input when that is a pipe, a socket or a
// terminal (a program started in the background of a script gets /dev/null as
// its input, which does not count as a request to stop).
//
// Thread-safety: installs process-wide signal handlers; call from the main
// thread only.
#pragma once

namespace platform {

enum class StopReason { Signal, InputClosed };

// Blocks until a stop is requested. Bytes read from standard input meanwhile
// are discarded.
StopReason WaitForStopRequest();

}  // namespace platform
