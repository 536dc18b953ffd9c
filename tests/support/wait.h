// Waiting in tests for a condition that another thread or process, or the
// kernel, brings about, where no event can be waited for directly.
#pragma once

#include <chrono>
#include <thread>

namespace testsupport {

// A bound against a hang, far above what any awaited condition takes on a
// busy machine; a condition that holds ends the wait at once.
inline constexpr std::chrono::milliseconds WAIT_LIMIT{30000};

// Checks `condition` every millisecond until it holds (true) or `limit` has
// passed (false).
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds limit = WAIT_LIMIT) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace testsupport
