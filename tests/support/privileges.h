// Taking away the privileges of the calling process, so that it meets
// permissions the way an ordinary user does: a privileged process becomes the
// unprivileged user and group 65534 ("nobody"); any other process is already
// bound by permissions and stays as it is. It cannot be undone: call it in a
// child process only (a death test's statement, a forked helper).
#pragma once

#include <grp.h>
#include <unistd.h>

namespace testsupport {

constexpr unsigned kUnprivilegedId = 65534;

// True when the process is now bound by file permissions.
inline bool BecomeUnprivileged() {
    if (::geteuid() != 0) return true;
    return ::setgroups(0, nullptr) == 0 && ::setgid(kUnprivilegedId) == 0 && ::setuid(kUnprivilegedId) == 0;
}

}  // namespace testsupport
