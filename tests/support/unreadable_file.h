// A test double for a file this process may write but not read: while an
// UnreadableFile lives, every open of that file for reading (alone or with
// writing) through the descriptor calls fails with EACCES, as the system
// refuses it to an ordinary user when the file's mode lacks the read bit;
// root, whom the tests run as, would read it regardless. Opens for writing
// only, and of any other file, go through. The file is told by identity, so
// every spelling of it and every link to it counts.
//
// Thread-safety: process-wide, like the seam itself (platform/crt_io.h); one
// at a time, tests only.
#pragma once

#include <cerrno>
#include <string>
#include <utility>

#include "platform/crt_io.h"
#include "platform/file_identity.h"

namespace testsupport {

class UnreadableFile {
public:
    explicit UnreadableFile(std::string path) {
        Path() = std::move(path);
        previous_ = crt::SetOpenCheckForTesting(Check);
    }
    ~UnreadableFile() { crt::SetOpenCheckForTesting(previous_); }
    UnreadableFile(const UnreadableFile&) = delete;
    UnreadableFile& operator=(const UnreadableFile&) = delete;

private:
    static std::string& Path() {
        static std::string path;
        return path;
    }
    static int Check(const char* path, int flags) {
        if ((flags & (crt::WRONLY | crt::RDWR)) == crt::WRONLY) return 0;
        return platform::SameFile(path, Path().c_str()) ? EACCES : 0;
    }

    crt::OpenCheck previous_ = nullptr;
};

}  // namespace testsupport
