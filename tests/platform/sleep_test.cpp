/*
 * Checks that platform::Sleep blocks for at least the requested milliseconds, timed on the steady
 * clock.
 */
#include "platform/sleep.h"

#include <chrono>

#include <gtest/gtest.h>

TEST(Sleep, WaitsAtLeastTheGivenTime) {
    auto start = std::chrono::steady_clock::now();
    platform::Sleep(20);
    auto elapsed = std::chrono::steady_clock::now() - start;
    // Only a lower bound is checked, since scheduling may stretch the sleep.
    EXPECT_GE(elapsed, std::chrono::milliseconds(20));
}
