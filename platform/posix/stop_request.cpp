#include "platform/stop_request.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

namespace platform {

namespace {

volatile std::sig_atomic_t stopSignal = 0;

void OnStopSignal(int) { stopSignal = 1; }

// What standard input is, as far as a request to stop goes.
enum class Input {
    Ignored,   // a file, /dev/null, or input that failed
    Stream,    // a pipe or a socket: its end is the request
    Terminal,  // read for its end only while in the foreground
};

Input StandardInput() {
    struct stat st {};
    if (::fstat(STDIN_FILENO, &st) != 0) return Input::Ignored;
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return Input::Stream;
    return ::isatty(STDIN_FILENO) ? Input::Terminal : Input::Ignored;
}

// Whether the terminal on standard input is this process's controlling
// terminal and its process group the terminal's foreground group: the only
// case where a read neither stops the process nor takes input meant for
// another job or session.
bool InForeground() {
    const pid_t foreground = ::tcgetpgrp(STDIN_FILENO);
    return foreground != -1 && foreground == ::getpgrp();
}

// How often the wait looks at the stop signal and the foreground group.
constexpr int ROUND_MS = 200;

}  // namespace

void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: poll returns at once with EINTR
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

StopReason WaitForStopRequest() {
    CatchStopSignals();
    // The job may be moved to the background between the look at the
    // foreground group and the read. With SIGTTIN ignored that read fails
    // with EIO instead of stopping the whole process.
    struct sigaction ignore {};
    struct sigaction previousTtin {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGTTIN, &ignore, &previousTtin);

    StopReason reason = StopReason::Signal;
    Input input = StandardInput();
    while (!stopSignal) {
        const bool watch = input == Input::Stream || (input == Input::Terminal && InForeground());
        pollfd p{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&p, watch ? 1 : 0, ROUND_MS);
        if (ready <= 0) continue;
        if (input == Input::Terminal && !InForeground()) continue;  // sent to the background meanwhile
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got == 0) {
            reason = StopReason::InputClosed;
            break;
        }
        if (got >= 0 || errno == EINTR || errno == EAGAIN) continue;
        if (errno == EIO && input == Input::Terminal && !InForeground()) continue;
        input = Input::Ignored;  // a failing input is given up, as /dev/null
    }
    ::sigaction(SIGTTIN, &previousTtin, nullptr);
    return reason;
}

}  // namespace platform
