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

bool InputMayClose() {
    struct stat st {};
    if (::fstat(STDIN_FILENO, &st) != 0) return false;
    return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || ::isatty(STDIN_FILENO);
}

}  // namespace

StopReason WaitForStopRequest() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: poll returns at once with EINTR
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);

    bool watchInput = InputMayClose();
    while (!stopSignal) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&p, watchInput ? 1 : 0, 200);
        if (ready <= 0 || !watchInput) continue;
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got == 0) return StopReason::InputClosed;
        if (got < 0 && errno != EINTR && errno != EAGAIN) watchInput = false;
    }
    return StopReason::Signal;
}

}  // namespace platform
