/*
 * Writes CP850 text to a stdio stream, converted to UTF-8 when ConsoleIsUtf8 says so, and flushes
 * after every write; ConsolePrintf measures, formats and hands the result to ConsoleWrite.
 */
#include "platform/console.h"

#include <cstdarg>
#include <string>
#include <vector>

#include "platform/codepage.h"

namespace platform {

bool ConsoleWrite(std::FILE* stream, std::string_view cp850) {
    // Nothing to write, but an earlier error on the stream is still reported.
    if (cp850.empty()) return std::ferror(stream) == 0;
    std::string utf8;
    std::string_view out = cp850;
    if (ConsoleIsUtf8()) {
        utf8 = OemToUtf8(cp850);
        out = utf8;
    }
    size_t written = std::fwrite(out.data(), 1, out.size(), stream);
    std::fflush(stream);
    return written == out.size() && std::ferror(stream) == 0;
}

bool ConsolePrintf(std::FILE* stream, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring pass consumes args, so the formatting pass needs its own copy.
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length < 0) {
        va_end(again);
        return false;
    }
    // One more byte for the terminating NUL that vsnprintf writes; the view passed on leaves it
    // out.
    std::vector<char> text(static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    return ConsoleWrite(stream, std::string_view(text.data(), static_cast<size_t>(length)));
}

}  // namespace platform
