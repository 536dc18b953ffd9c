#include "platform/file_commit.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace platform {

bool CommitFile(int fd) {
    int result;
    do {
        result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool ReplaceFile(const char* from, const char* to) {
    if (std::rename(from, to) != 0) return false;
    // Make the new directory entry durable too; failing that is not fatal,
    // the rename itself has taken place.
    const std::string target(to);
    const std::string::size_type slash = target.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        CommitFile(fd);
        ::close(fd);
    }
    return true;
}

bool RemoveFile(const char* path) { return ::unlink(path) == 0 || errno == ENOENT; }

}  // namespace platform
