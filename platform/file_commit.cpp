#include "platform/file_commit.h"

#include <cerrno>

#include "platform/crt_io.h"
#include "platform/signals.h"

// What a file replacement does the same on every system: the test seam, the
// last steps of a commit and abandoning the temporary file. The system's own
// files create the temporary file and prepare it for its commit.
namespace platform {

namespace {

// Made on first use: a replacement may run while other files' globals are
// still being initialised.
FileCommitCalls& CallsInForce() {
    static FileCommitCalls calls = DefaultFileCommitCalls();
    return calls;
}

}  // namespace

const FileCommitCalls& FileReplacement::Calls() { return CallsInForce(); }

FileCommitCalls SetFileCommitCallsForTesting(FileCommitCalls replacement) {
    const FileCommitCalls before = CallsInForce();
    CallsInForce() = replacement;
    return before;
}

FileReplacement::~FileReplacement() { Abandon(); }

bool FileReplacement::PutInPlace(bool ready) {
    bool done = ready && Calls().sync(fd_) == 0;
    const int fd = fd_;
    fd_ = -1;
    if (crt::close(fd) != 0) done = false;
    if (done) {
        InterruptionsHeld held;
        if (Calls().rename(temporary_.c_str(), destination_.c_str()) == 0) {
            UnregisterFile(cleanupSlot_);
            cleanupSlot_ = -1;
            temporary_.clear();
        } else {
            done = false;
        }
    }
    if (!done) {
        const int error = errno;
        Abandon();
        errno = error;
    }
    return done;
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
}

}  // namespace platform
