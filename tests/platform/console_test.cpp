/*
 * Tests that console output turns CP850 text into UTF-8 only when the locale names a UTF-8
 * codeset. The codeset is read from LC_ALL, then LC_CTYPE, then LANG, with an empty value treated
 * as unset. On Windows the bytes always pass through unchanged. LocaleEnv wraps each case so the
 * variables it sets are restored afterwards, and output goes to temporary files so the written
 * bytes can be read back and compared.
 */
#include "platform/console.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "support/env.h"

namespace {

// Sets the three locale variables for one test and restores them afterwards.
class LocaleEnv {
public:
    // Save must run before any Set, or the destructor would restore the test's own values.
    LocaleEnv(const char* lc_all, const char* lc_ctype, const char* lang) {
        Save();
        Set("LC_ALL", lc_all);
        Set("LC_CTYPE", lc_ctype);
        Set("LANG", lang);
    }
    ~LocaleEnv() {
        for (int i = 0; i < 3; ++i) Set(kNames[i], had_[i] ? saved_[i].c_str() : nullptr);
    }

private:
    static constexpr const char* kNames[3] = {"LC_ALL", "LC_CTYPE", "LANG"};
    void Save() {
        for (int i = 0; i < 3; ++i) {
            const char* v = std::getenv(kNames[i]);
            had_[i] = v != nullptr;
            saved_[i] = v ? v : "";
        }
    }
    static void Set(const char* name, const char* value) { testsupport::SetEnv(name, value); }
    // had_ tells an absent variable from an empty one, so the destructor can pass nullptr for the
    // first and the saved text for the second.
    bool had_[3];
    std::string saved_[3];
};

// On Windows the console takes the CP850 bytes as they are, whatever the
// locale variables say.
#ifdef _WIN32
constexpr bool kLocaleDecides = false;
#else
constexpr bool kLocaleDecides = true;
#endif

// The bytes are read back one at a time with fgetc, so high bytes and any NUL come back exactly as
// ConsoleWrite stored them.
std::string WrittenThrough(const std::string& cp850) {
    std::FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    EXPECT_TRUE(platform::ConsoleWrite(f, cp850));
    std::rewind(f);
    std::string out;
    int c;
    while ((c = std::fgetc(f)) != EOF) out += static_cast<char>(c);
    std::fclose(f);
    return out;
}

}  // namespace

TEST(Console, CodesetIsTakenFromTheFirstLocaleVariableSet) {
    struct Case {
        const char *all, *ctype, *lang;
        bool utf8;
    };
    // Lower-case "utf8" and a trailing "@euro" modifier still count as UTF-8; "C" in LC_ALL
    // overrides UTF-8 values further down the list.
    const Case cases[] = {
        {"es_AR.UTF-8", nullptr, nullptr, true},
        {nullptr, "es_AR.utf8", nullptr, true},
        {nullptr, nullptr, "de_DE.UTF-8@euro", true},
        {"C", "es_AR.UTF-8", "es_AR.UTF-8", false},      // LC_ALL wins
        {"", "es_AR.ISO-8859-1", "es_AR.UTF-8", false},  // empty is unset
        {nullptr, nullptr, "POSIX", false},
        {nullptr, nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        LocaleEnv env(c.all, c.ctype, c.lang);
        EXPECT_EQ(platform::ConsoleIsUtf8(), kLocaleDecides && c.utf8)
            << (c.all ? c.all : "-") << " " << (c.ctype ? c.ctype : "-") << " " << (c.lang ? c.lang : "-");
    }
}

TEST(Console, Cp850TextBecomesUtf8OnAUtf8Console) {
    LocaleEnv env("es_AR.UTF-8", nullptr, nullptr);
    // 0xA0 is a acute in CP850, which becomes C3 A1 in UTF-8.
    EXPECT_EQ(WrittenThrough("Par\xA0metro inv\xA0lido\n"),
              kLocaleDecides ? "Par\xC3\xA1metro inv\xC3\xA1lido\n" : "Par\xA0metro inv\xA0lido\n");
}

TEST(Console, Cp850TextIsWrittenUnchangedOtherwise) {
    LocaleEnv env("C", nullptr, nullptr);
    EXPECT_EQ(WrittenThrough("Par\xA0metro\n"), "Par\xA0metro\n");
}

TEST(Console, PrintfFormatsBeforeConverting) {
    LocaleEnv env(nullptr, nullptr, "es_ES.UTF-8");
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    // The "%%" and the CP850 argument pass through formatting first; only then is the whole result
    // converted.
    EXPECT_TRUE(platform::ConsolePrintf(f, "%s %d%%\n",
                                        "Art\xA1"
                                        "culos",
                                        42));
    std::rewind(f);
    char buffer[64] = {};
    ASSERT_NE(std::fgets(buffer, sizeof buffer, f), nullptr);
    EXPECT_STREQ(buffer, kLocaleDecides ? "Art\xC3\xAD"
                                          "culos 42%\n"
                                        : "Art\xA1"
                                          "culos 42%\n");
    std::fclose(f);
}

TEST(Console, WriteReportsAStreamError) {
    LocaleEnv env("C", nullptr, nullptr);
    // Every write to /dev/full fails with no space left, so ConsoleWrite must report the failure.
    std::FILE* f = std::fopen("/dev/full", "w");
    if (f == nullptr) GTEST_SKIP() << "no /dev/full";
    EXPECT_FALSE(platform::ConsoleWrite(f, "text that cannot be stored\n"));
    std::fclose(f);
}
