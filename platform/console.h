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
#include <string_view>

namespace platform {

bool ConsoleIsUtf8();
// Writes CP850 text; returns false when the stream reports an error.
bool ConsoleWrite(std::FILE* stream, std::string_view cp850);
// printf-style formatting of CP850 text, then ConsoleWrite.
bool ConsolePrintf(std::FILE* stream, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

}  // namespace platform
