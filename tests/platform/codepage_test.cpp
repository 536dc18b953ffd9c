/*
 * Tests the byte mapping between OEM bytes (CP850) and ANSI bytes (Latin-1), and the string and
 * in-place C conversions built on it among OEM, ANSI and UTF-8. The single-byte tests fix the
 * table itself: it is a bijection, leaves ASCII alone, and places each Latin-1 letter at its CP850
 * twin. The text tests then check that whole-string round trips lose nothing. They also check that
 * UTF-8 input is decoded by code point, with '?' standing for anything CP850 cannot hold or that
 * is not valid UTF-8.
 */
#include "platform/codepage.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

using namespace platform;

namespace {
// Byte 0 is left out so the same text can also pass through the NUL-terminated in-place C
// conversions without being cut short.
std::string AllBytes() {
    std::string s;
    for (int b = 1; b < 256; ++b) s += static_cast<char>(b);
    return s;
}
}  // namespace

// Collecting all 256 images in a set proves no two OEM bytes share an ANSI byte; together with the
// inverse checks, every byte in either code page has exactly one partner.
TEST(CodePage, AnsiTableIsABijectionOverAll256Bytes) {
    std::set<unsigned char> images;
    for (int b = 0; b < 256; ++b) {
        auto oem = static_cast<unsigned char>(b);
        unsigned char ansi = OemToAnsiChar(oem);
        images.insert(ansi);
        EXPECT_EQ(AnsiToOemChar(ansi), oem) << "OEM byte " << b;
        // Here b is read as an ANSI byte, so this checks the round trip from the other side.
        EXPECT_EQ(OemToAnsiChar(AnsiToOemChar(oem)), oem) << "ANSI byte " << b;
    }
    EXPECT_EQ(images.size(), 256u);
}

TEST(CodePage, AsciiIsUnchanged) {
    for (int b = 0; b < 0x80; ++b) {
        EXPECT_EQ(OemToAnsiChar(static_cast<unsigned char>(b)), b);
        EXPECT_EQ(AnsiToOemChar(static_cast<unsigned char>(b)), b);
    }
}

TEST(CodePage, Latin1LettersMapToTheirCp850Equivalents) {
    struct Case {
        unsigned char oem, ansi;
        const char* what;
    };
    const Case cases[] = {
        {0xA1, 0xED, "i acute"},    {0xA2, 0xF3, "o acute"},     {0xA4, 0xF1, "n tilde"}, {0xA5, 0xD1, "N tilde"},
        {0x82, 0xE9, "e acute"},    {0x81, 0xFC, "u diaeresis"}, {0xA0, 0xE1, "a acute"}, {0xA3, 0xFA, "u acute"},
        {0xAD, 0xA1, "inverted !"}, {0xA8, 0xBF, "inverted ?"},  {0xFF, 0xA0, "nbsp"},    {0xF0, 0xAD, "soft hyphen"},
        {0x9C, 0xA3, "pound"},      {0xE1, 0xDF, "sharp s"},     {0xB5, 0xC1, "A acute"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OemToAnsiChar(c.oem), c.ansi) << c.what;
        EXPECT_EQ(AnsiToOemChar(c.ansi), c.oem) << c.what;
    }
}

// The 32 CP850 bytes with no Latin-1 character fill the C1 range in order, so lacking[0] = 0x9F
// goes to 0x80 and lacking[31] = 0xFE goes to 0x9F.
TEST(CodePage, Cp850CharactersLatin1LacksTake0x80To0x9FInAscendingOrder) {
    // The 32 CP850 bytes without a Latin-1 character, in ascending order.
    const unsigned char lacking[32] = {0x9F, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB9, 0xBA, 0xBB, 0xBC, 0xBF,
                                       0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC,
                                       0xCD, 0xCE, 0xD5, 0xD9, 0xDA, 0xDB, 0xDC, 0xDF, 0xF2, 0xFE};
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(OemToAnsiChar(lacking[i]), 0x80 + i) << "index " << i;
    }
}

TEST(CodePage, TextConversionsRoundTripEveryByte) {
    const std::string all = AllBytes();
    EXPECT_EQ(AnsiToOem(OemToAnsi(all)), all);
    EXPECT_EQ(OemToAnsi(AnsiToOem(all)), all);
    EXPECT_EQ(Utf8ToOem(OemToUtf8(all)), all);
    EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(all)), all);
}

TEST(CodePage, InPlaceCConversionsMatchTheStringOnes) {
    const std::string all = AllBytes();
    std::string buffer = all;
    // Source and destination are the same pointer, so the conversion must work in place.
    OemToAnsi(buffer.data(), buffer.data());
    EXPECT_EQ(buffer, OemToAnsi(all));
    AnsiToOem(buffer.data(), buffer.data());
    EXPECT_EQ(buffer, all);

    char small[8] = "xxxxxxx";
    // An empty source must still leave a terminating NUL at the start of the destination.
    OemToAnsi("", small);
    EXPECT_EQ(small[0], '\0');
}

TEST(CodePage, OemToUtf8GivesTheUnicodeCharacters) {
    EXPECT_EQ(OemToUtf8("Art\xA1"
                        "culos"),
              "Art\xC3\xAD"
              "culos");
    // 0xC4 is U+2500, which takes three bytes in UTF-8.
    EXPECT_EQ(OemToUtf8("\xC4"), "\xE2\x94\x80");  // box drawing horizontal
    EXPECT_EQ(OemToUtf8("\x9F"), "\xC6\x92");      // f with hook
    EXPECT_EQ(OemToUtf8("plain"), "plain");
}

TEST(CodePage, Utf8ToOemMapsByCodePoint) {
    struct Case {
        const char* utf8;
        const char* oem;
        const char* what;
    };
    // Each unrepresentable or malformed unit gives one '?': the overlong C0 AF gives two, because
    // each of its bytes is rejected separately.
    const Case cases[] = {
        {"Par\xC3\xA1metro", "Par\xA0metro", "a acute"},
        {"\xC3\x91", "\xA5", "N tilde"},
        {"\xE2\x94\x80", "\xC4", "box drawing"},
        {"\xC2\x80", "\x9F", "U+0080 through the ANSI table"},
        {"\xC2\x9F", "\xFE", "U+009F through the ANSI table"},
        {"\xE2\x82\xAC", "?", "euro sign, not in CP850"},
        {"\xF0\x9F\x98\x80", "?", "emoji"},
        {"a\xFF"
         "b",
         "a?b", "invalid byte"},
        {"a\xC3", "a?", "truncated sequence"},
        {"\xC0\xAF", "??", "overlong"},
        {"\xED\xA0\x80", "?", "surrogate"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8ToOem(c.utf8), std::string(c.oem)) << c.what;
    }
}

TEST(CodePage, Utf8ToAnsiIsLatin1ForLatin1Characters) {
    EXPECT_EQ(Utf8ToAnsi("Espa\xC3\xB1"
                         "a"),
              "Espa\xF1"
              "a");
    // The euro sign is not in Latin-1, so it becomes '?'.
    EXPECT_EQ(Utf8ToAnsi("\xE2\x82\xAC"), "?");
}
