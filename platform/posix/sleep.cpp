/*
 * Sleeps for the whole time: after a signal, the time nanosleep reports as left becomes the next
 * request.
 */
#include "platform/sleep.h"

#include <cerrno>
#include <ctime>

namespace platform {

void Sleep(unsigned long milliseconds) {
    // For example, 1500 ms gives 1 s and 500000000 ns.
    timespec want{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    timespec left{};
    while (nanosleep(&want, &left) != 0 && errno == EINTR) {
        want = left;
    }
}

}  // namespace platform
