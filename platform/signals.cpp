#include "platform/signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>

namespace platform {

namespace {

constexpr int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP};

// A handful of files at a time is all any run keeps (the export's two
// outputs, the import's data file, a backup copy).
constexpr int kSlots = 8;
enum SlotState : int { FREE, FILLING, READY };
std::atomic<int> state[kSlots];
char paths[kSlots][PATH_MAX];

static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the slots");

extern "C" void RemoveAndExit(int signal) {
    for (int i = 0; i < kSlots; ++i)
        if (state[i].load() == READY) ::unlink(paths[i]);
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
    action.sa_mask = InterruptionSet();
    for (int signal : kInterruptions) {
        struct sigaction before {};
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
}

int RegisterFile(const char* path) {
    if (std::strlen(path) >= PATH_MAX) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = FREE;
        if (state[i].compare_exchange_strong(expected, FILLING)) {
            std::strcpy(paths[i], path);
            state[i].store(READY);
            return i;
        }
    }
    return -1;
}

void UnregisterFile(int slot) {
    if (slot >= 0 && slot < kSlots) state[slot].store(FREE);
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
