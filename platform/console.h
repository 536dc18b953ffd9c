// Console output of the tools' CP850 texts (their messages on standard output
// and standard error). On POSIX the text is converted to UTF-8 when the
// locale's codeset (LC_ALL, LC_CTYPE, LANG: the first one set and not empty)
// is UTF-8, whatever the stream is connected to (a terminal, a pipe or a
// file), and written unchanged otherwise. On Windows the console's OEM code
// page is CP850's own, so the bytes always go out unchanged. The tools' data
// files never go through here: they keep CP850 bytes. Console lines end with
// LF (which the Windows C runtime's text-mode streams write as CR LF).
//
// Thread-safety: each call is one fwrite plus fflush on the stream, which
// stdio locks; the locale variables are read on every call.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// A console message made of the tool's own texts (code page 850) and of
// pieces shown exactly as they came: names the user typed on the command
// line, names read as UTF-8 from XML, English texts built around them. Only
// the code page 850 pieces are converted for a UTF-8 console, so "a\xC3\xB1o.csv"
// typed in a UTF-8 terminal comes back as it was typed.
class ConsoleText {
public:
    ConsoleText() = default;
    ConsoleText(std::string cp850) : bytes_(std::move(cp850)) {}
    ConsoleText(const char* cp850) : bytes_(cp850) {}
    // A piece shown as it came.
    static ConsoleText AsTyped(std::string_view bytes);

    ConsoleText& operator+=(const ConsoleText& more);
    friend ConsoleText operator+(ConsoleText left, const ConsoleText& right) { return left += right; }

    // Every piece as it is, which is what a console that is not UTF-8 shows.
    const std::string& Bytes() const { return bytes_; }
    bool empty() const { return bytes_.empty(); }
    // The code page 850 pieces in UTF-8, the others as they are.
    std::string ToUtf8() const;

    friend bool operator==(const ConsoleText& text, std::string_view bytes) { return text.bytes_ == bytes; }

private:
    std::string bytes_;
    std::vector<std::pair<size_t, size_t>> asTyped_;  // [begin, end) of the pieces shown as they came
};

bool ConsoleIsUtf8();
// Writes CP850 text; returns false when the stream reports an error.
bool ConsoleWrite(std::FILE* stream, std::string_view cp850);
// Writes a message of CP850 texts and pieces shown as they came.
bool ConsoleWriteText(std::FILE* stream, const ConsoleText& text);
// printf-style formatting of CP850 text, then ConsoleWrite.
bool ConsolePrintf(std::FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace platform
