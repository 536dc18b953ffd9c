/*
 * Collects output in buffer_ and writes it to fd_, a descriptor from FileReplacement for a
 * replaceable path or from crt::open otherwise. Write converts LF in text mode and flushes once
 * kFlushAt bytes gather. Finish flushes, then closes a direct descriptor or leaves the replacement
 * pending. failed_ stays set once any write falls short, and Flush and Finish report it.
 */
#include "tools/export/text_output.h"

#include "interchange/import_export.h"
#include "platform/crt_io.h"

namespace Export {

TextOutput::~TextOutput() {
    // Abandon drops a temporary file still held; clearing fd_ keeps Finish from writing to or
    // closing its descriptor.
    if (replacement_.IsOpen()) {
        replacement_.Abandon();
        fd_ = -1;
    }
    Finish();
}

bool TextOutput::Create(const std::string& path, bool textMode) {
    // A previous output is finished first, so its buffer is written before the path and mode
    // change.
    Finish();
    replacement_.Abandon();
    path_ = path;
    textMode_ = textMode;
    failed_ = false;
    buffer_.clear();
    if (platform::IsReplaceable(path.c_str())) {
        fd_ = replacement_.Create(path.c_str()) ? replacement_.Descriptor() : -1;
    } else {
        fd_ = crt::open(path.c_str(), crt::WRONLY | crt::CREAT | crt::TRUNC | crt::BINARY, 0666);
    }
    if (fd_ < 0) return false;
    buffer_.reserve(kFlushAt + 4096);
    return true;
}

void TextOutput::Write(std::string_view text) {
    if (textMode_) {
        ImportExport::AppendTextMode(buffer_, text);
    } else {
        buffer_.append(text);
    }
    if (buffer_.size() >= kFlushAt) Flush();
}

bool TextOutput::Flush() {
    if (fd_ < 0 || buffer_.empty()) return !failed_;
    if (!failed_) {
        const long written = crt::write(fd_, buffer_.data(), static_cast<unsigned>(buffer_.size()));
        if (written != static_cast<long>(buffer_.size())) failed_ = true;
        if (replacement_.IsOpen()) replacement_.Written(buffer_.size());
    }
    // After a failure nothing more is written, so the file never gets a gap.
    buffer_.clear();
    return !failed_;
}

bool TextOutput::Finish() {
    if (fd_ < 0) return !failed_;
    Flush();
    if (replacement_.IsOpen()) {
        if (failed_) replacement_.Abandon();
    } else if (crt::close(fd_) != 0) {
        failed_ = true;
    }
    fd_ = -1;
    return !failed_;
}

}  // namespace Export
