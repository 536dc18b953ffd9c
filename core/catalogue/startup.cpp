#include "core/catalogue/startup.h"

#include "core/base/datetime.h"
#include "core/catalogue/dbpreferences.h"
#include "core/catalogue/filecodes.h"

void DateTime::Date::Init() {
    dbPreferences preferences;
    UseDaylightSavings = preferences.GetBoolean(Preference::SectionDate, 1, false);
    Format = MMMDDYYYY;
}

namespace Global {

namespace {

// Upper case of ASCII letters only; every other byte (CP850 accented letters
// included) is returned unchanged.
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool TryInit() {
    if (!HostSettings.Open(Filenames::HostSettings)) return false;
    DateTime::Date::Init();
    ReadPreferences();
    return true;
}

void Init() {
    if (!TryInit()) ErrorHandling::Abort("Global::Init: %s: can't open", Filenames::HostSettings);
}

void ReadPreferences() {
    constexpr Preference::Sections general = Preference::SectionGeneral;
    dbPreferences preferences;
    char text[20];

    PrefijoPesables = preferences.GetInt(general, 0, 23);

    // "Peso..." (weight on the label) against "Precio" (price): the second
    // character tells, when there is one.
    const int length = preferences.GetString(general, 1, "Precio", text, 10);
    PesoEnEtiqueta = length >= 2 && AsciiUpper(text[1]) == 'E';

    ProgramPassword = preferences.GetInt(general, 2, 7461);
    NormalizarMontos = preferences.GetBoolean(general, 3, true);
    CopiasTalones = preferences.GetInt(general, 6, 1);
    AvisaEnvases = preferences.GetBoolean(general, 7, true);
    MuestraSubtotal = preferences.GetBoolean(general, 9, false);
    CheckDrawer = preferences.GetBoolean(general, 10, false);
    CheckPaper = preferences.GetBoolean(general, 14, true);
    UseCustomerDisplay = preferences.GetBoolean(general, 12, false);
    UnlogCashier = preferences.GetBoolean(general, 13, false);
    UsaLlaveModo = preferences.GetBoolean(general, 11, false);

    // An empty text leaves only the NUL at text[0], which gives 'D'.
    preferences.GetString(general, 4,
                          "Din\xA0"
                          "micos",
                          text, sizeof text);
    switch (AsciiUpper(text[0])) {
        case 'E': NewCustomerBehaviour = 'S'; break;
        case 'T': NewCustomerBehaviour = 'T'; break;
        default: NewCustomerBehaviour = 'D'; break;
    }

    AcumularPLUs = preferences.GetBoolean(general, 5, true);
    preferences.GetString(general, 8, "", DescripcionAnulacion, sizeof DescripcionAnulacion);
}

}  // namespace Global
