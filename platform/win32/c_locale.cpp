#include "platform/c_locale.h"

#include <stdlib.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

namespace platform {

// mingw-w64's strtod reads what strtod reads on POSIX (hexadecimal, inf and
// nan forms, correctly rounded, subnormals), but takes the decimal point of
// the process locale, and the C runtime has no strtod for a locale of the
// caller's choice that reads those forms. So the text is handed to it in the
// locale's terms: each point becomes the locale's decimal point, and the text
// ends where it holds the locale's own decimal point, where the "C" locale
// stops reading.
double StrtodC(const char* text, char** end) {
    const char* localPoint = std::localeconv()->decimal_point;
    if (localPoint == nullptr || localPoint[0] == '\0' || std::strcmp(localPoint, ".") == 0)
        return __mingw_strtod(text, end);

    const size_t pointSize = std::strlen(localPoint);
    std::string local;
    std::vector<size_t> origin;  // offset in `text` of each byte of `local`, and of its end
    size_t i = 0;
    for (; text[i] != '\0' && text[i] != localPoint[0]; ++i) {
        if (text[i] == '.') {
            local.append(localPoint, pointSize);
            origin.insert(origin.end(), pointSize, i);
        } else {
            local += text[i];
            origin.push_back(i);
        }
    }
    origin.push_back(i);
    char* localEnd = nullptr;
    const double value = __mingw_strtod(local.c_str(), &localEnd);
    if (end != nullptr) *end = const_cast<char*>(text) + origin[static_cast<size_t>(localEnd - local.c_str())];
    return value;
}

}  // namespace platform
