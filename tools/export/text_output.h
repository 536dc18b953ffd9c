// Buffered output file in text mode, as the export tool writes its CSV and XML
// files: created or truncated, every LF written goes out as CR LF, and the
// bytes reach the file in large writes. A failed write is remembered, so the
// caller can tell a complete file from a truncated one.
// Thread-safety: one object is used by one thread at a time.
#pragma once

#include <string>
#include <string_view>

namespace Export {

class TextOutput {
public:
    TextOutput() = default;
    TextOutput(const TextOutput&) = delete;
    TextOutput& operator=(const TextOutput&) = delete;
    // Writes out what is still buffered and closes, ignoring errors: a run
    // that stops early leaves in the file what reached the object.
    ~TextOutput();

    // Creates the file or truncates it, for writing; false when it can't.
    bool Create(const std::string& path);
    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }

    // Appends `text` in text mode (LF -> CR LF).
    void Write(std::string_view text);
    // Writes out the buffer; false once any write has failed.
    bool Flush();
    // Flush, then close; false when any write or the close failed.
    bool Close();
    // True once a write has failed.
    bool Failed() const { return failed_; }

private:
    static constexpr size_t kFlushAt = 256 * 1024;

    int fd_ = -1;
    bool failed_ = false;
    std::string path_;
    std::string buffer_;
};

}  // namespace Export
