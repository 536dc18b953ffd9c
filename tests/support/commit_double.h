// A test double for the two calls of a file commit that a sound file system
// does not let fail on demand: fsync and rename (platform/file_commit.h).
// While a CommitDouble lives, every commit of the process goes through it;
// it can make either call fail with EIO, run an action just before the real
// rename, and counts the calls.
//
// Thread-safety: process-wide, like the seam itself; tests only.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <functional>
#include <utility>

#include "platform/file_commit.h"

namespace testsupport {

class CommitDouble {
public:
    struct Plan {
        bool failSync = false;
        bool failRename = false;
        std::function<void()> beforeRename;  // e.g. replace the target midway
    };
    static Plan SyncFails() {
        Plan plan;
        plan.failSync = true;
        return plan;
    }
    static Plan RenameFails() {
        Plan plan;
        plan.failRename = true;
        return plan;
    }
    static Plan BeforeRename(std::function<void()> action) {
        Plan plan;
        plan.beforeRename = std::move(action);
        return plan;
    }

    explicit CommitDouble(Plan plan) {
        State() = {std::move(plan), 0, 0};
        previous_ = platform::SetFileCommitCallsForTesting({Sync, Rename});
    }
    ~CommitDouble() { platform::SetFileCommitCallsForTesting(previous_); }
    CommitDouble(const CommitDouble&) = delete;
    CommitDouble& operator=(const CommitDouble&) = delete;

    int Syncs() const { return State().syncs; }
    int Renames() const { return State().renames; }

private:
    struct Calls {
        Plan plan;
        int syncs;
        int renames;
    };
    static Calls& State() {
        static Calls calls;
        return calls;
    }
    static int Sync(int fd) {
        ++State().syncs;
        if (State().plan.failSync) {
            errno = EIO;
            return -1;
        }
        return ::fsync(fd);
    }
    static int Rename(const char* from, const char* to) {
        ++State().renames;
        if (State().plan.beforeRename) State().plan.beforeRename();
        if (State().plan.failRename) {
            errno = EIO;
            return -1;
        }
        return platform::DefaultFileCommitCalls().rename(from, to);
    }

    platform::FileCommitCalls previous_{};
};

}  // namespace testsupport
