/*
 * Gives lines as views into text_, which is either buffer_ or caller memory, with begin_ marking
 * the first byte not yet given. Fill moves the unfinished tail to the front of buffer_, grows it
 * when less than a chunk is free and reads behind the tail. ReadLine searches for LF and calls
 * Fill until one is found or the input ends.
 */
#include "tools/import/line_reader.h"

#include <cstring>

#include "platform/crt_io.h"

namespace Import {

LineReader::~LineReader() {
    if (fd_ >= 0) crt::close(fd_);
}

bool LineReader::OpenFile(const std::string& path) {
    if (fd_ >= 0) crt::close(fd_);
    fd_ = crt::open(path.c_str(), crt::RDONLY | crt::BINARY);
    // Each open starts over with a single chunk.
    buffer_.assign(kChunk, '\0');
    text_ = {};
    begin_ = 0;
    failed_ = false;
    // A failed open counts as ended input, so Fill never reads from -1.
    endOfInput_ = fd_ < 0;
    return fd_ >= 0;
}

void LineReader::SetText(std::string_view text) {
    if (fd_ >= 0) crt::close(fd_);
    fd_ = -1;
    text_ = text;
    begin_ = 0;
    failed_ = false;
    // Marked as ended so Fill never overwrites or replaces the caller's text.
    endOfInput_ = true;
}

bool LineReader::Fill() {
    if (endOfInput_) return false;
    // Keep the unfinished line at the front, then read behind it.
    const size_t kept = text_.size() - begin_;
    // The regions may overlap, so memmove is used; when begin_ is 0 the tail is already at the
    // front.
    if (kept > 0 && begin_ > 0) std::memmove(buffer_.data(), text_.data() + begin_, kept);
    // For example, a 256 KiB buffer keeping 200 KiB grows to 768 KiB, so a long line always gains
    // at least a full chunk of room.
    if (buffer_.size() - kept < kChunk) buffer_.resize(2 * buffer_.size() + kChunk);
    const long got = crt::read(fd_, buffer_.data() + kept, static_cast<unsigned>(buffer_.size() - kept));
    if (got < 0) failed_ = true;
    if (got <= 0) endOfInput_ = true;
    text_ = std::string_view(buffer_.data(), kept + (got > 0 ? static_cast<size_t>(got) : 0));
    begin_ = 0;
    return got > 0;
}

bool LineReader::SkipByteOrderMark() {
    constexpr std::string_view kMark = "\xEF\xBB\xBF";
    // Fills until three bytes are available or the input ends; a shorter input simply fails the
    // comparison.
    while (text_.size() - begin_ < kMark.size() && Fill()) {
    }
    if (text_.substr(begin_, kMark.size()) != kMark) return false;
    begin_ += kMark.size();
    return true;
}

bool LineReader::ReadLine(std::string_view& line) {
    size_t searchFrom = begin_;
    for (;;) {
        const void* found = searchFrom < text_.size()
                                ? std::memchr(text_.data() + searchFrom, '\n', text_.size() - searchFrom)
                                : nullptr;
        if (found != nullptr) {
            const size_t end = static_cast<const char*>(found) - text_.data();
            line = text_.substr(begin_, end - begin_);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            begin_ = end + 1;
            return true;
        }
        // Bytes already searched are not searched again: Fill leaves begin_ at 0, so the search
        // resumes at `scanned`.
        const size_t scanned = text_.size() - begin_;
        if (!Fill()) {
            // After a read error the partial last line is not given.
            if (failed_ || begin_ >= text_.size()) return false;
            line = text_.substr(begin_);  // last line, without a line end
            begin_ = text_.size();
            return true;
        }
        searchFrom = begin_ + scanned;
    }
}

}  // namespace Import
