/*
 * Parses a double with the C locale's decimal point, whatever locale the process has set.
 */
#include "platform/c_locale.h"

#include <locale.h>
#include <stdlib.h>

namespace platform {

double StrtodC(const char* text, char** end) {
    // The locale is created once, on the first call.
    static const _locale_t c = _create_locale(LC_ALL, "C");
    return _strtod_l(text, end, c);
}

}  // namespace platform
