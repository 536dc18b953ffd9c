// Setting and removing environment variables in the tests, on POSIX and on
// Windows alike. Thread-safety: changes process-wide state; test thread only.
#pragma once

#include <cstdlib>

namespace testsupport {

// Sets `name` to `value`, or removes it when `value` is null.
inline void SetEnv(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value ? value : "");
#else
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

}  // namespace testsupport
