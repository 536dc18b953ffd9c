// The POSIX calls under the descriptor calls (crt_io_system.h).
#include "platform/crt_io.h"

#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/crt_io_system.h"

namespace crt {

namespace system {

// The values follow the field order of OpenFlags.
const OpenFlags kOpenFlags = {O_CLOEXEC, O_RDONLY, O_WRONLY, O_RDWR, O_CREAT, O_TRUNC, O_EXCL};

bool Interrupted() { return errno == EINTR; }

int Open(const char* path, int flags, int permission) { return ::open(path, flags, static_cast<mode_t>(permission)); }

// A single read call: it may return fewer bytes than asked for, 0 at end of file, or -1 with errno
// set, EINTR included.
long ReadOnce(int fd, void* buffer, unsigned count) { return ::read(fd, buffer, count); }

long WriteOnce(int fd, const void* buffer, unsigned count) { return ::write(fd, buffer, count); }

int64_t Seek(int fd, int64_t offset, int origin) {
    // The origin is passed to lseek unchanged, which is only correct because the POSIX values are
    // 0, 1 and 2; the assertion makes that explicit.
    static_assert(SEEK_SET == 0 && SEEK_CUR == 1 && SEEK_END == 2);
    return ::lseek(fd, static_cast<off_t>(offset), origin);
}

int Access(const char* path, int mode) {
    // READABLE maps to R_OK and WRITABLE to W_OK; a mode with neither becomes F_OK, a bare
    // existence check.
    const int asked = ((mode & READABLE) ? R_OK : 0) | ((mode & WRITABLE) ? W_OK : 0);
    return ::access(path, asked != 0 ? asked : F_OK);
}

int Truncate(int fd, int64_t length) { return ::ftruncate(fd, static_cast<off_t>(length)); }

}  // namespace system

int close(int fd) {
    // Not retried on EINTR: on Linux the descriptor is released regardless.
    return ::close(fd);
}

int dup(int fd) { return ::dup(fd); }

int unlink(const char* path) { return ::unlink(path); }

}  // namespace crt
