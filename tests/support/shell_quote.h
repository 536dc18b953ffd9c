// A word quoted for a POSIX shell, for the tests that run a command line
// through std::system: inside single quotes every byte stands for itself,
// and a single quote is written as '\''.
#pragma once

#include <string>

namespace testsupport {

inline std::string ShellQuote(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace testsupport
