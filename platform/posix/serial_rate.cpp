/*
 * Sets a line rate that has no termios constant by reading termios2, switching both speeds to
 * BOTHER and writing it back.
 */
#include "platform/posix/serial_rate.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace platform {

bool SetArbitraryRate(int fd, unsigned rate) {
    struct termios2 t;
    if (::ioctl(fd, TCGETS2, &t) != 0) return false;
    // Clears the output and input rate codes so that BOTHER makes the kernel take c_ispeed and
    // c_ospeed as plain numbers.
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = rate;
    t.c_ospeed = rate;
    return ::ioctl(fd, TCSETS2, &t) == 0;
}

}  // namespace platform
