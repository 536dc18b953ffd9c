// The mixed console messages of platform/console.h (ConsoleText and
// ConsoleWriteText), apart from the plain code page 850 writes: a message
// that is not converted goes out through ConsoleWrite, so whatever stands in
// for ConsoleWrite and ConsoleIsUtf8 (a fuzz target collecting the tool's
// texts) receives these messages too.
#include "platform/console.h"

#include <cstdio>
#include <string>

#include "platform/codepage.h"

namespace platform {

ConsoleText ConsoleText::AsTyped(std::string_view bytes) {
    ConsoleText text;
    text.bytes_.assign(bytes);
    if (!bytes.empty()) text.asTyped_.emplace_back(0, bytes.size());
    return text;
}

ConsoleText& ConsoleText::operator+=(const ConsoleText& more) {
    const size_t shift = bytes_.size();
    bytes_ += more.bytes_;
    for (const auto& [begin, end] : more.asTyped_) asTyped_.emplace_back(begin + shift, end + shift);
    return *this;
}

std::string ConsoleText::ToUtf8() const {
    std::string out;
    size_t at = 0;
    for (const auto& [begin, end] : asTyped_) {
        out += OemToUtf8(std::string_view(bytes_).substr(at, begin - at));
        out.append(bytes_, begin, end - begin);
        at = end;
    }
    return out + OemToUtf8(std::string_view(bytes_).substr(at));
}

bool ConsoleWriteText(std::FILE* stream, const ConsoleText& text) {
    if (!ConsoleIsUtf8()) return ConsoleWrite(stream, text.Bytes());
    const std::string utf8 = text.ToUtf8();
    const size_t written = std::fwrite(utf8.data(), 1, utf8.size(), stream);
    std::fflush(stream);
    return written == utf8.size() && std::ferror(stream) == 0;
}

}  // namespace platform
