// File identity: whether two paths name the same file, whatever their
// spelling (relative or absolute, through links). Stands in for comparing
// volume serial number and file index on the original platform.
// Thread-safety: asks the file system only; safe from any thread.
#pragma once

namespace platform {

// True when both paths exist and name the same file (same device and inode).
bool SameFile(const char* a, const char* b);

}  // namespace platform
