// Splitting a path given as bytes, without converting it: on Windows
// std::filesystem reads narrow names in one code page and writes them back
// in UTF-8, which would change any name with an accented letter.
// Thread-safety: pure function, safe from any thread.
#pragma once

#include <string_view>

namespace platform {

// Position where the last component of `path` starts: just after the last
// directory separator ('/', and on Windows also '\' and a drive's ':'), or 0.
std::string_view::size_type FileNameStart(std::string_view path);

}  // namespace platform
