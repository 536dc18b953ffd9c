// Buffered output file, as the export tool writes its CSV and XML files: in
// text mode, every LF written goes out as CR LF; otherwise (the XML files,
// whose writer puts the CR LF line ends itself) the bytes go out as they
// are. They reach the file in large writes. A failed write is remembered, so
// the caller can tell a complete file from a truncated one.
//
// A regular file (or a name with no file yet) is written under a temporary
// name beside it; after Finish has written every byte given to Write, the
// caller puts it in place (Pending, platform::CommitTogether, so that the
// export's two files take their places together). Until then an existing
// file stays as it was, and an output that is never put in place leaves
// nothing behind. A pipe, a device or a descriptor of the process
// (/dev/stdout) is written directly.
// Thread-safety: one object is used by one thread at a time.
#pragma once

#include <string>
#include <string_view>

#include "platform/file_commit.h"

namespace Export {

class TextOutput {
public:
    TextOutput() = default;
    TextOutput(const TextOutput&) = delete;
    TextOutput& operator=(const TextOutput&) = delete;
    // A file written directly keeps what reached the object (as a process
    // that stops early leaves it); a file not yet in place is dropped.
    ~TextOutput();

    // Opens the output for writing, in text mode or not; false when it can't
    // be created.
    bool Create(const std::string& path, bool textMode);
    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }

    // Appends `text`, in text mode LF -> CR LF.
    void Write(std::string_view text);
    // Writes out the buffer; false once any write has failed.
    bool Flush();
    // Flush, then close a file written directly; a file written under a
    // temporary name is left Pending, whole, to be put in place. False when
    // any write or the close failed (a file not in place is then dropped and
    // stays as it was).
    bool Finish();
    // After a successful Finish, the replacement that puts a file written
    // under a temporary name in place; null for a file written directly.
    platform::FileReplacement* Pending() { return fd_ < 0 && replacement_.IsOpen() ? &replacement_ : nullptr; }
    // True once a write has failed.
    bool Failed() const { return failed_; }

private:
    static constexpr size_t kFlushAt = 1024 * 1024;

    int fd_ = -1;
    bool textMode_ = true;
    bool failed_ = false;
    std::string path_;
    std::string buffer_;
    platform::FileReplacement replacement_;  // open for a regular file
};

}  // namespace Export
