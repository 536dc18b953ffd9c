// A fixture that restores the process-wide date settings (format 0 and no
// daylight saving, as before DateTime::Date::Init) around each test.
#pragma once

#include <gtest/gtest.h>

#include "core/base/datetime.h"

namespace testsupport {

class DateSettings : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        DateTime::Date::Format = static_cast<DateTime::Date::Formats>(0);
        DateTime::Date::UseDaylightSavings = false;
    }
};

}  // namespace testsupport
