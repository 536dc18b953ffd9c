// Start-up globals, ticket header helpers and accent folding.
#include "core/base/globals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/base/datetime.h"
#include "core/catalogue/dbpreferences.h"
#include "support/fresh_catalogue.h"

namespace {

using testsupport::FreshCatalogue;
using testsupport::WriteFile;

constexpr Preference::Sections General = Preference::SectionGeneral;

// Each test starts from a fresh catalogue directory, empty host settings and
// start-up variables holding values that no default has, so that every value
// read by Init is seen to be written.
class Globals : public ::testing::Test {
protected:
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
    void TearDown() override {
        Global::HostSettings = Config();
        DateTime::Date::Format = static_cast<DateTime::Date::Formats>(0);
        DateTime::Date::UseDaylightSavings = false;
    }
    static void WriteHostSettings(const std::string& driver) {
        WriteFile("host.a", "[Communications]\r\nDriver=" + driver + "\r\nNode=32\r\n");
    }
    static void Prefer(unsigned variable, const char* value) {
        dbPreferences prefs;
        ASSERT_TRUE(prefs.PutString(General, variable, value));
    }

    FreshCatalogue catalogue;
};

TEST_F(Globals, InitOnAnEmptyDirectoryGivesTheDefaults) {
    WriteHostSettings("Serial1");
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

TEST_F(Globals, WeightOnLabelByTheSecondCharacter) {
    WriteHostSettings("Serial1");
    struct Case {
        const char* stored;
        bool expected;
    } cases[] = {
        {"Peso", true}, {"peso", true}, {"PE", true}, {"Precio", false}, {"P", false},
        {"", false},    {"p\x82so", false}, {"xEtiqueta", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        Prefer(1, c.stored);
        Global::PesoEnEtiqueta = !c.expected;
        Global::ReadPreferences();
        EXPECT_EQ(Global::PesoEnEtiqueta, c.expected);
    }
}

TEST_F(Globals, NewCustomerBehaviourByTheFirstCharacter) {
    struct Case {
        const char* stored;
        int expected;
    } cases[] = {
        {"Est\xA0tico", 'S'}, {"est", 'S'}, {"Temporal", 'T'}, {"t", 'T'},
        {"Din\xA0micos", 'D'}, {"xyz", 'D'}, {"", 'D'}, {"\x90xito", 'D'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        Prefer(4, c.stored);
        Global::NewCustomerBehaviour = '?';
        Global::ReadPreferences();
        EXPECT_EQ(Global::NewCustomerBehaviour, c.expected);
    }
}

TEST_F(Globals, VoidDescriptionKeepsFortyCharacters) {
    const std::string sixty(60, 'A');
    Prefer(8, sixty.c_str());
    Global::ReadPreferences();
    EXPECT_EQ(std::string(Global::DescripcionAnulacion), std::string(40, 'A'));
}

TEST_F(Globals, EveryInitMergesHostSettingsAgain) {
    WriteFile("host.a", "[Communications]\nDriver=Serial1\nNode=32\n");
    Global::Init();
    WriteFile("host.a", "[Communications]\nDriver=Serial2\n");
    Global::Init();
    EXPECT_EQ(Global::HostSettings.GetString("Communications", "Driver", ""), "Serial2");
    EXPECT_EQ(Global::HostSettings.GetInt("Communications", "Node", 0), 32);
}

using GlobalsDeathTest = Globals;

TEST_F(GlobalsDeathTest, InitWithoutHostSettingsEndsTheProcess) {
    EXPECT_EXIT(Global::Init(), ::testing::ExitedWithCode(1), "");
    EXPECT_FALSE(testsupport::Exists("prefs.f"));  // nothing was read before the abort
}

TEST(HeaderHelpers, CentredLineRoundTrips) {
    char line[64] = "ABC";
    HeaderHelpers::GetFormattedLine(line, false, true);
    EXPECT_EQ(std::string(line), std::string(21, ' ') + "ABC");
    bool doubleWidth = true, centred = false;
    HeaderHelpers::CheckAttributes(line, doubleWidth, centred);
    EXPECT_STREQ(line, "ABC");
    EXPECT_FALSE(doubleWidth);
    EXPECT_TRUE(centred);
}

TEST(HeaderHelpers, DoubleWidthLineIsMarkedAndCut) {
    const std::string thirty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
    char line[64];
    std::strcpy(line, thirty.c_str());
    HeaderHelpers::GetFormattedLine(line, true, false);
    EXPECT_EQ(std::string(line), "\xF4" + thirty.substr(0, 22));

    std::strcpy(line, thirty.c_str());
    HeaderHelpers::GetFormattedLine(line, true, true);
    EXPECT_EQ(std::string(line), "\xF4" + thirty.substr(0, 22));

    bool doubleWidth = false, centred = false;
    HeaderHelpers::CheckAttributes(line, doubleWidth, centred);
    EXPECT_TRUE(doubleWidth);
    EXPECT_TRUE(centred);
    EXPECT_EQ(std::string(line), thirty.substr(0, 22));
}

TEST(HeaderHelpers, DoubleWidthShortLineIsCentredInHalfTheWidth) {
    char line[64] = "AB";
    HeaderHelpers::GetFormattedLine(line, true, true);
    EXPECT_EQ(std::string(line), "\xF4" + std::string(10, ' ') + "AB");
    bool doubleWidth = false, centred = false;
    HeaderHelpers::CheckAttributes(line, doubleWidth, centred);
    EXPECT_TRUE(doubleWidth);
    EXPECT_TRUE(centred);
    EXPECT_STREQ(line, "AB");
}

TEST(HeaderHelpers, LeftAlignedLineKeepsItsBlanks) {
    char line[64] = "  X";
    bool doubleWidth = true, centred = true;
    HeaderHelpers::CheckAttributes(line, doubleWidth, centred);
    EXPECT_FALSE(doubleWidth);
    EXPECT_FALSE(centred);
    EXPECT_STREQ(line, "  X");

    char plain[64] = "plain";
    HeaderHelpers::GetFormattedLine(plain, false, false);
    EXPECT_STREQ(plain, "plain");
}

TEST(HeaderHelpers, TextTooLongToCentreIsCutWithoutPad) {
    const std::string fifty(50, 'x');
    char line[64];
    std::strcpy(line, fifty.c_str());
    HeaderHelpers::GetFormattedLine(line, false, true);
    EXPECT_EQ(std::string(line), std::string(45, 'x'));
}

TEST(NeutralChar, FoldsTheTableAndLowersAsciiOnly) {
    struct Case {
        unsigned char in;
        unsigned char plain, lower;
    } cases[] = {
        {0xA0, 'a', 'a'}, {0x82, 'e', 'e'}, {0xA1, 'i', 'i'}, {0xA2, 'o', 'o'}, {0xA3, 'u', 'u'},
        {0x81, 'u', 'u'}, {0x9A, 'U', 'u'}, {0xA4, 0xA4, 0xA4}, {0xA5, 0xA5, 0xA4}, {'Q', 'Q', 'q'},
        {'q', 'q', 'q'},  {'1', '1', '1'},  {0xB5, 0xB5, 0xB5}, {0x90, 0x90, 0x90}, {0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.in));
        EXPECT_EQ(static_cast<unsigned char>(Conversions::NeutralChar(static_cast<char>(c.in), false)), c.plain);
        EXPECT_EQ(static_cast<unsigned char>(Conversions::NeutralChar(static_cast<char>(c.in), true)), c.lower);
    }
}

TEST(GlobalConstants, HaveTheirFixedValues) {
    static_assert(Global::INVALID_VALUE == -1);
    static_assert(Global::MASTER_PROGRAM_PASSWORD == 6280315);
    static_assert(Global::MAINTENANCE_PASSWORD == 27183902);
    static_assert(Global::WEIGHABLE_BARCODE_SIZE == 12 && Global::WEIGHABLE_DIGITS == 5);
    static_assert(Global::HEADER_LINES == 7 && Global::TRAILER_LINES == 3 && Global::FANTASY_NAME_LINES == 2);
    static_assert(static_cast<unsigned char>(Global::DOUBLE_WIDTH) == 0xF4);
    static_assert(Global::DELETE_LINE == 0x7F);
    static_assert(Program::MAX_TEXTBUFFER_SIZE == 20 && System::MAX_THREADS == 30);
    static_assert(ErrorHandling::MAX_CONTEXT == 128);
    static_assert(Numerics::PRECISION_MONTO == 100 && Numerics::PRECISION_CANTIDAD == 1000);
    EXPECT_EQ(sizeof Global::DescripcionAnulacion, 41u);
}

}  // namespace
