// The system calls under crt_io.h, one set per system (posix/crt_io.cpp,
// win32/crt_io.cpp). The rules that are the same everywhere (whole
// transfers, the origins and access modes accepted, 32-bit offsets) are
// crt_io.cpp's, written once over these. For platform/ only.
//
// Thread-safety: plain wrappers over system calls, safe from any thread.
#pragma once

#include <cstdint>

namespace crt::system {

// The system's own open flags that stand for those of crt_io.h, and the ones
// every open adds (binary mode, not inherited by programs started).
struct OpenFlags {
    int always;
    int readOnly;
    int writeOnly;
    int readWrite;
    int create;
    int truncate;
    int exclusive;
};
extern const OpenFlags kOpenFlags;

// Each call below is made once. A call that fails returns -1 (Seek: a
// negative value) with errno set; Interrupted() then tells whether a signal
// cut it short, so that it may simply be made again.
bool Interrupted();

// `flags` are the system's own, from kOpenFlags; `permission` the POSIX bits.
int Open(const char* path, int flags, int permission);
// One transfer of at most `count` bytes: the count moved (0 at end of file,
// or when nothing more can be written), -1 on error.
long ReadOnce(int fd, void* buffer, unsigned count);
long WriteOnce(int fd, const void* buffer, unsigned count);
// `origin` is 0, 1 or 2 (from the start, the position, the end).
int64_t Seek(int fd, int64_t offset, int origin);
// `mode` is one of crt_io.h's access modes.
int Access(const char* path, int mode);
// `length` is not negative.
int Truncate(int fd, int64_t length);

}  // namespace crt::system
