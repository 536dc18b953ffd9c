#include "platform/signals.h"

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <io.h>
#include <stdlib.h>

#include "platform/registered_files.h"

// Windows has no SIGPIPE or SIGXFSZ: a failed write is always an error the
// caller sees. An interruption is a console control event (Ctrl+C,
// Ctrl+Break, the console closed), delivered on a thread of its own.
namespace platform {

namespace {

void Unlink(const char* path) { ::_unlink(path); }

BOOL WINAPI RemoveAndExit(DWORD event) {
    ForEachRegisteredFile(Unlink);
    // The statuses a POSIX shell reports for SIGINT, SIGHUP and SIGTERM.
    const int status = event == CTRL_C_EVENT ? 128 + 2 : event == CTRL_CLOSE_EVENT ? 128 + 1 : 128 + 15;
    ::_exit(status);
}

}  // namespace

void IgnoreBrokenPipe() {}

void IgnoreFileSizeLimit() {}

void RemoveRegisteredFilesOnInterrupt() { SetConsoleCtrlHandler(RemoveAndExit, TRUE); }

// The control handler runs on its own thread and is not held back: a file
// between its creation and its registration may survive an interruption.
InterruptionsHeld::InterruptionsHeld() : previous_{} {}

InterruptionsHeld::~InterruptionsHeld() = default;

}  // namespace platform
