#include "platform/file_commit.h"

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
// windows.h maps ReplaceFile to its own ReplaceFileA.
#undef ReplaceFile

#include <io.h>

namespace platform {

bool CommitFile(int fd) { return _commit(fd) == 0; }

bool ReplaceFile(const char* from, const char* to) {
    // Write-through: the call returns once the new directory entry is on the
    // device, as the directory flush does on POSIX.
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool RemoveFile(const char* path) {
    if (DeleteFileA(path)) return true;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

}  // namespace platform
