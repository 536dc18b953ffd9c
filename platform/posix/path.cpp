/*
 * On POSIX only '/' separates components: "a/b/c" gives 4, and "c" gives 0.
 */
#include "platform/path.h"

namespace platform {

std::string_view::size_type FileNameStart(std::string_view path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

}  // namespace platform
