#include "tools/import/text_encoding.h"

#include "platform/codepage.h"

namespace Import {

std::string UTF8toANSI(std::string_view utf8) { return platform::Utf8ToAnsi(utf8); }

std::string GetEncodedString(std::string_view text, bool isUTF8, bool fromANSI) {
    if (isUTF8) {
        // The two steps in one: the ANSI and OEM tables are inverse, so
        // UTF-8 -> ANSI -> code page 850 is UTF-8 -> code page 850.
        return fromANSI ? platform::Utf8ToOem(text) : UTF8toANSI(text);
    }
    std::string result(text);
    if (fromANSI) AnsiToOemInPlace(result);
    return result;
}

void AnsiToOemInPlace(std::string& text) {
    for (char& c : text) c = static_cast<char>(platform::AnsiToOemChar(static_cast<unsigned char>(c)));
}

}  // namespace Import
