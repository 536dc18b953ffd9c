// Replacing finished files in one step, so that a reader of a target sees
// either the old file or the whole new one, never a half-written file. Stands
// in for the C runtime's _commit and for MoveFileEx with
// MOVEFILE_REPLACE_EXISTING, and serves every writer that puts a new file in
// place of another: the catalogue's backup and restore copies, a reception's
// new version of a data file, the import's data file and the export's output
// files.
//
// A new file is written under a unique temporary name in the directory of
// the file it will replace, created exclusively with mode 0600 (so nobody
// reads it before it has the target's mode, and two processes never share
// one). Its commit flushes it to the device, gives it the target's
// permission bits and owner and group (where the system allows; a new target
// gets the permission bits of a newly created file), closes it and renames it
// over the target. On any failure the temporary file is removed and the
// target is left as it was. While it exists, the temporary file is
// registered with the interruption cleanup of platform/signals.h.
//
// Several files that belong together (the export's output and its
// field-structure file) are committed as one step by CommitTogether: all of
// them are made durable before any is renamed, and when a later rename fails
// the files already renamed get their old files back, so the targets end
// either all old or all new.
//
// A target that is a symbolic link is not replaced itself: the file it
// names, followed to the end, is, and a link whose file does not exist yet
// gets that file created where it points.
//
// Thread-safety: one FileReplacement is used by one thread at a time; the
// test seam is process-wide and set by tests only.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace platform {

class FileReplacement;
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

// What becomes of the interruptions (platform/signals.h) once
// CommitTogether has put every file in place.
enum class AfterCommit {
    // They end the process again, one held back during the renames at once.
    Interruptible,
    // The process has done its work: one held back during the renames, and
    // any later one, is ignored, so that the run ends with its own status.
    // For a tool's last step.
    RunCommitted,
};

// Commits `files` (each created and written, not yet committed) as one step:
// every file is made durable (attributes, flush, close) before any is
// renamed, and a failure there renames none. Interruptions are held from the
// first rename to the last. When a rename fails, the files renamed before it
// get their old files back: each file but the last keeps its target's old
// file under a second, hidden name beside it until the commit ends (a hard
// link; where the file system has none, the old file is renamed aside just
// before the new one takes its name), and a target that did not exist is
// removed again. True with every file in place; false on any failure, with
// every temporary file removed, every target as it was, errno kept and
// `failed` (when given) set to the index of the first file that failed.
// Should putting an old file back fail as well, it is left under its hidden
// name, never removed. Every file is made durable and closed even after
// another failed.
bool CommitTogether(std::span<FileReplacement* const> files, AfterCommit after, size_t* failed = nullptr);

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
    // and the flush of the commit finds little left to do. Durability still
    // rests on the commit alone.
    void Written(size_t bytes);

    // Flushes the temporary file to the device, gives it the target's mode
    // and owner, closes it and renames it over the destination: the commit
    // of this file alone (CommitTogether). False on any failure, after which
    // the temporary file is gone and the target as it was.
    bool Commit();
    // Closes and removes the temporary file; the target is left as it was.
    void Abandon();

private:
    friend bool CommitTogether(std::span<FileReplacement* const> files, AfterCommit after, size_t* failed);

    // Written starts writing to the device every this many bytes.
    static constexpr size_t kStartFlushEvery = 2 * 1024 * 1024;

    // The commit calls in force: the real ones unless a test replaced them.
    static const FileCommitCalls& Calls();
    // How the old file of the destination is kept during a commit, so that
    // it can be put back when a later file of the commit fails.
    enum class OldFile : unsigned char {
        NotKept,      // the last file of a commit: a failure of its own rename changes nothing
        Absent,       // there is none: putting back removes the new file
        Linked,       // kept_ is a second name of it, registered with the interruption cleanup
        ToMoveAside,  // the system refused the link: Rename moves it to kept_ first
        MovedAside,   // kept_ is its only name
    };

    // Gives the open temporary file the target's mode and owner, where the
    // system has them; false when it cannot.
    bool TakeTargetsAttributes();
    // Gives the file its attributes, flushes it to the device and closes it
    // (closed also when a step fails); false on any failure, errno kept.
    bool MakeDurable();
    // Makes sure that the destination's old file can be put back after the
    // rename: notes that there is none, or gives it a second, hidden name
    // beside it (a hard link), or, where the system refuses the link, picks
    // the hidden name Rename moves it to.
    void KeepOldFile();
    // Renames the temporary file over the destination (moving the old file
    // aside first when KeepOldFile says so). False, with the destination as
    // it was, when a rename fails.
    bool Rename();
    // Puts back the destination as it was before Rename: the old file, or no
    // file when there was none. False when that fails; the old file then
    // stays under its hidden name, which nothing removes.
    bool PutBackOldFile();
    // Removes the hidden name of the old file when it has one: the new file
    // is in place, or the old one never left.
    void DropOldFile();
    // Flushes the entries of the destination's directory to the device,
    // where the system needs it for a rename to last.
    void SyncDirectory() const;

    int fd_ = -1;
    int cleanupSlot_ = -1;
    size_t unflushed_ = 0;  // bytes Written since the device was last set to work
    std::string temporary_;
    std::string destination_;
    bool existed_ = false;
    unsigned mode_ = 0;
    unsigned owner_ = 0;
    unsigned group_ = 0;
    // The old file during a commit (see OldFile).
    OldFile old_ = OldFile::NotKept;
    std::string kept_;
    int keptSlot_ = -1;
    bool renamed_ = false;  // the temporary file has become the destination
};

// Test seam: the calls of a commit that can fail on a sound file system,
// replaceable by a test double. Each answers 0 on success and -1 with errno
// set on failure, like fsync, rename and link.
struct FileCommitCalls {
    int (*sync)(int fd);
    int (*rename)(const char* from, const char* to);
    // Gives the existing file `from` the second name `to`.
    int (*link)(const char* from, const char* to);
};

// The real calls.
FileCommitCalls DefaultFileCommitCalls();
// Puts `calls` in force for every later commit; answers the ones before.
FileCommitCalls SetFileCommitCallsForTesting(FileCommitCalls calls);

}  // namespace platform
