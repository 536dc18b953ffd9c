#include "platform/file_commit.h"

#include <cerrno>
#include <random>
#include <string_view>

#include "platform/crt_io.h"
#include "platform/path.h"
#include "platform/signals.h"

// What a file replacement does the same on every system: the test seam, the
// commit of one file or several and abandoning the temporary file. The
// system's own files create the temporary file, give it the target's
// attributes and flush directories.
namespace platform {

namespace {

// Made on first use: a replacement may run while other files' globals are
// still being initialised.
FileCommitCalls& CallsInForce() {
    static FileCommitCalls calls = DefaultFileCommitCalls();
    return calls;
}

// Attempts at a hidden name for an old file before the name clashes are
// taken for something else.
constexpr int kNameAttempts = 32;

// A name for the old file of `temporary`'s destination: the temporary file's
// own name (hidden, beside the destination, no longer than the system
// allows) with its last six characters drawn again.
std::string HiddenName(const std::string& temporary, std::mt19937& random) {
    static constexpr char kLetters[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string name = temporary;
    for (size_t i = name.size() >= 6 ? name.size() - 6 : 0; i < name.size(); ++i)
        name[i] = kLetters[random() % (sizeof kLetters - 1)];
    return name;
}

std::string_view DirectoryPart(const std::string& path) {
    return std::string_view(path).substr(0, FileNameStart(path));
}

}  // namespace

const FileCommitCalls& FileReplacement::Calls() { return CallsInForce(); }

FileCommitCalls SetFileCommitCallsForTesting(FileCommitCalls replacement) {
    const FileCommitCalls before = CallsInForce();
    CallsInForce() = replacement;
    return before;
}

FileReplacement::~FileReplacement() { Abandon(); }

bool FileReplacement::Commit() {
    FileReplacement* const self[] = {this};
    return CommitTogether(self, AfterCommit::Interruptible);
}

bool FileReplacement::MakeDurable() {
    bool done = TakeTargetsAttributes() && Calls().sync(fd_) == 0;
    int error = errno;
    const int fd = fd_;
    fd_ = -1;
    if (crt::close(fd) != 0 && done) {
        done = false;
        error = errno;
    }
    errno = error;
    return done;
}

void FileReplacement::KeepOldFile() {
    if (crt::access(destination_.c_str(), crt::EXISTS) != 0) {
        old_ = OldFile::Absent;
        return;
    }
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = HiddenName(temporary_, random);
        InterruptionsHeld held;
        if (Calls().link(destination_.c_str(), name.c_str()) == 0) {
            old_ = OldFile::Linked;
            kept_ = name;
            keptSlot_ = RegisterFile(kept_.c_str());
            return;
        }
        if (errno != EEXIST) break;
    }
    // A file system without hard links (FAT, some shares): the old file will
    // be renamed aside instead, under a name nothing holds.
    old_ = OldFile::ToMoveAside;
    for (int attempt = 0; attempt < kNameAttempts && kept_.empty(); ++attempt) {
        const std::string name = HiddenName(temporary_, random);
        if (crt::access(name.c_str(), crt::EXISTS) != 0) kept_ = name;
    }
}

bool FileReplacement::Rename() {
    if (old_ == OldFile::ToMoveAside) {
        if (kept_.empty() || Calls().rename(destination_.c_str(), kept_.c_str()) != 0) {
            if (kept_.empty()) errno = EEXIST;
            kept_.clear();
            return false;
        }
        old_ = OldFile::MovedAside;
    }
    if (Calls().rename(temporary_.c_str(), destination_.c_str()) != 0) {
        const int error = errno;
        PutBackOldFile();
        errno = error;
        return false;
    }
    renamed_ = true;
    UnregisterFile(cleanupSlot_);
    cleanupSlot_ = -1;
    temporary_.clear();
    return true;
}

bool FileReplacement::PutBackOldFile() {
    bool done = true;
    bool nameUsed = false;  // kept_ has become the destination's name again
    switch (old_) {
        case OldFile::Absent:
            if (renamed_) done = crt::unlink(destination_.c_str()) == 0;
            break;
        case OldFile::Linked:
            if (renamed_) {
                done = Calls().rename(kept_.c_str(), destination_.c_str()) == 0;
                nameUsed = true;
            }
            break;
        case OldFile::MovedAside:
            done = Calls().rename(kept_.c_str(), destination_.c_str()) == 0;
            nameUsed = true;
            break;
        case OldFile::NotKept: done = !renamed_; break;
        case OldFile::ToMoveAside: break;
    }
    if (done) renamed_ = false;
    if (nameUsed || !done) {
        // Gone, or, when putting back failed, the only copy of the old file:
        // neither the interruption cleanup nor DropOldFile may remove it.
        UnregisterFile(keptSlot_);
        keptSlot_ = -1;
        kept_.clear();
    }
    return done;
}

void FileReplacement::DropOldFile() {
    if (!kept_.empty()) {
        InterruptionsHeld held;
        crt::unlink(kept_.c_str());
        kept_.clear();
    }
    UnregisterFile(keptSlot_);
    keptSlot_ = -1;
    old_ = OldFile::NotKept;
}

void FileReplacement::Abandon() {
    if (fd_ >= 0) {
        crt::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        InterruptionsHeld held;
        crt::unlink(temporary_.c_str());
        UnregisterFile(cleanupSlot_);
        cleanupSlot_ = -1;
        temporary_.clear();
    }
    DropOldFile();
    renamed_ = false;
}

bool CommitTogether(std::span<FileReplacement* const> files, AfterCommit after, size_t* failed) {
    const size_t none = files.size();
    size_t first = none;  // the first file that failed
    int error = 0;
    const auto fail = [&](size_t i) {
        if (first == none) {
            first = i;
            error = errno;
        }
    };

    // Every file whole on the device before any target changes.
    for (size_t i = 0; i < files.size(); ++i) {
        if (!files[i]->IsOpen()) {
            errno = EBADF;
            fail(i);
        } else if (!files[i]->MakeDurable()) {
            fail(i);
        }
    }
    // Every file but the last may have to be put back: a rename after its
    // own may fail.
    if (first == none)
        for (size_t i = 0; i + 1 < files.size(); ++i) files[i]->KeepOldFile();

    {
        InterruptionsHeld held;
        for (size_t i = 0; first == none && i < files.size(); ++i)
            if (!files[i]->Rename()) fail(i);
        if (first == none) {
            // Too late to stop: the run ends with what the files now hold.
            if (after == AfterCommit::RunCommitted) IgnoreInterruptionsFromNowOn();
            for (FileReplacement* file : files) file->DropOldFile();
        } else {
            for (size_t i = first; i-- > 0;) files[i]->PutBackOldFile();
            for (FileReplacement* file : files) file->Abandon();
        }
    }

    // The renames (or their undoing) made to last, once per directory: the
    // directories of the files renamed, all of them or those before the one
    // that failed (a failed rename changes nothing).
    for (size_t i = 0; i < first; ++i) {
        bool seen = false;
        for (size_t j = 0; j < i && !seen; ++j)
            seen = DirectoryPart(files[j]->destination_) == DirectoryPart(files[i]->destination_);
        if (!seen) files[i]->SyncDirectory();
    }
    if (first != none) {
        if (failed != nullptr) *failed = first;
        errno = error;
        return false;
    }
    return true;
}

}  // namespace platform
