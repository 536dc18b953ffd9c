// Names compared in either case of their ASCII letters only.
#include "core/base/ascii_case.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct CaseCompare {
    std::string a;
    std::string b;
    bool equal;
};

TEST(AsciiCase, FoldsOnlyAsciiLetters) {
    const CaseCompare cases[] = {
        {"plu.f", "PLU.F", true},
        {"Serial2", "sERIAL2", true},
        {"", "", true},
        {"plu.f", "plu.f ", false},
        {"plu.f", "plu", false},
        // '@' and '`' sit next to 'A' and 'a': not letters, not folded.
        {"@", "`", false},
        {"[", "{", false},
        // Code page 850 letters stay as they are: 0x80 and 0x87 are C and c
        // with cedilla.
        {"\x80", "\x87", false},
        {std::string("a\0b", 3), std::string("A\0B", 3), true},
    };
    for (const CaseCompare& c : cases) {
        EXPECT_EQ(AsciiCase::Equal(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(AsciiCase::Equal(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }
}

TEST(AsciiCase, StartsWith) {
    EXPECT_TRUE(AsciiCase::StartsWith("SERIAL12", "serial"));
    EXPECT_TRUE(AsciiCase::StartsWith("serial", "Serial"));
    EXPECT_TRUE(AsciiCase::StartsWith("x", ""));
    EXPECT_FALSE(AsciiCase::StartsWith("seria", "serial"));
    EXPECT_FALSE(AsciiCase::StartsWith("Xserial1", "serial"));
}

}  // namespace
