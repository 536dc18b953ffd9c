#include "platform/signals.h"

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <io.h>
#include <stdlib.h>

#include <atomic>

#include "platform/registered_files.h"

// Windows has no SIGPIPE or SIGXFSZ: a failed write is always an error the
// caller sees. An interruption is a console control event (Ctrl+C,
// Ctrl+Break, the console closed), delivered on a thread of its own; it is
// held back by making that thread wait for the holds of the process to end.
namespace platform {

namespace {

// Taken by every hold, and by the control handler before it acts. A
// critical section, since holds nest on one thread.
CRITICAL_SECTION& Gate() {
    static struct Section {
        Section() { InitializeCriticalSection(&section); }
        CRITICAL_SECTION section;
    } gate;
    return gate.section;
}

std::atomic<bool> ignoring{false};

void Unlink(const char* path) { ::_unlink(path); }

BOOL WINAPI RemoveAndExit(DWORD event) {
    EnterCriticalSection(&Gate());
    if (ignoring.load()) {
        LeaveCriticalSection(&Gate());
        if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;  // handled: the run goes on
        // A closed console ends the process once its handler returns: the
        // run is left to end on its own until the system stops waiting.
        Sleep(INFINITE);
    }
    ForEachRegisteredFile(Unlink);
    // The statuses a POSIX shell reports for SIGINT, SIGHUP and SIGTERM.
    const int status = event == CTRL_C_EVENT ? 128 + 2 : event == CTRL_CLOSE_EVENT ? 128 + 1 : 128 + 15;
    ::_exit(status);
}

}  // namespace

void IgnoreBrokenPipe() {}

void IgnoreFileSizeLimit() {}

void RemoveRegisteredFilesOnInterrupt() {
    Gate();  // made before the handler can need it
    SetConsoleCtrlHandler(RemoveAndExit, TRUE);
}

void IgnoreInterruptionsFromNowOn() { ignoring.store(true); }

InterruptionsHeld::InterruptionsHeld() : previous_{} { EnterCriticalSection(&Gate()); }

InterruptionsHeld::~InterruptionsHeld() { LeaveCriticalSection(&Gate()); }

}  // namespace platform
