// The Microsoft C runtime's own descriptor calls under the descriptor calls
// (crt_io_system.h), except the open: the runtime's _open shares no delete
// access, and Windows neither removes nor renames a file while any handle to
// it does not share it. So a file is opened with CreateFileA the way _open
// would open it, but sharing reading, writing and deleting with every other
// opener, and handed to the runtime as a descriptor: a temporary file still
// open can then be removed on an interruption, as on POSIX.
#include "platform/crt_io.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>

#include <fcntl.h>
#include <io.h>

#include "platform/crt_io_system.h"

namespace crt {

namespace {

// The errno the runtime gives for a system error code (its own mapping, for
// the errors an open can meet): a failed open reads as one of _open's.
int ErrnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_FILENAME_EXCED_RANGE: return ENOENT;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_ACCESS_DENIED:
        case ERROR_CURRENT_DIRECTORY:
        case ERROR_NETWORK_ACCESS_DENIED:
        case ERROR_CANNOT_MAKE:
        case ERROR_FAIL_I24:
        case ERROR_DRIVE_LOCKED:
        case ERROR_NOT_LOCKED:
        case ERROR_LOCK_FAILED: return EACCES;
        case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
        case ERROR_INVALID_HANDLE: return EBADF;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_NOT_ENOUGH_QUOTA: return ENOMEM;
        case ERROR_DISK_FULL: return ENOSPC;
        default: break;
    }
    // From the write-protected medium to the sharing and lock violations.
    if (error >= ERROR_WRITE_PROTECT && error <= ERROR_SHARING_BUFFER_EXCEEDED) return EACCES;
    return EINVAL;
}

}  // namespace

namespace system {

const OpenFlags kOpenFlags = {_O_BINARY | _O_NOINHERIT, _O_RDONLY, _O_WRONLY, _O_RDWR, _O_CREAT, _O_TRUNC, _O_EXCL};

// The runtime's calls are not cut short by signals.
bool Interrupted() { return false; }

int Open(const char* path, int flags, int permission) {
    constexpr int kAccess = _O_RDONLY | _O_WRONLY | _O_RDWR;
    constexpr int kCreation = _O_CREAT | _O_TRUNC | _O_EXCL;
    constexpr int kKept = _O_BINARY | _O_NOINHERIT;  // for the runtime's record of the descriptor
    if ((flags & ~(kAccess | kCreation | kKept)) != 0) {
        errno = EINVAL;  // a flag this open would not honour
        return -1;
    }
    DWORD access;
    switch (flags & kAccess) {
        case _O_RDONLY: access = GENERIC_READ; break;
        case _O_WRONLY: access = GENERIC_WRITE; break;
        case _O_RDWR: access = GENERIC_READ | GENERIC_WRITE; break;
        default: errno = EINVAL; return -1;
    }
    // As _open: _O_EXCL counts only with _O_CREAT.
    DWORD disposition;
    switch (flags & kCreation) {
        case _O_CREAT: disposition = OPEN_ALWAYS; break;
        case _O_CREAT | _O_TRUNC: disposition = CREATE_ALWAYS; break;
        case _O_CREAT | _O_EXCL:
        case _O_CREAT | _O_EXCL | _O_TRUNC: disposition = CREATE_NEW; break;
        case _O_TRUNC:
        case _O_TRUNC | _O_EXCL: disposition = TRUNCATE_EXISTING; break;
        default: disposition = OPEN_EXISTING; break;
    }
    // Windows knows only read-only or not: the owner's write bit decides, for
    // a file this open creates.
    const DWORD attributes =
        (flags & _O_CREAT) != 0 && (permission & 0200) == 0 ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
    // No security attributes: the handle is not inherited (_O_NOINHERIT).
    const HANDLE handle = ::CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        disposition, attributes, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = ErrnoOf(::GetLastError());
        return -1;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags & (kAccess | kKept));
    if (fd < 0) {
        const int error = errno;
        ::CloseHandle(handle);
        errno = error;
    }
    return fd;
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
