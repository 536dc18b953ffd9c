// Descriptor I/O in the shape of the C runtime calls the file object and field
// access were designed around (_open, _read, _write, _lseek, _close, _dup,
// _access, _chsize, _unlink): on Windows those calls themselves (the open
// made through CreateFileA, to share delete access), elsewhere implemented
// over POSIX.
//
// As on POSIX, a file may be removed while descriptors to it are open (it
// goes once the last is closed): on Windows every open shares reading,
// writing and deleting with every other opener.
//
// Differences from raw POSIX that callers rely on:
//  - read/write retry on EINTR and on partial transfers until the whole count
//    is moved, end of file is reached or an error occurs (one call = one
//    logical transfer); the result is the count moved, or -1 on error (an
//    error after some bytes were moved reports those bytes).
//  - lseek accepts only the origins 0, 1 and 2; anything else fails with -1
//    (Linux would take 3 as SEEK_DATA).
//  - Binary mode is the only mode; BINARY is accepted and ignored.
//  - Descriptors are not inherited by programs this process starts.
// Thread-safety: plain wrappers over system calls, safe from any thread; the
// test seam is process-wide and set by tests only.
#pragma once

#include <cstdint>

namespace crt {

// Open flags, combinable with |.
constexpr int RDONLY = 0x0000;
constexpr int WRONLY = 0x0001;
constexpr int RDWR = 0x0002;
constexpr int CREAT = 0x0100;
constexpr int TRUNC = 0x0200;
constexpr int EXCL = 0x0400;
constexpr int BINARY = 0x8000;

// Access modes for access().
constexpr int EXISTS = 0;
constexpr int WRITABLE = 2;
constexpr int READABLE = 4;
constexpr int READ_WRITE = 6;

int open(const char* path, int flags, int permission = 0666);
long read(int fd, void* buffer, unsigned count);
long write(int fd, const void* buffer, unsigned count);
// 32-bit offsets as the file object keeps them; fails (-1) when the result
// does not fit a long of 32 bits.
long lseek(int fd, long offset, int origin);
// 64-bit offsets for field access.
int64_t lseek64(int fd, int64_t offset, int origin);
int close(int fd);
int dup(int fd);
int access(const char* path, int mode);
int chsize(int fd, int64_t length);
int unlink(const char* path);

// Test seam: a check made before every open above, for what the system would
// refuse but does not refuse this process (tests run as root, whom
// permissions do not stop). It answers 0 to let the open go on, or the errno
// value the open then fails with; `flags` are those given to open. Null, the
// default, checks nothing.
using OpenCheck = int (*)(const char* path, int flags);
// Puts `check` in force for every later open; answers the one before.
OpenCheck SetOpenCheckForTesting(OpenCheck check);

}  // namespace crt
