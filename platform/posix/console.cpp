/*
 * Decides whether the locale named in the environment uses UTF-8. The first of LC_ALL, LC_CTYPE
 * and LANG that is set and non-empty decides; its codeset is compared after folding case and
 * dropping '-' and '_'.
 */
#include "platform/console.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace platform {
namespace {

bool CodesetIsUtf8(std::string_view locale) {
    auto dot = locale.find('.');
    if (dot == std::string_view::npos) return false;
    std::string_view codeset = locale.substr(dot + 1);
    // Drops a modifier: "en_US.UTF-8@euro" leaves "UTF-8", which folds to "utf8".
    codeset = codeset.substr(0, codeset.find('@'));
    std::string folded;
    for (char c : codeset) {
        if (c == '-' || c == '_') continue;
        folded += static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
    }
    return folded == "utf8";
}

}  // namespace

bool ConsoleIsUtf8() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return CodesetIsUtf8(value);
    }
    return false;
}

}  // namespace platform
