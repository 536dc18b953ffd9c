// Seeing, from another thread, that a thread of this program is blocked in a
// given system call (Linux /proc), so that a test signals it only once the
// signal can interrupt that call and nothing else.
#pragma once

#include <sys/types.h>

#include <fstream>
#include <string>

namespace testsupport {

// Whether thread `tid` of this program is asleep in system call `number`
// (SYS_read, SYS_write...).
inline bool AsleepInSystemCall(pid_t tid, long number) {
    std::ifstream state("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long current = -1;
    state >> current;  // the file says "running" while the thread runs
    return state && current == number;
}

}  // namespace testsupport
