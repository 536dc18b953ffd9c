/*
 * Handles SIGINT, SIGTERM and SIGHUP for the cleanup of registered files on POSIX. The handler
 * unlinks every registered file and exits. IgnoreInterruptionsFromNowOn later replaces that
 * handler with SIG_IGN. InterruptionsHeld blocks the same signals in the calling thread while a
 * step must not be cut short.
 */
#include "platform/signals.h"

#include "platform/registered_files.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace platform {

namespace {

constexpr int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP};

void Unlink(const char* path) { ::unlink(path); }

// Only unlink and _exit run here, both callable from a handler; _exit skips atexit handlers and
// stdio flushing. SIGINT (2) ends with status 130.
extern "C" void RemoveAndExit(int signal) {
    ForEachRegisteredFile(Unlink);
    ::_exit(128 + signal);
}

sigset_t InterruptionSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kInterruptions) sigaddset(&set, signal);
    return set;
}

}  // namespace

void IgnoreBrokenPipe() { ::signal(SIGPIPE, SIG_IGN); }

void IgnoreFileSizeLimit() { ::signal(SIGXFSZ, SIG_IGN); }

void RemoveRegisteredFilesOnInterrupt() {
    struct sigaction action {};
    action.sa_handler = RemoveAndExit;
    // Blocking all three signals during the handler keeps a second interruption from re-entering
    // the cleanup.
    action.sa_mask = InterruptionSet();
    for (int signal : kInterruptions) {
        struct sigaction before {};
        // A signal that is already ignored, as nohup leaves SIGHUP, keeps SIG_IGN.
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
}

void IgnoreInterruptionsFromNowOn() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (int signal : kInterruptions) {
        // Ignoring a signal discards it when it is pending. Those the process
        // leaves to the system's default are left so (a process that did
        // not install the cleanup, such as a test).
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == RemoveAndExit)
            ::sigaction(signal, &ignore, nullptr);
    }
}

InterruptionsHeld::InterruptionsHeld() {
    static_assert(sizeof(sigset_t) <= sizeof previous_);
    const sigset_t set = InterruptionSet();
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &set, &before);
    std::memcpy(previous_, &before, sizeof before);
}

InterruptionsHeld::~InterruptionsHeld() {
    sigset_t before;
    std::memcpy(&before, previous_, sizeof before);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace platform
