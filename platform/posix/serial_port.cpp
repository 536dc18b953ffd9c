#include "platform/serial_port.h"

#include "platform/posix/serial_rate.h"

#include <cerrno>
#include <chrono>
#include <climits>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

namespace {

// The descriptor kept in the pointer-sized handle field.
int Descriptor(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

std::string SerialPort::DefaultDevice(unsigned port) {
    if (port == 0) return "";
    return "/dev/ttyS" + std::to_string(port - 1);
}

struct SerialPort::State {
    termios tio;
};

SerialPort::SerialPort() = default;
SerialPort::~SerialPort() { Close(); }

bool SerialPort::Open(const std::string& path) {
    Close();
    // Opened without waiting for the modem's carrier (a serial device
    // without CLOCAL would block here); reads and writes then block again.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        lastError_ = errno;
        return false;
    }
    // flock rather than TIOCEXCL: the lock also holds against root and
    // against a second open inside this process (a new open file description).
    const int flags = ::fcntl(fd, F_GETFL);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        lastError_ = errno;
        ::close(fd);
        return false;
    }
    handle_ = fd;
    readTimeout_ = 0;
    return true;
}

void SerialPort::Close() {
    if (IsOpen()) {
        ::close(Descriptor(handle_));  // also releases the lock
        // Marked closed at once: the number may be reused by the next open of
        // any file, which this object must never reach.
        handle_ = NO_HANDLE;
    }
    state_.reset();
}

bool SerialPort::LoadState() {
    if (!IsOpen()) {
        lastError_ = EBADF;
        return false;
    }
    auto state = std::make_unique<State>();
    if (::tcgetattr(Descriptor(handle_), &state->tio) != 0) {
        lastError_ = errno;
        return false;
    }
    state_ = std::move(state);
    return true;
}

namespace {

speed_t SpeedOf(unsigned rate) {
    switch (rate) {
        case 110: return B110;
        case 300: return B300;
        case 600: return B600;
        case 1200: return B1200;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        case 230400: return B230400;
        default: return B0;
    }
}

}  // namespace

bool SerialPort::Apply(const SerialSettings& s) {
    if (!IsOpen() || !state_) {
        lastError_ = EBADF;
        return false;
    }
    if (s.baudRate == 0) {  // would hang the line up
        lastError_ = EINVAL;
        return false;
    }
    termios tio = state_->tio;
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;

    // A rate without a termios constant is set afterwards through termios2;
    // until then the line keeps the speed it had.
    const speed_t speed = SpeedOf(s.baudRate);
    if (speed != B0) {
        ::cfsetispeed(&tio, speed);
        ::cfsetospeed(&tio, speed);
    }

    tio.c_cflag &= ~CSIZE;
    switch (s.dataBits) {
        case 5: tio.c_cflag |= CS5; break;
        case 6: tio.c_cflag |= CS6; break;
        case 7: tio.c_cflag |= CS7; break;
        default: tio.c_cflag |= CS8; break;
    }

    tio.c_cflag &= ~(PARENB | PARODD);
#ifdef CMSPAR
    tio.c_cflag &= ~CMSPAR;
#endif
    switch (s.parity) {
        case SerialSettings::Parity::None: break;
        case SerialSettings::Parity::Even: tio.c_cflag |= PARENB; break;
        case SerialSettings::Parity::Odd: tio.c_cflag |= PARENB | PARODD; break;
#ifdef CMSPAR
        // Stick parity: PARODD chooses a parity bit of 1 (mark) or 0 (space).
        case SerialSettings::Parity::Mark: tio.c_cflag |= PARENB | CMSPAR | PARODD; break;
        case SerialSettings::Parity::Space: tio.c_cflag |= PARENB | CMSPAR; break;
#else
        case SerialSettings::Parity::Mark:
        case SerialSettings::Parity::Space: break;
#endif
    }
    // With a parity bit on the line, input parity checking is on too (as on
    // Windows). Erroneous bytes are neither marked (raw mode clears PARMRK)
    // nor dropped (IGNPAR, whatever an earlier user of the port left), so a
    // byte received with a parity or framing error is read as NUL and the
    // frame it belongs to fails its checksum. Without parity there is nothing
    // to check, so a flag left from an earlier setting does no harm.
    tio.c_iflag &= ~IGNPAR;
    if (tio.c_cflag & PARENB) tio.c_iflag |= INPCK;

    // termios has no one and a half stop bits: two are sent, which a
    // receiver set for one and a half takes as well (a UART gives one and a
    // half for CSTOPB with 5 data bits anyway).
    if (s.stopBits == SerialSettings::StopBits::One)
        tio.c_cflag &= ~CSTOPB;
    else
        tio.c_cflag |= CSTOPB;

    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (s.xonXoffOutput) tio.c_iflag |= IXON;
    if (s.xonXoffInput) tio.c_iflag |= IXOFF;
    tio.c_cflag &= ~CRTSCTS;
    if (s.ctsOutput) tio.c_cflag |= CRTSCTS;

    if (::tcsetattr(Descriptor(handle_), TCSANOW, &tio) != 0 ||
        (speed == B0 && !SetArbitraryRate(Descriptor(handle_), s.baudRate))) {
        lastError_ = errno;
        return false;
    }
    state_->tio = tio;
    return true;
}

long SerialPort::Read(void* buffer, unsigned len) {
    if (!IsOpen()) {
        lastError_ = EBADF;
        return -1;
    }
    if (len == 0) return 0;
    using Clock = std::chrono::steady_clock;
    const bool forever = readTimeout_ == WAIT_FOREVER;
    const auto deadline = Clock::now() + std::chrono::milliseconds(readTimeout_);
    for (;;) {
        int wait = -1;
        if (!forever) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            wait = left <= 0 ? 0 : (left > INT_MAX ? INT_MAX : static_cast<int>(left));
        }
        pollfd p{Descriptor(handle_), POLLIN, 0};
        const int r = ::poll(&p, 1, wait);
        if (r < 0) {
            if (errno == EINTR) continue;
            lastError_ = errno;
            return -1;
        }
        if (r == 0) {
            if (!forever && Clock::now() >= deadline) return 0;
            continue;  // a long wait cut to INT_MAX
        }
        const ssize_t n = ::read(Descriptor(handle_), buffer, len);
        if (n > 0) return static_cast<long>(n);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // End of file or EIO: the other end of the line is gone.
        lastError_ = n < 0 ? errno : EIO;
        return -1;
    }
}

unsigned SerialPort::Write(const void* data, unsigned len) {
    if (!IsOpen()) {
        lastError_ = EBADF;
        return 0;
    }
    const auto* p = static_cast<const unsigned char*>(data);
    unsigned done = 0;
    while (done < len) {
        const ssize_t n = ::write(Descriptor(handle_), p + done, len - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            lastError_ = errno;
            break;
        }
        if (n == 0) {
            lastError_ = EIO;
            break;
        }
        done += static_cast<unsigned>(n);
    }
    return done;
}

unsigned SerialPort::Waiting() const {
    if (!IsOpen()) return 0;
    int n = 0;
    if (::ioctl(Descriptor(handle_), FIONREAD, &n) != 0 || n < 0) return 0;
    return static_cast<unsigned>(n);
}

}  // namespace platform
