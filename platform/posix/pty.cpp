/*
 * Opens pseudo-terminals and terminal devices in raw mode and reads them with a timeout.
 * RawTerminal holds one descriptor in fd_ and keeps the last failure as text in error_. Pty::Open
 * creates the master, grants and unlocks it, opens the slave and makes both sides raw;
 * TerminalPort::Open opens and makes raw a named device. The Close methods reset descriptors to
 * -1, so later calls report "terminal closed" instead of reaching a reused number.
 */
#include "platform/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// Must run right after the failing call, before anything else can change errno.
std::string Describe(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool MakeRaw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return false;
    cfmakeraw(&t);
    // VMIN 1 with VTIME 0 makes read wait for at least one byte; after poll reports input, it
    // returns at once.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

}  // namespace

// The qualified call runs this class's Close, not an override, since derived parts are already
// destroyed.
RawTerminal::~RawTerminal() { RawTerminal::Close(); }

void RawTerminal::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

long RawTerminal::Read(void* buffer, std::size_t size, unsigned timeoutMs) {
    if (fd_ < 0) {
        error_ = "terminal closed";
        return -1;
    }
    pollfd p{fd_, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&p, 1, static_cast<int>(timeoutMs));
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) {
        error_ = Describe("poll");
        return -1;
    }
    // A timeout is not an error: 0 bytes are returned.
    if (ready == 0) return 0;
    // Readiness without POLLIN means only a hang-up or error condition was reported.
    if (!(p.revents & POLLIN)) {
        error_ = "terminal hung up";
        return -1;
    }
    ssize_t got;
    do {
        got = ::read(fd_, buffer, size);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        // A descriptor with nothing to read despite readiness is treated like a timeout.
        if (errno == EAGAIN) return 0;
        error_ = Describe("read");
        return -1;
    }
    // Zero bytes after readiness means the other side has closed.
    if (got == 0) {
        error_ = "terminal hung up";
        return -1;
    }
    return static_cast<long>(got);
}

bool RawTerminal::WriteAll(const void* data, std::size_t size) {
    if (fd_ < 0) {
        error_ = "terminal closed";
        return false;
    }
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t put = ::write(fd_, p, size);
        if (put < 0) {
            if (errno == EINTR) continue;
            // The loop waits up to 100 ms for room and then retries the write, whatever poll
            // returned.
            if (errno == EAGAIN) {
                pollfd w{fd_, POLLOUT, 0};
                ::poll(&w, 1, 100);
                continue;
            }
            error_ = Describe("write");
            return false;
        }
        // A partial write advances the pointer, and the rest is written on the next pass.
        p += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

std::unique_ptr<Pty> Pty::Open(std::string& error) {
    std::unique_ptr<Pty> pty(new Pty);
    // O_NOCTTY keeps the master from becoming this process's controlling terminal.
    pty->fd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty->fd_ < 0) {
        error = Describe("posix_openpt");
        return nullptr;
    }
    // Each early return drops pty, whose destructor closes whatever descriptors were opened so
    // far.
    if (::grantpt(pty->fd_) != 0 || ::unlockpt(pty->fd_) != 0) {
        error = Describe("grantpt/unlockpt");
        return nullptr;
    }
    char name[256];
    // ptsname_r writes into the local buffer instead of shared static storage.
    if (::ptsname_r(pty->fd_, name, sizeof name) != 0) {
        error = Describe("ptsname");
        return nullptr;
    }
    pty->slavePath_ = name;
    pty->slaveFd_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty->slaveFd_ < 0) {
        error = Describe(name);
        return nullptr;
    }
    // Both ends are made raw, so neither side translates or buffers lines.
    if (!MakeRaw(pty->slaveFd_) || !MakeRaw(pty->fd_)) {
        error = Describe("tcsetattr");
        return nullptr;
    }
    return pty;
}

Pty::~Pty() { Pty::Close(); }

void Pty::DiscardUnreadOutput() {
    // Discards bytes that reached the slave side but were never read there.
    if (slaveFd_ >= 0) ::tcflush(slaveFd_, TCIFLUSH);
}

void Pty::Close() {
    if (slaveFd_ >= 0) ::close(slaveFd_);
    slaveFd_ = -1;
    // The slave is closed first, then the base class closes the master descriptor.
    RawTerminal::Close();
}

std::unique_ptr<TerminalPort> TerminalPort::Open(const std::string& path, std::string& error) {
    std::unique_ptr<TerminalPort> port(new TerminalPort);
    port->fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (port->fd_ < 0) {
        error = Describe(path.c_str());
        return nullptr;
    }
    if (!MakeRaw(port->fd_)) {
        error = Describe("tcsetattr");
        return nullptr;
    }
    return port;
}

}  // namespace platform
