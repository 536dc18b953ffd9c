/*
 * Finds where the file name starts in a Windows path.
 */
#include "platform/path.h"

namespace platform {

std::string_view::size_type FileNameStart(std::string_view path) {
    const auto separator = path.find_last_of("/\\:");
    // The name begins after the last slash, backslash or colon: "C:a.txt" gives 2, and a path
    // without any gives 0.
    return separator == std::string_view::npos ? 0 : separator + 1;
}

}  // namespace platform
