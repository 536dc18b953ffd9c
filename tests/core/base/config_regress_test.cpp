// Settings files found by fuzzing that did not survive a rewrite.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "core/base/rwconfig.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

using testsupport::ReadFile;

}  // namespace

// "k = =v" stores the value "=v"; Write must store it so that the next Open
// reads "=v" again, not "v" (the reader skips the run of '=' after a key).
TEST(ConfigRegression, ValueStartingWithEqualsSurvivesRewrite) {
    testsupport::TempDir dir;
    const std::string path = dir.file("host.a");
    std::filesystem::copy_file(std::string(ZELBRIN_TEST_DATA) + "/regress/config_value_starting_with_equals.a", path);

    Config loaded;
    ASSERT_TRUE(loaded.Open(path));
    ASSERT_EQ(loaded.GetString("A", "k", "missing"), "=v");
    ASSERT_TRUE(loaded.Write());
    const std::string first = ReadFile(path);

    Config reread;
    ASSERT_TRUE(reread.Open(path));
    EXPECT_EQ(reread.GetString("A", "k", "missing"), "=v");
    EXPECT_EQ(reread.GetString("A", "x", "missing"), "1");
    ASSERT_TRUE(reread.Write());
    EXPECT_EQ(ReadFile(path), first);
}

// A value put in memory that starts with '=' reads back whole too; ordinary
// values keep the plain "key=value" line.
TEST(ConfigRegression, PutValueStartingWithEqualsReadsBack) {
    testsupport::TempDir dir;
    const std::string path = dir.file("host.a");
    Config written;
    written.Open(path);
    written.PutString("S", "a", "==x");
    written.PutString("S", "b", "plain");
    ASSERT_TRUE(written.Write());
    EXPECT_NE(ReadFile(path).find("b=plain\r\n"), std::string::npos);

    Config reread;
    ASSERT_TRUE(reread.Open(path));
    EXPECT_EQ(reread.GetString("S", "a", "missing"), "==x");
    EXPECT_EQ(reread.GetString("S", "b", "missing"), "plain");
}

// A line holding a NUL ends at the NUL, before it is trimmed: "k = v= " then
// drops its trailing '=' like any line ending in '=', so the value is "v" and
// stays "v" through a rewrite; "[B" is no section line, so "x" stays in "A".
TEST(ConfigRegression, LineEndsAtEmbeddedNul) {
    testsupport::TempDir dir;
    const std::string path = dir.file("host.a");
    std::filesystem::copy_file(std::string(ZELBRIN_TEST_DATA) + "/regress/config_line_with_nul.a", path);

    Config loaded;
    ASSERT_TRUE(loaded.Open(path));
    EXPECT_EQ(loaded.GetString("A", "k", "missing"), "v");
    EXPECT_EQ(loaded.GetString("A", "x", "missing"), "1");
    EXPECT_EQ(loaded.GetString("B", "x", "missing"), "missing");
    ASSERT_TRUE(loaded.Write());
    const std::string first = ReadFile(path);

    Config reread;
    ASSERT_TRUE(reread.Open(path));
    ASSERT_TRUE(reread.Write());
    EXPECT_EQ(ReadFile(path), first);
}

// "=[k]=v" is an entry whose key is "[k]" (the leading '=' is skipped). Written
// back as "[k]=v" it would read as a section line; it must read back as the
// same entry.
TEST(ConfigRegression, KeyStartingWithBracketSurvivesRewrite) {
    testsupport::TempDir dir;
    const std::string path = dir.file("host.a");
    std::filesystem::copy_file(std::string(ZELBRIN_TEST_DATA) + "/regress/config_key_starting_with_bracket.a", path);

    Config loaded;
    ASSERT_TRUE(loaded.Open(path));
    ASSERT_EQ(loaded.GetString("A", "[k]", "missing"), "v");
    ASSERT_TRUE(loaded.Write());

    Config reread;
    ASSERT_TRUE(reread.Open(path));
    EXPECT_EQ(reread.GetString("A", "[k]", "missing"), "v");
    EXPECT_EQ(reread.GetString("k", "v", "missing"), "missing");
}
