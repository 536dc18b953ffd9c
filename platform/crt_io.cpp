// The descriptor calls' rules that are the same on every system, over the
// system's own calls (crt_io_system.h).
#include "platform/crt_io.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>

#include "platform/crt_io_system.h"

namespace crt {

namespace {

// A system call made again for as long as a signal interrupts it.
template <typename Call>
auto Retried(Call call) {
    for (;;) {
        const auto result = call();
        if (result >= 0 || !system::Interrupted()) return result;
    }
}

// Moves the whole count through `once` (one system transfer of at most the
// bytes left), unless end of file or an error stops it. Bytes already moved
// are reported; the error then shows on the next call.
template <typename Byte, typename Once>
long WholeTransfer(Byte* bytes, unsigned count, Once once) {
    unsigned done = 0;
    while (done < count) {
        const long n = once(bytes + done, count - done);
        if (n < 0) {
            if (system::Interrupted()) continue;
            return done > 0 ? static_cast<long>(done) : -1;
        }
        if (n == 0) break;  // end of file, or nothing more can be written (e.g. device full)
        done += static_cast<unsigned>(n);
    }
    return static_cast<long>(done);
}

// Only the three origins of the C runtime: Linux would take 3 as SEEK_DATA.
bool KnownOrigin(int origin) {
    if (origin >= 0 && origin <= 2) return true;
    errno = EINVAL;
    return false;
}

// The test seam's check in force; null checks nothing.
std::atomic<OpenCheck> openCheck{nullptr};

}  // namespace

OpenCheck SetOpenCheckForTesting(OpenCheck check) { return openCheck.exchange(check); }

int open(const char* path, int flags, int permission) {
    if (const OpenCheck check = openCheck.load()) {
        if (const int refused = check(path, flags); refused != 0) {
            errno = refused;
            return -1;
        }
    }
    const system::OpenFlags& os = system::kOpenFlags;
    int osFlags = os.always;
    switch (flags & 0x3) {
        case RDONLY: osFlags |= os.readOnly; break;
        case WRONLY: osFlags |= os.writeOnly; break;
        case RDWR: osFlags |= os.readWrite; break;
        default: errno = EINVAL; return -1;
    }
    if (flags & CREAT) osFlags |= os.create;
    if (flags & TRUNC) osFlags |= os.truncate;
    if (flags & EXCL) osFlags |= os.exclusive;
    return Retried([&] { return system::Open(path, osFlags, permission); });
}

long read(int fd, void* buffer, unsigned count) {
    return WholeTransfer(static_cast<char*>(buffer), count,
                         [fd](char* at, unsigned left) { return system::ReadOnce(fd, at, left); });
}

long write(int fd, const void* buffer, unsigned count) {
    return WholeTransfer(static_cast<const char*>(buffer), count,
                         [fd](const char* at, unsigned left) { return system::WriteOnce(fd, at, left); });
}

int64_t lseek64(int fd, int64_t offset, int origin) {
    if (!KnownOrigin(origin)) return -1;
    return system::Seek(fd, offset, origin);
}

long lseek(int fd, long offset, int origin) {
    if (!KnownOrigin(origin)) return -1;
    const int64_t before = system::Seek(fd, 0, 1);
    if (before < 0) return -1;
    const int64_t after = system::Seek(fd, offset, origin);
    if (after < 0) return -1;
    if (after > INT32_MAX) {
        // Out of the 32-bit range the file object works in: undo the move.
        system::Seek(fd, before, 0);
        errno = EOVERFLOW;
        return -1;
    }
    return static_cast<long>(after);
}

int access(const char* path, int mode) {
    switch (mode) {
        case EXISTS:
        case WRITABLE:
        case READABLE:
        case READ_WRITE: return system::Access(path, mode);
        default: errno = EINVAL; return -1;
    }
}

int chsize(int fd, int64_t length) {
    if (length < 0) {
        errno = EINVAL;
        return -1;
    }
    return Retried([&] { return system::Truncate(fd, length); });
}

}  // namespace crt
