// A process locale whose decimal separator is a comma, for tests showing that
// number texts do not follow the process locale. An installed locale is used
// when there is one; otherwise de_DE.UTF-8 is built with localedef (its
// sources come with Debian's `locales` package, which scripts/setup installs)
// into a directory of the test's own, and LOCPATH points there while the
// object lives.
//
// Thread-safety: changes process-wide state (the C locale, LOCPATH); for one
// test thread at a time.
#pragma once

#ifndef _WIN32
#include <langinfo.h>
#endif
#include <locale.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "support/shell_quote.h"

namespace testsupport {

#ifdef _WIN32
// Windows has its locales built in: the first of a few names with a comma.
class CommaDecimalLocale {
public:
    explicit CommaDecimalLocale(const std::filesystem::path&) : previous_(std::setlocale(LC_ALL, nullptr)) {
        for (const char* candidate : {"de-DE", "es-ES", "German_Germany.1252", "Spanish_Spain.1252"}) {
            if (std::setlocale(LC_ALL, candidate) != nullptr && std::strcmp(localeconv()->decimal_point, ",") == 0) {
                name_ = candidate;
                break;
            }
        }
        Leave();
    }
    ~CommaDecimalLocale() { Leave(); }
    CommaDecimalLocale(const CommaDecimalLocale&) = delete;
    CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

    const std::string& name() const { return name_; }
    bool Enter() { return !name_.empty() && std::setlocale(LC_ALL, name_.c_str()) != nullptr; }
    void Leave() { std::setlocale(LC_ALL, previous_.c_str()); }

private:
    std::string previous_;
    std::string name_;
};
#else
class CommaDecimalLocale {
public:
    // `scratch`: an existing directory of the test's own, for a built locale.
    explicit CommaDecimalLocale(const std::filesystem::path& scratch) : previous_(std::setlocale(LC_ALL, nullptr)) {
        if (const char* locpath = std::getenv("LOCPATH")) previousLocpath_ = locpath;
        for (const char* candidate :
             {"de_DE.UTF-8", "es_ES.UTF-8", "fr_FR.UTF-8", "de_DE.utf8", "es_ES.utf8", "fr_FR.utf8"}) {
            if (HasDecimalComma(candidate)) {
                name_ = candidate;
                return;
            }
        }
        const std::filesystem::path locales = scratch / "locales";
        std::error_code ignored;
        std::filesystem::create_directories(locales, ignored);
        const std::string command =
            "localedef -i de_DE -f UTF-8 " + ShellQuote((locales / "de_DE.UTF-8").string()) + " >/dev/null 2>&1";
        // localedef's status also counts warnings: whether the locale loads decides.
        if (std::system(command.c_str()) == -1) return;
        setenv("LOCPATH", locales.c_str(), 1);
        if (HasDecimalComma("de_DE.UTF-8"))
            name_ = "de_DE.UTF-8";
        else
            RestoreLocpath();
    }
    ~CommaDecimalLocale() {
        Leave();
        RestoreLocpath();
    }
    CommaDecimalLocale(const CommaDecimalLocale&) = delete;
    CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

    // Name of the locale; empty when none could be had.
    const std::string& name() const { return name_; }
    // Puts the locale in force for the whole process; false when there is none.
    bool Enter() { return !name_.empty() && SetLocale(name_); }
    // Puts back the process locale that was in force when the object was made.
    void Leave() { SetLocale(previous_); }

private:
    // With LOCPATH set, glibc's setlocale and newlocale keep a copy of the
    // path list that they never free: glibc's leak, not the code under
    // test's, so the leak checker does not track what they allocate.
#if defined(__SANITIZE_ADDRESS__)
    using GlibcLeak = __lsan::ScopedDisabler;
#else
    struct GlibcLeak {};
#endif

    static bool SetLocale(const std::string& name) {
        [[maybe_unused]] GlibcLeak notTracked;
        return std::setlocale(LC_ALL, name.c_str()) != nullptr;
    }
    static bool HasDecimalComma(const char* name) {
        [[maybe_unused]] GlibcLeak notTracked;
        locale_t locale = newlocale(LC_ALL_MASK, name, locale_t{});
        if (locale == locale_t{}) return false;
        const bool comma = std::strcmp(nl_langinfo_l(RADIXCHAR, locale), ",") == 0;
        freelocale(locale);
        return comma;
    }
    void RestoreLocpath() {
        if (previousLocpath_)
            setenv("LOCPATH", previousLocpath_->c_str(), 1);
        else
            unsetenv("LOCPATH");
    }

    std::string previous_;
    std::optional<std::string> previousLocpath_;
    std::string name_;
};
#endif

}  // namespace testsupport
