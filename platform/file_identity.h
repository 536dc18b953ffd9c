// File identity: whether two paths name the same file, whatever their
// spelling (relative or absolute, through links), and whether a path names a
// character device (a terminal, the null device) rather than a file with
// contents. POSIX compares device and inode numbers and reads the file type
// from stat(); Windows compares the volume serial number and file index of a
// handle, and asks the handle for its file type.
// Thread-safety: asks the file system only; safe from any thread.
#pragma once

namespace platform {

// True when both paths exist and name the same file (same device and inode).
bool SameFile(const char* a, const char* b);

// True when the path exists and is a character device: writing to it keeps
// nothing that another writer could overwrite.
bool IsCharacterDevice(const char* path);

}  // namespace platform
