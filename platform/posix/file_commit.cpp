#include "platform/file_commit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/file_identity.h"
#include "platform/path.h"
#include "platform/signals.h"

namespace platform {

namespace {

int RealSync(int fd) {
    int result;
    do {
        result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    return result;
}

int RealRename(const char* from, const char* to) { return std::rename(from, to); }

// Beyond this many links in a row the path is taken as it stands (and the
// file system reports the loop).
constexpr int kMaxLinks = 40;

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Directory part of a path ("." for a bare name).
std::string DirectoryOf(const std::string& path) {
    const std::string::size_type name = FileNameStart(path);
    if (name == 0) return ".";
    if (name == 1) return "/";
    return path.substr(0, name - 1);
}

std::string NameOf(const std::string& path) { return path.substr(FileNameStart(path)); }

struct Resolved {
    std::string path;  // the file the links end in, existing or not
    bool descriptor;   // reached through /proc or /dev/fd: a descriptor of this process
};

// Follows the symbolic links of `path` to the file they end in. A link into
// /proc stands for an open descriptor (its text need not be a path at all),
// so the walk stops there.
Resolved Resolve(const char* path) {
    Resolved resolved{path, false};
    for (int links = 0; links < kMaxLinks; ++links) {
        if (StartsWith(resolved.path, "/proc/") || StartsWith(resolved.path, "/dev/fd/")) {
            resolved.descriptor = true;
            break;
        }
        struct stat info {};
        if (::lstat(resolved.path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
        char text[PATH_MAX];
        const ssize_t length = ::readlink(resolved.path.c_str(), text, sizeof text - 1);
        if (length <= 0) break;
        const std::string link(text, static_cast<size_t>(length));
        if (link[0] == '/') {
            resolved.path = link;
        } else {
            const std::string directory = DirectoryOf(resolved.path);
            resolved.path = resolved.path.find('/') == std::string::npos ? link : directory + "/" + link;
        }
    }
    return resolved;
}

// The permission bits a newly created file gets: 0666 less the umask. Read
// from the process status where the system offers it, since setting the mask
// to read it would race with other threads creating files.
unsigned NewFileMode() {
    unsigned mask = 0;
    bool known = false;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (!known && std::fgets(line, sizeof line, status) != nullptr)
            known = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
    }
    if (!known) {
        mask = ::umask(022);
        ::umask(static_cast<mode_t>(mask));
    }
    return 0666u & ~mask;
}

int RealLink(const char* from, const char* to) { return ::link(from, to); }

}  // namespace

bool IsReplaceable(const char* path) {
    const Resolved resolved = Resolve(path);
    if (resolved.descriptor) return false;
    struct stat info {};
    if (::stat(resolved.path.c_str(), &info) != 0) return errno == ENOENT;
    return S_ISREG(info.st_mode);
}

bool SameTarget(const char* a, const char* b) {
    const std::string first = Resolve(a).path;
    const std::string second = Resolve(b).path;
    return NameOf(first) == NameOf(second) && SameFile(DirectoryOf(first).c_str(), DirectoryOf(second).c_str());
}

bool FileReplacement::Create(const char* target) {
    Abandon();
    const Resolved resolved = Resolve(target);
    if (resolved.descriptor) {
        errno = EINVAL;
        return false;
    }
    destination_ = resolved.path;
    struct stat info {};
    existed_ = ::stat(destination_.c_str(), &info) == 0;
    if (existed_) {
        // What may not be rewritten in place may not be replaced either.
        if (!S_ISREG(info.st_mode)) {
            errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
            return false;
        }
        if (::faccessat(AT_FDCWD, destination_.c_str(), W_OK, AT_EACCESS) != 0) return false;
        mode_ = info.st_mode & 07777;
        owner_ = info.st_uid;
        group_ = info.st_gid;
    } else if (errno != ENOENT) {
        return false;
    }

    // Hidden, beside the destination, with as much of its name as fits: the
    // temporary name is 8 characters longer than the part of the name kept.
    const std::string directory = DirectoryOf(destination_);
    long nameMax = ::pathconf(directory.c_str(), _PC_NAME_MAX);
    if (nameMax <= 0) nameMax = NAME_MAX;
    std::string name = NameOf(destination_);
    const size_t keep = nameMax > 9 ? static_cast<size_t>(nameMax - 8) : 1;
    if (name.size() > keep) name.resize(keep);
    std::string temporary = directory + "/." + name + ".XXXXXX";

    InterruptionsHeld held;
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);  // mode 0600, created exclusively
    if (fd < 0) return false;
    fd_ = fd;
    unflushed_ = 0;
    temporary_ = temporary;
    cleanupSlot_ = RegisterFile(temporary_.c_str());
    return true;
}

void FileReplacement::Written(size_t bytes) {
    unflushed_ += bytes;
    if (fd_ < 0 || unflushed_ < kStartFlushEvery) return;
    // Only a hint: a failure shows again, if it matters, at Commit's fsync.
    (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
    unflushed_ = 0;
}

bool FileReplacement::TakeTargetsAttributes() {
    if (existed_ && ::fchown(fd_, owner_, group_) != 0) {
        // Another owner is the privileged user's to give; the group may still
        // be ours to keep.
        (void)::fchown(fd_, static_cast<uid_t>(-1), group_);
    }
    // After the owner: a change of owner clears the set-id bits.
    const unsigned mode = existed_ ? mode_ : NewFileMode();
    return ::fchmod(fd_, static_cast<mode_t>(mode)) == 0;
}

void FileReplacement::SyncDirectory() const {
    const int fd = ::open(DirectoryOf(destination_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    // Failing here is not fatal: the rename itself has taken place.
    Calls().sync(fd);
    ::close(fd);
}

FileCommitCalls DefaultFileCommitCalls() { return {RealSync, RealRename, RealLink}; }

}  // namespace platform
