#include "platform/c_locale.h"

#include <locale.h>

#include <cstdlib>

namespace platform {
namespace {

// The "C" locale made current for the calling thread only, for as long as
// the object lives.
class CLocaleScope {
public:
    CLocaleScope() : previous_(Locale() ? uselocale(Locale()) : nullptr) {}
    ~CLocaleScope() {
        if (previous_) uselocale(previous_);
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    static locale_t Locale() {
        static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
        return c;
    }
    locale_t previous_;
};

}  // namespace

double StrtodC(const char* text, char** end) {
    CLocaleScope c;
    return std::strtod(text, end);
}

}  // namespace platform
