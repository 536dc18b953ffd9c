// Start-up: host settings, date settings and sales preferences read at start.
#include "core/catalogue/startup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/base/datetime.h"
#include "core/catalogue/dbpreferences.h"
#include "support/date_settings.h"
#include "support/fresh_catalogue.h"

namespace {

using DateTime::Date;

using testsupport::FreshCatalogue;
using testsupport::WriteFile;

// Shortens the section name in the helpers below.
constexpr Preference::Sections General = Preference::SectionGeneral;

// Each test starts from a fresh catalogue directory, empty host settings and
// start-up variables holding values that no default has, so that every value
// read by Init is seen to be written.
class Globals : public ::testing::Test {
protected:
    // Every start-up variable gets a sentinel that no default has, so each value Init produces
    // must have been written by it.
    void SetUp() override {
        Global::HostSettings = Config();
        Global::PrefijoPesables = Global::ProgramPassword = Global::CopiasTalones = -5;
        Global::NewCustomerBehaviour = '?';
        Global::PesoEnEtiqueta = true;
        Global::NormalizarMontos = Global::AvisaEnvases = Global::CheckPaper = Global::AcumularPLUs = false;
        Global::MuestraSubtotal = Global::CheckDrawer = Global::UseCustomerDisplay = Global::UnlogCashier =
            Global::UsaLlaveModo = true;
        std::strcpy(Global::DescripcionAnulacion, "stale");
        DateTime::Date::Format = static_cast<DateTime::Date::Formats>(0);
        DateTime::Date::UseDaylightSavings = true;
    }
    // Resets the shared date and host globals so later tests do not inherit them.
    void TearDown() override {
        Global::HostSettings = Config();
        DateTime::Date::Format = static_cast<DateTime::Date::Formats>(0);
        DateTime::Date::UseDaylightSavings = false;
    }
    // Writes CRLF line ends; the merge test writes LF, and both are read.
    static void WriteHostSettings(const std::string& driver) {
        WriteFile("host.a", "[Communications]\r\nDriver=" + driver + "\r\nNode=32\r\n");
    }
    // Stores a string in the General section. A failed ASSERT returns only from this helper, and
    // the test goes on.
    static void Prefer(unsigned variable, const char* value) {
        dbPreferences prefs;
        ASSERT_TRUE(prefs.PutString(General, variable, value));
    }

    FreshCatalogue catalogue;
};

TEST_F(Globals, InitOnAnEmptyDirectoryGivesTheDefaults) {
    WriteHostSettings("Serial1");
    // Init merges host.a, creates "prefs.f" if absent and fills every variable with its default.
    Global::Init();

    EXPECT_EQ(Global::HostSettings.GetString("Communications", "Driver", ""), "Serial1");
    EXPECT_EQ(Global::HostSettings.GetInt("Communications", "Node", 0), 32);
    EXPECT_TRUE(testsupport::Exists("prefs.f"));
    EXPECT_EQ(DateTime::Date::Format, DateTime::Date::MMMDDYYYY);
    EXPECT_FALSE(DateTime::Date::UseDaylightSavings);

    EXPECT_EQ(Global::PrefijoPesables, 23);
    EXPECT_FALSE(Global::PesoEnEtiqueta);
    EXPECT_EQ(Global::ProgramPassword, 7461);
    EXPECT_TRUE(Global::NormalizarMontos);
    EXPECT_EQ(Global::CopiasTalones, 1);
    EXPECT_TRUE(Global::AvisaEnvases);
    EXPECT_FALSE(Global::MuestraSubtotal);
    EXPECT_FALSE(Global::CheckDrawer);
    EXPECT_TRUE(Global::CheckPaper);
    EXPECT_FALSE(Global::UseCustomerDisplay);
    EXPECT_FALSE(Global::UnlogCashier);
    EXPECT_FALSE(Global::UsaLlaveModo);
    EXPECT_EQ(Global::NewCustomerBehaviour, 'D');
    EXPECT_TRUE(Global::AcumularPLUs);
    EXPECT_STREQ(Global::DescripcionAnulacion, "");
}

// Every expected value differs from its default, so each one was read. No, N and 0 give false
// here, and S, Yes, 1, T and v give true.
TEST_F(Globals, StoredPreferencesReplaceTheDefaults) {
    WriteHostSettings("Serial1");
    Prefer(0, "29");
    Prefer(2, "1234");
    Prefer(3, "No");
    Prefer(5, "N");
    Prefer(6, "3");
    Prefer(7, "0");
    Prefer(9, "S");
    Prefer(10, "Yes");
    Prefer(11, "1");
    Prefer(12, "T");
    Prefer(13, "v");
    Prefer(14, "No");
    Prefer(8, "ANULACION");
    Global::Init();
    EXPECT_EQ(Global::PrefijoPesables, 29);
    EXPECT_EQ(Global::ProgramPassword, 1234);
    EXPECT_FALSE(Global::NormalizarMontos);
    EXPECT_FALSE(Global::AcumularPLUs);
    EXPECT_EQ(Global::CopiasTalones, 3);
    EXPECT_FALSE(Global::AvisaEnvases);
    EXPECT_TRUE(Global::MuestraSubtotal);
    EXPECT_TRUE(Global::CheckDrawer);
    EXPECT_TRUE(Global::UsaLlaveModo);
    EXPECT_TRUE(Global::UseCustomerDisplay);
    EXPECT_TRUE(Global::UnlogCashier);
    EXPECT_FALSE(Global::CheckPaper);
    EXPECT_STREQ(Global::DescripcionAnulacion, "ANULACION");
}

// Only the second character counts, upper or lower case e. "xEtiqueta" gives true, while "P" and
// "" have no second character and give false.
TEST_F(Globals, WeightOnLabelByTheSecondCharacter) {
    WriteHostSettings("Serial1");
    struct Case {
        const char* stored;
        bool expected;
    } cases[] = {
        {"Peso", true}, {"peso", true}, {"PE", true},       {"Precio", false},
        {"P", false},   {"", false},    {"p\x82so", false}, {"xEtiqueta", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        Prefer(1, c.stored);
        // Set to the opposite of the expected value, so a read that changes nothing fails.
        Global::PesoEnEtiqueta = !c.expected;
        Global::ReadPreferences();
        EXPECT_EQ(Global::PesoEnEtiqueta, c.expected);
    }
}

// The first character decides, in either case: s gives 'S' and t gives 'T'. Any other character,
// or none, gives 'D'.
TEST_F(Globals, NewCustomerBehaviourByTheFirstCharacter) {
    struct Case {
        const char* stored;
        int expected;
    } cases[] = {
        {"Est\xA0tico", 'S'},  {"est", 'S'}, {"Temporal", 'T'}, {"t", 'T'},
        {"Din\xA0micos", 'D'}, {"xyz", 'D'}, {"", 'D'},         {"\x90xito", 'D'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        Prefer(4, c.stored);
        Global::NewCustomerBehaviour = '?';
        Global::ReadPreferences();
        EXPECT_EQ(Global::NewCustomerBehaviour, c.expected);
    }
}

// 60 characters stored; 40 are kept.
TEST_F(Globals, VoidDescriptionKeepsFortyCharacters) {
    const std::string sixty(60, 'A');
    Prefer(8, sixty.c_str());
    Global::ReadPreferences();
    EXPECT_EQ(std::string(Global::DescripcionAnulacion), std::string(40, 'A'));
}

// The second host.a has no Node, yet Node keeps 32: Init merges into the settings instead of
// replacing them.
TEST_F(Globals, EveryInitMergesHostSettingsAgain) {
    WriteFile("host.a", "[Communications]\nDriver=Serial1\nNode=32\n");
    Global::Init();
    WriteFile("host.a", "[Communications]\nDriver=Serial2\n");
    Global::Init();
    EXPECT_EQ(Global::HostSettings.GetString("Communications", "Driver", ""), "Serial2");
    EXPECT_EQ(Global::HostSettings.GetInt("Communications", "Node", 0), 32);
}

// Without host.a, TryInit returns false, leaves the settings as they were and creates no
// "prefs.f".
TEST_F(Globals, TryInitWithoutHostSettingsLoadsNothing) {
    Global::HostSettings.PutString("Communications", "Driver", "Serial7");
    EXPECT_FALSE(Global::TryInit());
    EXPECT_EQ(Global::HostSettings.GetString("Communications", "Driver", ""), "Serial7");
    EXPECT_FALSE(testsupport::Exists("prefs.f"));  // the preferences were not read

    WriteFile("host.a", "[Communications]\nNode=5\n");
    EXPECT_TRUE(Global::TryInit());
    EXPECT_EQ(Global::HostSettings.GetInt("Communications", "Node", 0), 5);
}

using GlobalsDeathTest = Globals;

// Init ends the process with code 1 before it reads any preferences.
TEST_F(GlobalsDeathTest, InitWithoutHostSettingsEndsTheProcess) {
    EXPECT_EXIT(Global::Init(), ::testing::ExitedWithCode(1), "");
    EXPECT_FALSE(testsupport::Exists("prefs.f"));  // nothing was read before the abort
}

using testsupport::DateSettings;

// Formats the date into a zeroed 64-byte buffer, so the result always ends with a NUL.
std::string Text(const Date& date, Date::Formats format) {
    char buffer[64] = {};
    date.ToASCII(buffer, sizeof buffer, format);
    return buffer;
}

// Date::Init sets the format and reads daylight saving only from the Date section's variable 1.
TEST_F(DateSettings, InitReadsTheDaylightSavingPreferenceAndFixesTheFormat) {
    testsupport::FreshCatalogue catalogue;
    Date::Init();
    EXPECT_EQ(Date::Format, Date::MMMDDYYYY);
    EXPECT_FALSE(Date::UseDaylightSavings);  // "prefs.f" was created empty
    EXPECT_TRUE(testsupport::Exists("prefs.f"));
    EXPECT_EQ(Text(Date(2006, 1, 5), static_cast<Date::Formats>(0)), "Enero 5, 2006");

    {
        dbPreferences prefs;
        ASSERT_TRUE(prefs.PutBoolean(Preference::SectionDate, 1, true));
        // The General section's variable 1 is set to false; Date::Init does not read it.
        ASSERT_TRUE(prefs.PutBoolean(Preference::SectionGeneral, 1, false));  // other section: not read
    }
    Date::Init();
    EXPECT_TRUE(Date::UseDaylightSavings);
}

}  // namespace
