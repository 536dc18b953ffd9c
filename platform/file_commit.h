// Durable file replacement: flushing a file's data to the device and putting
// a completed file in place of another in one step. Stands in for the C
// runtime's _commit and for MoveFileEx with MOVEFILE_REPLACE_EXISTING.
// Thread-safety: plain wrappers over system calls, safe from any thread.
#pragma once

namespace platform {

// Flushes the data and length of the open descriptor to the device; true on
// success.
bool CommitFile(int fd);

// Renames `from` to `to`, replacing `to` if it exists, then flushes the
// directory entry; true when the rename took place.
bool ReplaceFile(const char* from, const char* to);

// Removes a file; true when it is gone.
bool RemoveFile(const char* path);

}  // namespace platform
