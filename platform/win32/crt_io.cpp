// The Microsoft C runtime's own descriptor calls under the descriptor calls
// (crt_io_system.h).
#include "platform/crt_io.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "platform/crt_io_system.h"

namespace crt {

namespace system {

const OpenFlags kOpenFlags = {_O_BINARY | _O_NOINHERIT, _O_RDONLY, _O_WRONLY, _O_RDWR, _O_CREAT, _O_TRUNC, _O_EXCL};

// The runtime's calls are not cut short by signals.
bool Interrupted() { return false; }

int Open(const char* path, int flags, int permission) {
    // Windows knows only read-only or not: the owner's write bit decides.
    const int mode = (permission & 0200) ? (_S_IREAD | _S_IWRITE) : _S_IREAD;
    return ::_open(path, flags, mode);
}

// The runtime's counts are ints: a larger transfer goes in pieces.
long ReadOnce(int fd, void* buffer, unsigned count) { return ::_read(fd, buffer, count > INT_MAX ? INT_MAX : count); }

long WriteOnce(int fd, const void* buffer, unsigned count) {
    return ::_write(fd, buffer, count > INT_MAX ? INT_MAX : count);
}

int64_t Seek(int fd, int64_t offset, int origin) {
    static_assert(SEEK_SET == 0 && SEEK_CUR == 1 && SEEK_END == 2);
    return ::_lseeki64(fd, offset, origin);
}

// The runtime's access modes are crt_io.h's.
int Access(const char* path, int mode) { return ::_access(path, mode); }

int Truncate(int fd, int64_t length) {
    const errno_t rc = ::_chsize_s(fd, length);
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    return 0;
}

}  // namespace system

int close(int fd) { return ::_close(fd); }

int dup(int fd) { return ::_dup(fd); }

int unlink(const char* path) { return ::_unlink(path); }

}  // namespace crt
