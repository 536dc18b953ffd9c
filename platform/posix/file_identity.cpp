/*
 * Both checks go through stat(), so symbolic links are followed, and a path that cannot be stat'ed
 * answers false.
 */
#include "platform/file_identity.h"

#include <sys/stat.h>

namespace platform {

bool SameFile(const char* a, const char* b) {
    struct stat sa {};
    struct stat sb {};
    if (::stat(a, &sa) != 0 || ::stat(b, &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool IsCharacterDevice(const char* path) {
    struct stat info {};
    return ::stat(path, &info) == 0 && S_ISCHR(info.st_mode);
}

}  // namespace platform
