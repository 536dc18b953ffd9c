#include "platform/file_commit.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "platform/crt_io.h"
#include "platform/file_identity.h"
#include "platform/path.h"
#include "platform/signals.h"

// Windows has no symbolic links worth following here, no owners or groups
// to keep and only the read-only attribute for permission bits: a target is
// the path as given, and a replaced file keeps being writable. Paths stay
// the bytes given, read in the ANSI code page by the C runtime.
namespace platform {

namespace {

int RealSync(int fd) { return ::_commit(fd); }

int RealRename(const char* from, const char* to) {
    // Write-through: the call returns once the new directory entry is on the
    // device, as the directory flush does on POSIX.
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
    errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
    return -1;
}

int RealLink(const char* from, const char* to) {
    if (CreateHardLinkA(to, from, nullptr)) return 0;
    const DWORD error = GetLastError();
    errno = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? EEXIST
            : error == ERROR_ACCESS_DENIED                              ? EACCES
                                                                        : EPERM;
    return -1;
}

// Directory part of a path, with its separator ("" for a bare name).
std::string DirectoryPrefix(const std::string& path) { return path.substr(0, FileNameStart(path)); }

std::string NameOf(const std::string& path) { return path.substr(FileNameStart(path)); }

std::string DirectoryOf(const std::string& path) {
    const std::string prefix = DirectoryPrefix(path);
    return prefix.empty() ? "." : prefix;
}

bool SameName(const std::string& a, const std::string& b) {
    // File names on Windows compare without regard to case.
    return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()), b.data(),
                          static_cast<int>(b.size())) == CSTR_EQUAL;
}

}  // namespace

bool IsReplaceable(const char* path) {
    struct _stat64 info {};
    if (::_stat64(path, &info) != 0) return errno == ENOENT;
    return (info.st_mode & _S_IFMT) == _S_IFREG;
}

bool SameTarget(const char* a, const char* b) {
    const std::string first(a);
    const std::string second(b);
    return SameName(NameOf(first), NameOf(second)) && SameFile(DirectoryOf(first).c_str(), DirectoryOf(second).c_str());
}

bool FileReplacement::Create(const char* target) {
    Abandon();
    destination_ = target;
    struct _stat64 info {};
    existed_ = ::_stat64(destination_.c_str(), &info) == 0;
    if (existed_) {
        // What may not be rewritten in place may not be replaced either.
        if ((info.st_mode & _S_IFMT) != _S_IFREG) {
            errno = (info.st_mode & _S_IFMT) == _S_IFDIR ? EISDIR : EINVAL;
            return false;
        }
        if (::_access(destination_.c_str(), 2) != 0) return false;
    } else if (errno != ENOENT) {
        return false;
    }

    // Hidden by its leading dot as on POSIX, beside the destination.
    const std::string base = DirectoryPrefix(destination_) + "." + NameOf(destination_) + ".";
    std::random_device seed;
    std::mt19937 random(seed());
    InterruptionsHeld held;
    for (int attempt = 0; attempt < 32 && fd_ < 0; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
        const std::string candidate = base + suffix;
        // Through the descriptor calls, whose open shares delete access: the
        // interruption cleanup removes the file while it is still open.
        const int fd = crt::open(candidate.c_str(), crt::RDWR | crt::CREAT | crt::EXCL | crt::BINARY, 0600);
        if (fd >= 0) {
            fd_ = fd;
            temporary_ = candidate;
        } else if (errno != EEXIST) {
            return false;  // not a name clash: the directory refuses new files
        }
    }
    if (fd_ < 0) return false;
    cleanupSlot_ = RegisterFile(temporary_.c_str());
    return true;
}

// Windows keeps no owner or permission bits worth carrying over.
bool FileReplacement::TakeTargetsAttributes() { return true; }

// The renames are written through (RealRename): nothing is left to flush.
void FileReplacement::SyncDirectory() const {}

// Windows has no call that starts the write-back of a file without waiting
// for it; its cache manager writes behind on its own, and Commit flushes.
void FileReplacement::Written(size_t) {}

FileCommitCalls DefaultFileCommitCalls() { return {RealSync, RealRename, RealLink}; }

}  // namespace platform
