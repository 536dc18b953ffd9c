// Names compared with ASCII letters in either case, as the system compares
// the names of its data files and its drivers ("PLU.F" is "plu.f", "SERIAL2"
// is "Serial2"). Bytes outside A-Z and a-z compare as they are, so code page
// 850 letters are never folded.
//
// Thread-safety: pure functions.
#pragma once

#include <string_view>

namespace AsciiCase {

inline char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `a` and `b` are the same text but for the case of ASCII letters.
inline bool Equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

// Whether `text` begins with `prefix` but for the case of ASCII letters.
inline bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && Equal(text.substr(0, prefix.size()), prefix);
}

}  // namespace AsciiCase
