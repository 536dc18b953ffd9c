// Line rates without a termios constant (such as 14400), set through the
// kernel's termios2 interface. Kept apart from serial_port.cpp because the
// kernel's termios structure clashes with the C library's in one source.
#pragma once

namespace platform {

// Sets input and output rate of the terminal `fd` to `rate` bits per second;
// false with errno set when the device refuses it.
bool SetArbitraryRate(int fd, unsigned rate);

}  // namespace platform
