#include "platform/crt_io.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

// The Microsoft C runtime's own descriptor calls, with the same loop
// semantics as the POSIX version: one call moves the whole count unless end
// of file or an error stops it.
namespace crt {

int open(const char* path, int flags, int permission) {
    int os_flags = _O_BINARY | _O_NOINHERIT;
    switch (flags & 0x3) {
        case RDONLY: os_flags |= _O_RDONLY; break;
        case WRONLY: os_flags |= _O_WRONLY; break;
        case RDWR: os_flags |= _O_RDWR; break;
        default: errno = EINVAL; return -1;
    }
    if (flags & CREAT) os_flags |= _O_CREAT;
    if (flags & TRUNC) os_flags |= _O_TRUNC;
    if (flags & EXCL) os_flags |= _O_EXCL;
    // Windows knows only read-only or not: the owner's write bit decides.
    const int mode = (permission & 0200) ? (_S_IREAD | _S_IWRITE) : _S_IREAD;
    return ::_open(path, os_flags, mode);
}

long read(int fd, void* buffer, unsigned count) {
    auto* p = static_cast<char*>(buffer);
    unsigned done = 0;
    while (done < count) {
        const unsigned chunk = count - done > INT_MAX ? INT_MAX : count - done;
        const int n = ::_read(fd, p + done, chunk);
        if (n < 0) return done > 0 ? static_cast<long>(done) : -1;
        if (n == 0) break;  // end of file
        done += static_cast<unsigned>(n);
    }
    return static_cast<long>(done);
}

long write(int fd, const void* buffer, unsigned count) {
    const auto* p = static_cast<const char*>(buffer);
    unsigned done = 0;
    while (done < count) {
        const unsigned chunk = count - done > INT_MAX ? INT_MAX : count - done;
        const int n = ::_write(fd, p + done, chunk);
        if (n < 0) return done > 0 ? static_cast<long>(done) : -1;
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
    return ::_lseeki64(fd, offset, origin);
}

long lseek(int fd, long offset, int origin) {
    if (origin < 0 || origin > 2) {
        errno = EINVAL;
        return -1;
    }
    const int64_t before = ::_lseeki64(fd, 0, SEEK_CUR);
    if (before < 0) return -1;
    const int64_t after = ::_lseeki64(fd, offset, origin);
    if (after < 0) return -1;
    if (after > INT32_MAX) {
        // Out of the 32-bit range the file object works in: undo the move.
        ::_lseeki64(fd, before, SEEK_SET);
        errno = EOVERFLOW;
        return -1;
    }
    return static_cast<long>(after);
}

int close(int fd) { return ::_close(fd); }

int dup(int fd) { return ::_dup(fd); }

int access(const char* path, int mode) {
    switch (mode) {
        case EXISTS:
        case WRITABLE:
        case READABLE:
        case READ_WRITE: return ::_access(path, mode);
        default: errno = EINVAL; return -1;
    }
}

int chsize(int fd, int64_t length) {
    if (length < 0) {
        errno = EINVAL;
        return -1;
    }
    const errno_t rc = ::_chsize_s(fd, length);
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    return 0;
}

int unlink(const char* path) { return ::_unlink(path); }

}  // namespace crt
