// What the tools do on signals: a write that the system refuses shows as a
// failed write rather than ending the process, and an interruption (SIGINT,
// SIGTERM, SIGHUP) removes the temporary files the process registered before
// it ends with a non-zero status, so an interrupted run leaves no file of its
// own behind.
//
// Thread-safety: registering and unregistering are safe from any thread and
// from a signal handler's point of view (a registered path is complete
// before the handler can see it). The handlers are installed once, by a
// program's main; a library registers its files but installs nothing.
#pragma once

namespace platform {

// Writes to a pipe whose reader has gone fail with an error instead of
// ending the process.
void IgnoreBrokenPipe();
// Writes past the file-size limit fail with an error instead of ending the
// process.
void IgnoreFileSizeLimit();

// From now on SIGINT, SIGTERM and SIGHUP remove every registered file and end
// the process with status 128 plus the signal's number. A signal that was
// ignored when the process started (as nohup leaves SIGHUP) stays ignored.
void RemoveRegisteredFilesOnInterrupt();

// Makes the interruptions that RemoveRegisteredFilesOnInterrupt handles do
// nothing from now on, one held back included: the process has put its
// files in place, so an interruption is too late to change them or the
// status the process ends with. Called while interruptions are held
// (InterruptionsHeld), so that none lands between the last step of the work
// and this call; it holds for the rest of the process.
void IgnoreInterruptionsFromNowOn();

// Registers a file to be removed on an interruption; answers a slot for
// UnregisterFile, or -1 when the path is too long or the table is full (the
// file is then not removed on an interruption).
int RegisterFile(const char* path);
// Forgets a registered file (a slot of -1 is ignored).
void UnregisterFile(int slot);

// Holds back the interruptions while it lives, so that a file is created and
// registered, or renamed and unregistered, as one step, and so that the
// renames of files committed together all happen or are all undone; an
// interruption that arrives meanwhile is handled at its end. On POSIX the
// signals of the calling thread are blocked; on Windows the control handler
// waits for the end of every hold of the process. Holds may nest.
class InterruptionsHeld {
public:
    InterruptionsHeld();
    ~InterruptionsHeld();
    InterruptionsHeld(const InterruptionsHeld&) = delete;
    InterruptionsHeld& operator=(const InterruptionsHeld&) = delete;

private:
    unsigned char previous_[128];  // the thread's signal mask before
};

}  // namespace platform
