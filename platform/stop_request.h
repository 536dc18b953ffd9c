// Waiting for a long-running test program to be told to stop: SIGTERM or
// SIGINT, or the end of its standard input when that is a pipe, a socket or
// its controlling terminal (a program started in the background of a script
// gets /dev/null as its input, which does not count as a request to stop).
//
// A terminal is read only while the program's process group is the
// terminal's foreground group: a job in the background of an interactive
// shell serves until a signal ends it, is never stopped for reading the
// terminal, and leaves what is typed to the shell. Brought to the foreground
// (`fg`), it stops again at the end of input (Ctrl-D); the foreground group
// is looked at again on every round of the wait, so this holds within a
// fraction of a second.
//
// Thread-safety: installs process-wide signal handlers; call from the main
// thread only.
#pragma once

namespace platform {

enum class StopReason { Signal, InputClosed };

// Takes SIGTERM and SIGINT as requests to stop from now on, so that one that
// comes before the wait begins is not lost: call it before the program
// tells anyone it is ready.
void CatchStopSignals();

// Blocks until a stop is requested. Bytes read from standard input meanwhile
// are discarded.
StopReason WaitForStopRequest();

}  // namespace platform
