/*
 * Checks Config, which reads sectioned key=value text files, merges what it reads, answers typed
 * getters with a caller's default and writes the whole set back sorted with CRLF line ends. The
 * ConfigFile fixture writes each text to a temporary directory in binary mode, so CR bytes reach
 * the parser unchanged, and Load opens that file. Open keeps the path it was given even when the
 * file is missing, and Write goes to that path.
 */
#include "core/base/rwconfig.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <csignal>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/temp_dir.h"

namespace {

using testsupport::ReadFile;

class ConfigFile : public ::testing::Test {
protected:
    testsupport::TempDir dir;

    std::string Write(const std::string& name, const std::string& text) {
        std::string path = dir.file(name);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Loads a file made of `text` into `c`.
    void Load(Config& c, const std::string& text) { ASSERT_TRUE(c.Open(Write("host.a", text))); }
    // No case line holds this as a value, so a result equal to it means the getter fell back to
    // its default.
    static constexpr const char* kMissing = "\x01missing";
};

}  // namespace

TEST_F(ConfigFile, EntrySyntax) {
    struct Case {
        const char* line;
        const char* key;
        const char* value;
    };
    // Keys and values are trimmed of blanks, tabs and CR. A run of '=' at the split is skipped,
    // leading and trailing '=' are dropped, and a later '=' stays in the value. A ';' at the start
    // of the key makes the line a comment, while one inside the value is kept; a line with no
    // value sets nothing.
    const Case cases[] = {
        {"Driver=Serial1", "Driver", "Serial1"},
        {"Flow Control = None", "Flow Control", "None"},
        {"  \tPort =  1 \r", "Port", "1"},
        {"Driver=a=b", "Driver", "a=b"},
        {"Driver==Serial1", "Driver", "Serial1"},
        {"Driver=Serial1==", "Driver", "Serial1"},
        {"=Driver=Serial1", "Driver", "Serial1"},
        {"Driver=Serial1 ; main port", "Driver", "Serial1 ; main port"},
        {"Driver=", "Driver", kMissing},
        {"=Serial1", "Serial1", kMissing},
        {"Driver", "Driver", kMissing},
        {"; Driver=Serial1", "; Driver", kMissing},
        {"=;Driver=Serial1", ";Driver", kMissing},
    };
    for (const Case& c : cases) {
        Config config;
        Load(config, std::string("[S]\n") + c.line + "\n");
        EXPECT_EQ(config.GetString("S", c.key, kMissing), c.value) << c.line;
    }
}

// A key given without a value sets nothing (the getters answer as for a
// missing key, or with an earlier value), yet the file is known to have given
// it empty: the last line of the key decides, and a later Put clears it.
TEST_F(ConfigFile, KeysGivenWithoutAValue) {
    struct Case {
        const char* text;  // the lines after "[S]"
        bool withoutValue;
        const char* value;
    };
    const Case cases[] = {
        {"Device=\n", true, kMissing},
        {"Device=  \t\n", true, kMissing},
        {"Device\n", true, kMissing},
        {"=Device=\n", true, kMissing},
        {"Device=/dev/x\nDevice=\n", true, "/dev/x"},
        {"Device=\nDevice=/dev/x\n", false, "/dev/x"},
        {"Device=/dev/x\n", false, "/dev/x"},
        {"Other=\n", false, kMissing},
        {";Device=\n", false, kMissing},
        {"", false, kMissing},
    };
    for (const Case& c : cases) {
        Config config;
        // The trailing [T] section, which also gives Device empty, checks that the flag is kept
        // per section.
        Load(config, std::string("[S]\n") + c.text + "[T]\nDevice=\n");
        EXPECT_EQ(config.GivenWithoutValue("S", "Device"), c.withoutValue) << c.text;
        EXPECT_EQ(config.GetString("S", "Device", kMissing), c.value) << c.text;
        EXPECT_TRUE(config.GivenWithoutValue("T", "Device")) << c.text;
    }
    Config c;
    Load(c, "[S]\nDevice=\n");
    c.PutString("S", "Device", "/dev/y");
    EXPECT_FALSE(c.GivenWithoutValue("S", "Device"));
    EXPECT_FALSE(c.GivenWithoutValue("None", "Device"));
}

// Lines before the first section belong to none. A name keeps inner brackets and is trimmed, and
// text after its ']' is ignored. "[]" and a lone "[" start no section, so Stop and Open land in
// the section before them, and a repeated name adds to the same section.
TEST_F(ConfigFile, SectionSyntax) {
    Config c;
    Load(c,
         "Before=ignored\n"
         "  [ Serial1 ]  \n"
         "Baud=9600\n"
         "[Serial1] ; port\n"
         "Parity=N\n"
         "[]\n"
         "Stop=1\n"
         "[a[b]c]\n"
         "Inner=yes\n"
         "[\n"
         "Open=bracket\n");
    EXPECT_EQ(c.GetString("Serial1", "Baud", "-"), "9600");
    EXPECT_EQ(c.GetString("Serial1", "Parity", "-"), "N");
    EXPECT_EQ(c.GetString("Serial1", "Stop", "-"), "1");
    EXPECT_EQ(c.GetString("a[b]c", "Inner", "-"), "yes");
    EXPECT_EQ(c.GetString("a[b]c", "Open", "-"), "bracket");
    EXPECT_EQ(c.GetString("", "Before", "-"), "-");
}

TEST_F(ConfigFile, CommentsBlankLinesAndCrLfLineEnds) {
    Config c;
    // CRLF ends are stripped, blank and blank-only lines are skipped, and ';' lines are comments,
    // not keys named ";Node".
    Load(c, "; comment\r\n\r\n   \r\n[Communications]\r\n;Node=1\r\nNode=32\r\nDriver=Serial1\r\n");
    EXPECT_EQ(c.GetString("Communications", "Node", "-"), "32");
    EXPECT_EQ(c.GetString("Communications", "Driver", "-"), "Serial1");
    EXPECT_EQ(c.GetString("Communications", ";Node", "-"), "-");
}

TEST_F(ConfigFile, DuplicatesLastWinsAndRepeatedSectionsMerge) {
    Config c;
    Load(c, "[A]\nk=1\n[B]\nx=9\n[A]\nk=2\nm=3\n");
    EXPECT_EQ(c.GetString("A", "k", "-"), "2");
    EXPECT_EQ(c.GetString("A", "m", "-"), "3");
    EXPECT_EQ(c.GetString("B", "x", "-"), "9");
}

TEST_F(ConfigFile, SecondOpenMergesAndWins) {
    Config c;
    ASSERT_TRUE(c.Open(Write("one", "[Communications]\nNode=1\nDriver=Serial1\n")));
    // A second Open adds to what is already loaded: Node is overwritten, and Driver from the first
    // file stays.
    ASSERT_TRUE(c.Open(Write("two", "[Communications]\nNode=2\n")));
    EXPECT_EQ(c.GetString("Communications", "Node", "-"), "2");
    EXPECT_EQ(c.GetString("Communications", "Driver", "-"), "Serial1");
}

// Values of 600 and 100000 characters come back whole, and the 700-character line without '=' is
// skipped without swallowing the lines after it.
TEST_F(ConfigFile, LongLinesAreReadAndNothingAfterThemIsLost) {
    std::string long_value(600, 'v');
    std::string huge_value(100000, 'h');
    Config c;
    Load(c,
         "[S]\nbefore=1\nlong=" + long_value + "\n" + std::string(700, 'x') + "\nhuge=" + huge_value + "\nafter=2\n");
    EXPECT_EQ(c.GetString("S", "before", "-"), "1");
    EXPECT_EQ(c.GetString("S", "long", "-"), long_value);
    EXPECT_EQ(c.GetString("S", "huge", "-"), huge_value);
    EXPECT_EQ(c.GetString("S", "after", "-"), "2");
}

TEST_F(ConfigFile, LastLineWithoutLineEndIsRead) {
    Config c;
    Load(c, "[S]\nk=v");
    EXPECT_EQ(c.GetString("S", "k", "-"), "v");
}

TEST_F(ConfigFile, MissingFileFailsAndChangesNothingButTheName) {
    Config c;
    c.PutString("Keep", "k", "v");
    std::string missing = dir.file("missing.a");
    // Open fails but keeps the loaded entries; Write then creates the missing file, with each
    // section followed by a blank line.
    EXPECT_FALSE(c.Open(missing));
    EXPECT_EQ(c.GetString("Keep", "k", "-"), "v");
    // The name is taken anyway: Write goes there.
    ASSERT_TRUE(c.Write());
    EXPECT_EQ(ReadFile(missing), "[Keep]\r\nk=v\r\n\r\n");
}

// Returns the count copied, without the terminator: size 4 keeps three characters and a
// terminator, size 1 writes just the terminator, and size 0 writes nothing. A missing key copies
// the default.
TEST_F(ConfigFile, GetStringIntoABuffer) {
    Config c;
    c.PutString("S", "k", "Serial1");
    char buffer[8];
    EXPECT_EQ(c.GetString("S", "k", "def", buffer, sizeof buffer), 7u);
    EXPECT_STREQ(buffer, "Serial1");
    EXPECT_EQ(c.GetString("S", "k", "def", buffer, 4), 3u);
    EXPECT_STREQ(buffer, "Ser");
    EXPECT_EQ(c.GetString("S", "none", "def", buffer, sizeof buffer), 3u);
    EXPECT_STREQ(buffer, "def");
    EXPECT_EQ(c.GetString("S", "k", "def", buffer, 1), 0u);
    EXPECT_STREQ(buffer, "");
    char guard[2] = {'#', '#'};
    EXPECT_EQ(c.GetString("S", "k", "def", guard, 0), 0u);
    EXPECT_EQ(guard[0], '#');
}

// Leading blanks and a sign are read and reading stops at the first non-digit, but out-of-range
// text saturates at INT_MAX or INT_MIN; a missing key or section gives the default.
TEST_F(ConfigFile, GetIntReadsLikeAtoi) {
    struct Case {
        const char* text;
        int value;
    };
    const Case cases[] = {
        {"12abc", 12},
        {"abc", 0},
        {" -7", -7},
        {"+5", 5},
        {"0", 0},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"99999999999999999999", 2147483647},
        {"-99999999999999999999", -2147483647 - 1},
    };
    Config c;
    for (const Case& k : cases) {
        c.PutString("S", "n", k.text);
        EXPECT_EQ(c.GetInt("S", "n", 42), k.value) << k.text;
    }
    EXPECT_EQ(c.GetInt("S", "missing", 42), 42);
    EXPECT_EQ(c.GetInt("Nowhere", "n", -3), -3);
}

TEST_F(ConfigFile, GetBooleanLooksAtTheFirstCharacter) {
    struct Case {
        const char* text;
        bool value;
    };
    const Case cases[] = {
        {"si", true}, {"Yes", true}, {"1", true},      {"T", true}, {"v", true},   {"S", true},
        {"N", false}, {"0", false},  {"false", false}, {"", false}, {" Y", false},
    };
    Config c;
    for (const Case& k : cases) {
        c.PutString("S", "b", k.text);
        // The default passed is the opposite of the expected result, so a fallback to it would
        // fail the case. Only the first character counts, so " Y" is false.
        EXPECT_EQ(c.GetBoolean("S", "b", !k.value), k.value) << k.text;
    }
    EXPECT_TRUE(c.GetBoolean("S", "missing", true));
    EXPECT_FALSE(c.GetBoolean("S", "missing", false));
}

// Sections and keys are sorted by byte value, so uppercase names come before lowercase and "485"
// comes before "BaudRate". Names are case-sensitive, which gives separate Serial1 and serial1
// sections. Booleans are written as Y or N.
TEST_F(ConfigFile, WriteSortsByByteValueAndEndsLinesWithCrLf) {
    Config c;
    std::string path = dir.file("host.a");
    EXPECT_FALSE(c.Open(path));
    c.PutBoolean("Serial1", "485", true);
    c.PutInt("Serial1", "BaudRate", 115200);
    c.PutString("serial1", "x", "y");
    c.PutInt("Communications", "Node", -32);
    c.PutBoolean("Communications", "Verbose", false);
    ASSERT_TRUE(c.Write());
    EXPECT_EQ(ReadFile(path),
              "[Communications]\r\nNode=-32\r\nVerbose=N\r\n\r\n"
              "[Serial1]\r\n485=Y\r\nBaudRate=115200\r\n\r\n"
              "[serial1]\r\nx=y\r\n\r\n");

    // And it reads back the same.
    Config again;
    ASSERT_TRUE(again.Open(path));
    EXPECT_TRUE(again.GetBoolean("Serial1", "485", false));
    EXPECT_EQ(again.GetInt("Serial1", "BaudRate", 0), 115200);
    EXPECT_EQ(again.GetInt("Communications", "Node", 0), -32);
}

// After Write and a fresh Open, a key put with an empty value reads as missing, while its
// neighbour survives.
TEST_F(ConfigFile, EmptyValueDoesNotSurviveARewrite) {
    Config c;
    std::string path = dir.file("host.a");
    c.Open(path);
    c.PutString("S", "empty", "");
    c.PutString("S", "k", "v");
    ASSERT_TRUE(c.Write());
    Config again;
    ASSERT_TRUE(again.Open(path));
    EXPECT_EQ(again.GetString("S", "empty", "missing"), "missing");
    EXPECT_EQ(again.GetString("S", "k", "-"), "v");
}

TEST_F(ConfigFile, WriteReportsAFileThatCannotBeCreated) {
    Config c;
    // The directory does not exist, so the file cannot be created and Write must report false.
    c.Open(dir.file("no-such-dir/host.a"));
    c.PutString("S", "k", "v");
    EXPECT_FALSE(c.Write());
}

// A file-size limit (RLIMIT_FSIZE) has no Windows counterpart.
#ifndef _WIN32
TEST_F(ConfigFile, WriteReportsAFailedWrite) {
    // A file size limit makes the write itself fail after the file was
    // created: that must not pass for a good settings file.
    Config c;
    c.Open(dir.file("host.a"));
    for (int i = 0; i < 100; ++i) c.PutString("Section", "Key" + std::to_string(i), "Value");
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ is ignored, so going over the limit makes the write call fail instead of ending the
    // process.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // 16 bytes is far less than what a hundred keys produce.
    small.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool written = c.Write();
    // The limit and handler are restored at once, so later tests can write files again.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(written);
}
#endif
