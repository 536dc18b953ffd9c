#include "platform/crt_io.h"

#include <cerrno>
#include <climits>
#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace crt {

int open(const char* path, int flags, int permission) {
    int os_flags = O_CLOEXEC;
    switch (flags & 0x3) {
        case RDONLY: os_flags |= O_RDONLY; break;
        case WRONLY: os_flags |= O_WRONLY; break;
        case RDWR: os_flags |= O_RDWR; break;
        default: errno = EINVAL; return -1;
    }
    if (flags & CREAT) os_flags |= O_CREAT;
    if (flags & TRUNC) os_flags |= O_TRUNC;
    if (flags & EXCL) os_flags |= O_EXCL;
    int fd;
    do {
        fd = ::open(path, os_flags, static_cast<mode_t>(permission));
    } while (fd < 0 && errno == EINTR);
    return fd;
}

long read(int fd, void* buffer, unsigned count) {
    auto* p = static_cast<char*>(buffer);
    unsigned done = 0;
    while (done < count) {
        ssize_t n = ::read(fd, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Bytes already moved are reported; the error shows on the next call.
            return done > 0 ? static_cast<long>(done) : -1;
        }
        if (n == 0) break;  // end of file
        done += static_cast<unsigned>(n);
    }
    return static_cast<long>(done);
}

long write(int fd, const void* buffer, unsigned count) {
    const auto* p = static_cast<const char*>(buffer);
    unsigned done = 0;
    while (done < count) {
        ssize_t n = ::write(fd, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return done > 0 ? static_cast<long>(done) : -1;
        }
        if (n == 0) break;  // nothing more can be written (e.g. device full)
        done += static_cast<unsigned>(n);
    }
    return static_cast<long>(done);
}

int64_t lseek64(int fd, int64_t offset, int origin) {
    if (origin < 0 || origin > 2) {
        errno = EINVAL;
        return -1;
    }
    static_assert(SEEK_SET == 0 && SEEK_CUR == 1 && SEEK_END == 2);
    return ::lseek(fd, static_cast<off_t>(offset), origin);
}

long lseek(int fd, long offset, int origin) {
    if (origin < 0 || origin > 2) {
        errno = EINVAL;
        return -1;
    }
    off_t before = ::lseek(fd, 0, SEEK_CUR);
    if (before < 0) return -1;
    off_t after = ::lseek(fd, static_cast<off_t>(offset), origin);
    if (after < 0) return -1;
    if (after > INT32_MAX) {
        // Out of the 32-bit range the file object works in: undo the move.
        ::lseek(fd, before, SEEK_SET);
        errno = EOVERFLOW;
        return -1;
    }
    return static_cast<long>(after);
}

int close(int fd) {
    // Not retried on EINTR: on Linux the descriptor is released regardless.
    return ::close(fd);
}

int dup(int fd) { return ::dup(fd); }

int access(const char* path, int mode) {
    int os_mode;
    switch (mode) {
        case EXISTS: os_mode = F_OK; break;
        case WRITABLE: os_mode = W_OK; break;
        case READABLE: os_mode = R_OK; break;
        case READ_WRITE: os_mode = R_OK | W_OK; break;
        default: errno = EINVAL; return -1;
    }
    return ::access(path, os_mode);
}

int chsize(int fd, int64_t length) {
    if (length < 0) {
        errno = EINVAL;
        return -1;
    }
    int rc;
    do {
        rc = ::ftruncate(fd, static_cast<off_t>(length));
    } while (rc != 0 && errno == EINTR);
    return rc;
}

int unlink(const char* path) { return ::unlink(path); }

}  // namespace crt
