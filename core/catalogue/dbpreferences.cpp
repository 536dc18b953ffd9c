/*
 * Stores and reads preferences, one record per section and variable byte, through the shared
 * datafile store. The getters seek the key, copy the value text out with a NUL and convert it:
 * ReadInt for integers, the true-text rule for booleans and atof for reals. When no record is
 * found they answer the caller's default. The putters build a fresh record holding only the key,
 * format the value into it and hand it to DoPut.
 */
#include "core/catalogue/dbpreferences.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/base/error_handling.h"
#include "core/base/text_numbers.h"

namespace {

// Longest value text the putters store.
constexpr int MAX_VALUE = 80;

// Orders records by the key bytes alone, so two records with the same section and variable compare
// equal whatever their values.
bool KeyLess(const Preference& a, const Preference& b) {
    return Preference::KeyLess(reinterpret_cast<const unsigned char*>(&a), reinterpret_cast<const unsigned char*>(&b));
}

// Zero-filled apart from the key, and the variable keeps only its low byte: 0x105 and 0x05 name
// the same preference.
Preference NewPreference(Preference::Sections section, unsigned variable) {
    Preference p{};
    p.Seccion = static_cast<std::uint8_t>(section);
    p.Variable = static_cast<std::uint8_t>(variable & 0xFF);
    return p;
}

}  // namespace

bool operator!=(const Preference& a, const Preference& b) { return KeyLess(a, b) || KeyLess(b, a); }

bool operator==(const Preference& a, const Preference& b) { return !(a != b); }

// A key that is not found fails quietly, while a key found but unreadable also records a warning.
bool dbPreferences::Get(Preference::Sections section, unsigned variable, Preference& p) {
    const Preference key = NewPreference(section, variable);
    p.Seccion = key.Seccion;
    p.Variable = key.Variable;
    if (!datafile->Seek(key)) return false;
    if (datafile->ReadRecord(p)) return true;
    ErrorHandling::WarningLastError(true);
    return false;
}

bool dbPreferences::GetValue(Preference::Sections section, unsigned variable,
                             char (&text)[sizeof(Preference::Valor) + 1]) {
    Preference p{};
    if (!Get(section, variable, p)) return false;
    // A stored value may fill its field without a NUL: read at most the field.
    const void* nul = std::memchr(p.Valor, '\0', sizeof p.Valor);
    // A field filled to its full width gives that width as the length, and `text` holds one byte
    // more for the NUL.
    const std::size_t length =
        nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - p.Valor) : sizeof p.Valor;
    std::memcpy(text, p.Valor, length);
    text[length] = '\0';
    return true;
}

int dbPreferences::GetInt(Preference::Sections section, unsigned variable, int def) {
    char text[sizeof(Preference::Valor) + 1];
    if (!GetValue(section, variable, text)) return def;
    return TextNumbers::ReadInt(text);
}

int dbPreferences::GetString(Preference::Sections section, unsigned variable, const char* def, char* buf,
                             unsigned len) {
    if (buf == nullptr || len == 0) return 0;
    char text[sizeof(Preference::Valor) + 1];
    const char* value = GetValue(section, variable, text) ? text : (def != nullptr ? def : "");
    // With precision len - 1 the returned count is the number of characters stored: len 4 and
    // "abcdef" store "abc" and return 3.
    const int written = std::snprintf(buf, len, "%.*s", static_cast<int>(len - 1), value);
    return written < 0 ? 0 : written;
}

bool dbPreferences::GetBoolean(Preference::Sections section, unsigned variable, bool def) {
    char text[sizeof(Preference::Valor) + 1];
    if (!GetValue(section, variable, text)) return def;
    return TextNumbers::IsTrueText(text);
}

real dbPreferences::GetReal(Preference::Sections section, unsigned variable, const real& def) {
    char text[sizeof(Preference::Valor) + 1];
    if (!GetValue(section, variable, text)) return def;
    return real(std::atof(text), false, real::NO_PRECISION);
}

bool dbPreferences::PutValue(Preference::Sections section, unsigned variable, const char* text) {
    Preference p = NewPreference(section, variable);
    // The text is cut to MAX_VALUE characters or to the field less its NUL, whichever is shorter.
    std::snprintf(p.Valor, sizeof p.Valor, "%.*s", MAX_VALUE, text != nullptr ? text : "");
    return DoPut(p);
}

bool dbPreferences::PutInt(Preference::Sections section, unsigned variable, int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return PutValue(section, variable, text);
}

bool dbPreferences::PutString(Preference::Sections section, unsigned variable, const char* text) {
    return PutValue(section, variable, text);
}

bool dbPreferences::PutBoolean(Preference::Sections section, unsigned variable, bool value) {
    // Only the first letter matters to IsTrueText, so GetBoolean reads back the value stored here.
    return PutValue(section, variable, value ? "S\xA1" : "No");
}

bool dbPreferences::PutReal(Preference::Sections section, unsigned variable, const real& value) {
    Preference p = NewPreference(section, variable);
    value.ascii(p.Valor, MAX_VALUE);
    return DoPut(p);
}
