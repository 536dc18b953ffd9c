// A test double for the calls of a file commit that a sound file system
// does not let fail on demand: fsync, rename and link
// (platform/file_commit.h). While a CommitDouble lives, every commit of the
// process goes through it; it can make every call of a kind fail with EIO,
// or only the n-th one, raise a signal at the n-th call of a kind (as an
// interruption arriving at that step would), run an action just before the
// real rename, and counts the calls.
//
// Thread-safety: process-wide, like the seam itself; tests only.
#pragma once

#include <cerrno>
#include <csignal>
#include <functional>
#include <utility>
#include <vector>

#include "platform/file_commit.h"

namespace testsupport {

class CommitDouble {
public:
    enum class Call { Sync, Rename, Link };
    // The call of kind `call` numbered `at` (from 1) fails with EIO, or, with
    // `signal` not 0, raises that signal first and then goes on (another
    // Fault may still make it fail).
    struct Fault {
        Call call;
        int at;
        int signal = 0;
    };

    struct Plan {
        bool failSync = false;               // every fsync fails
        bool failRename = false;             // every rename fails
        std::function<void()> beforeRename;  // e.g. replace the target midway
        std::vector<Fault> faults;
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
    static Plan Faults(std::vector<Fault> faults) {
        Plan plan;
        plan.faults = std::move(faults);
        return plan;
    }
    static Plan NthFails(Call call, int at) { return Faults({{call, at}}); }
    static Plan NthRaises(Call call, int at, int signal) { return Faults({{call, at, signal}}); }

    explicit CommitDouble(Plan plan) {
        State() = {std::move(plan), 0, 0, 0, 0};
        previous_ = platform::SetFileCommitCallsForTesting({Sync, Rename, Link});
    }
    ~CommitDouble() { platform::SetFileCommitCallsForTesting(previous_); }
    CommitDouble(const CommitDouble&) = delete;
    CommitDouble& operator=(const CommitDouble&) = delete;

    int Syncs() const { return State().syncs; }
    int Renames() const { return State().renames; }
    int Links() const { return State().links; }
    // Signals the plan's faults have raised.
    int Raised() const { return State().raised; }

private:
    struct Calls {
        Plan plan;
        int syncs;
        int renames;
        int links;
        int raised;
    };
    static Calls& State() {
        static Calls calls;
        return calls;
    }
    // Whether the call of kind `call`, numbered `count`, fails; raises the
    // signals of the plan's faults at that call first.
    static bool Faulted(Call call, int count) {
        bool fails = false;
        for (const Fault& fault : State().plan.faults) {
            if (fault.call != call || fault.at != count) continue;
            if (fault.signal != 0) {
                ++State().raised;
                std::raise(fault.signal);
            } else {
                fails = true;
            }
        }
        return fails;
    }
    static int Failed() {
        errno = EIO;
        return -1;
    }
    static int Sync(int fd) {
        const int count = ++State().syncs;
        if (Faulted(Call::Sync, count) || State().plan.failSync) return Failed();
        return platform::DefaultFileCommitCalls().sync(fd);
    }
    static int Rename(const char* from, const char* to) {
        const int count = ++State().renames;
        if (State().plan.beforeRename) State().plan.beforeRename();
        if (Faulted(Call::Rename, count) || State().plan.failRename) return Failed();
        return platform::DefaultFileCommitCalls().rename(from, to);
    }
    static int Link(const char* from, const char* to) {
        const int count = ++State().links;
        if (Faulted(Call::Link, count)) return Failed();
        return platform::DefaultFileCommitCalls().link(from, to);
    }

    platform::FileCommitCalls previous_{};
};

}  // namespace testsupport
