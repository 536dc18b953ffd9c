// Reading what reached the far end of a test's line.
#pragma once

#include <cstddef>
#include <string>

#include "platform/pty.h"

namespace testsupport {

// Reads from `terminal` until `n` bytes came or `timeoutMs` passed without
// one. The default is a bound against a hang, far above what bytes take to
// cross a pseudo-terminal on a busy machine.
inline std::string ReadFromLine(platform::RawTerminal& terminal, std::size_t n, unsigned timeoutMs = 10000) {
    std::string got;
    char buffer[256];
    while (got.size() < n) {
        const long r = terminal.Read(buffer, sizeof buffer, timeoutMs);
        if (r <= 0) break;
        got.append(buffer, static_cast<std::size_t>(r));
    }
    return got;
}

}  // namespace testsupport
