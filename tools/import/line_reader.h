// Reads a text file, or a text held in memory, line by line the way the
// platform's text mode presents it: a line ends at LF, and a CR right before
// the LF belongs to the line end. A last line without a line end is a line
// too. No line is too long: the buffer grows to hold the longest one.
// Thread-safety: one object is used by one thread at a time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Import {

class LineReader {
public:
    LineReader() = default;
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // Reads from the file; false when it cannot be opened.
    bool OpenFile(const std::string& path);
    // Reads from `text`, which must outlive the reader's use.
    void SetText(std::string_view text);

    // Steps over a UTF-8 byte-order mark (EF BB BF) at the start of the
    // input and tells whether there was one. Call it before the first line.
    bool SkipByteOrderMark();

    // The next line without its line end. The view stays valid until the
    // next call. False at the end of the input and when the file cannot be
    // read any further (then Failed() tells).
    bool ReadLine(std::string_view& line);
    bool Failed() const { return failed_; }

private:
    static constexpr size_t kChunk = 256 * 1024;

    // Reads more of the file behind the bytes not yet given; false at the end.
    bool Fill();

    int fd_ = -1;
    std::vector<char> buffer_;
    std::string_view text_;  // the bytes available: part of buffer_, or the memory text
    size_t begin_ = 0;       // first byte of text_ not yet given
    bool endOfInput_ = true;
    bool failed_ = false;
};

}  // namespace Import
