// Replacing a finished file in one step, so that a reader of the target sees
// either the old file or the whole new one, never a half-written file. Stands
// in for the C runtime's _commit and for MoveFileEx with
// MOVEFILE_REPLACE_EXISTING, and serves every writer that puts a new file in
// place of another: the catalogue's backup and restore copies, the import's
// data file and the export's output files.
//
// The new file is written under a unique temporary name in the directory of
// the file it will replace, created exclusively with mode 0600 (so nobody
// reads it before it has the target's mode, and two processes never share
// one), flushed to the device, given the target's permission bits and owner
// and group (where the system allows; a new target gets the permission bits
// of a newly created file) and renamed over the target. On any failure the
// temporary file is removed and the target is left as it was. While it
// exists, the temporary file is registered with the interruption cleanup of
// platform/signals.h.
//
// A target that is a symbolic link is not replaced itself: the file it
// names, followed to the end, is, and a link whose file does not exist yet
// gets that file created where it points.
//
// Thread-safety: one FileReplacement is used by one thread at a time; the
// test seam is process-wide and set by tests only.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

struct FileCommitCalls;

// Whether `path` names a file that FileReplacement can replace: a regular
// file, or nothing yet (its directory may still refuse it), after following
// symbolic links. False for a directory, a pipe, a device or a socket, and
// for a descriptor of this process reached through /proc or /dev/fd (such
// as /dev/stdout): those are written in place.
bool IsReplaceable(const char* path);

// Whether the two paths end in the same directory entry once symbolic links
// are followed, whether or not the file exists yet ("out", "./out" and a
// link to "out").
bool SameTarget(const char* a, const char* b);

class FileReplacement {
public:
    FileReplacement() = default;
    // Abandons a replacement that was not committed.
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Creates the temporary file for replacing `target`, open for reading and
    // writing. False, with nothing created, when the target exists but is not
    // a regular file or may not be written, or when its directory refuses the
    // new file (errno tells why).
    bool Create(const char* target);

    bool IsOpen() const { return fd_ >= 0; }
    // Descriptor of the temporary file until Commit or Abandon; -1 otherwise.
    int Descriptor() const { return fd_; }
    const std::string& TemporaryPath() const { return temporary_; }
    // The path that Commit replaces: the target with its links followed.
    const std::string& Destination() const { return destination_; }

    // Tells that `bytes` more bytes were written to the temporary file. Every
    // few megabytes it starts writing what the file holds to the device,
    // without waiting, so that the device works while the rest is produced
    // and the flush of Commit finds little left to do. Durability still rests
    // on Commit alone.
    void Written(size_t bytes);

    // Flushes the temporary file to the device, gives it the target's mode
    // and owner, closes it and renames it over the destination. False on any
    // failure, after which the temporary file is gone and the target as it
    // was.
    bool Commit();
    // Closes and removes the temporary file; the target is left as it was.
    void Abandon();

private:
    // Written starts writing to the device every this many bytes.
    static constexpr size_t kStartFlushEvery = 2 * 1024 * 1024;

    // The commit calls in force: the real ones unless a test replaced them.
    static const FileCommitCalls& Calls();
    // The last steps of every commit, once the temporary file is `ready`
    // (false when a step before failed): flushes, closes and renames it over
    // the destination. False on any failure, with the temporary file
    // abandoned and errno kept.
    bool PutInPlace(bool ready);

    int fd_ = -1;
    int cleanupSlot_ = -1;
    size_t unflushed_ = 0;  // bytes Written since the device was last set to work
    std::string temporary_;
    std::string destination_;
    bool existed_ = false;
    unsigned mode_ = 0;
    unsigned owner_ = 0;
    unsigned group_ = 0;
};

// Test seam: the two calls of a commit that can fail on a sound file system,
// replaceable by a test double. Both answer 0 on success and -1 with errno
// set on failure, like fsync and rename.
struct FileCommitCalls {
    int (*sync)(int fd);
    int (*rename)(const char* from, const char* to);
};

// The real calls.
FileCommitCalls DefaultFileCommitCalls();
// Puts `calls` in force for every later commit; answers the ones before.
FileCommitCalls SetFileCommitCallsForTesting(FileCommitCalls calls);

}  // namespace platform
