/*
 * Converts text between CP850, ISO-8859-1 and UTF-8 using one table of CP850's upper half.
 * MakeAnsiTables builds both byte tables of the CP850/Latin-1 mapping at compile time, and a
 * static_assert proves that they invert each other. The UTF-8 functions go through Unicode code
 * points: DecodeUtf8 reads them, AppendUtf8 writes them, and OemOfCodePoint searches the table on
 * the way back. The ANSI/UTF-8 pair is built from the other conversions, so every route shares the
 * same tables.
 */
#include "platform/codepage.h"

#include <array>
#include <cstdint>

namespace platform {
namespace {

// Unicode code points of CP850 bytes 0x80-0xFF (0x00-0x7F are ASCII).
constexpr char16_t kCp850High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 0x88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,  // 0x98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 0xA0
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // 0xA8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,  // 0xB0
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,  // 0xB8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,  // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,  // 0xC8
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,  // 0xD0
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,  // 0xD8
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,  // 0xE0
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,  // 0xE8
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,  // 0xF0
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,  // 0xF8
};

// Both directions of the CP850/Latin-1 mapping, indexed by byte; built once as the constant kAnsi.
struct AnsiTables {
    std::array<unsigned char, 256> oem_to_ansi{};
    std::array<unsigned char, 256> ansi_to_oem{};
};

// The bijection: a CP850 byte whose character is in Latin-1 0xA0-0xFF maps to
// that Latin-1 byte; the 32 CP850 bytes Latin-1 lacks take 0x80-0x9F in
// ascending order of their CP850 byte.
constexpr AnsiTables MakeAnsiTables() {
    AnsiTables t;
    for (int b = 0; b < 0x80; ++b) {
        t.oem_to_ansi[b] = static_cast<unsigned char>(b);
        t.ansi_to_oem[b] = static_cast<unsigned char>(b);
    }
    // Next free Latin-1 position for a CP850 character outside 0xA0-0xFF; it ends at 0xA0 only
    // when exactly 32 such characters were placed.
    int spare = 0x80;
    for (int b = 0x80; b < 0x100; ++b) {
        char16_t u = kCp850High[b - 0x80];
        int ansi = (u >= 0xA0 && u <= 0xFF) ? u : spare++;
        t.oem_to_ansi[b] = static_cast<unsigned char>(ansi);
        t.ansi_to_oem[ansi] = static_cast<unsigned char>(b);
    }
    return t;
}

constexpr AnsiTables kAnsi = MakeAnsiTables();

// The table must use exactly the 32 spare positions 0x80-0x9F.
constexpr bool IsBijection() {
    std::array<bool, 256> seen{};
    for (int b = 0; b < 256; ++b) {
        // A repeated target means two CP850 bytes share one Latin-1 byte, as happens when spare
        // runs past 0x9F into a slot a table character already took.
        if (seen[kAnsi.oem_to_ansi[b]]) return false;
        seen[kAnsi.oem_to_ansi[b]] = true;
        // Also checks the reverse table, where a later write in MakeAnsiTables could have replaced
        // an earlier one.
        if (kAnsi.ansi_to_oem[kAnsi.oem_to_ansi[b]] != b) return false;
    }
    return true;
}
static_assert(IsBijection());

// CP850 byte of a code point, or -1 when CP850 has no such character.
int OemOfCodePoint(char32_t cp) {
    if (cp < 0x80) return static_cast<int>(cp);
    // Linear search over the 128 upper entries; ASCII was returned as itself above.
    for (int i = 0; i < 128; ++i) {
        if (kCp850High[i] == cp) return 0x80 + i;
    }
    return -1;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one UTF-8 sequence at text[i], advancing i. Malformed, overlong,
// surrogate and out-of-range sequences give -1 and consume one byte (or the
// valid prefix of a truncated sequence), so decoding always makes progress.
long DecodeUtf8(std::string_view text, size_t& i) {
    // The lead byte is always consumed; the long result holds -1 as well as any code point up to
    // 0x10FFFF.
    unsigned char lead = static_cast<unsigned char>(text[i++]);
    if (lead < 0x80) return lead;
    int extra;
    char32_t cp;
    char32_t min;
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        cp = lead & 0x1F;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        cp = lead & 0x0F;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        cp = lead & 0x07;
        min = 0x10000;
    } else {
        return -1;
    }
    for (int k = 0; k < extra; ++k) {
        if (i >= text.size()) return -1;
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The offending byte is not consumed: in E9 41 the E9 yields -1 and the 41 is read next as
        // 'A'.
        if ((c & 0xC0) != 0x80) return -1;
        cp = (cp << 6) | (c & 0x3F);
        ++i;
    }
    // Example: C3 A9 builds (0x03 << 6) | 0x29 = 0xE9, not below min 0x80, so it is kept; E0 80 80
    // builds 0, below min 0x800, and is rejected as overlong.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    return static_cast<long>(cp);
}

}  // namespace

unsigned char OemToAnsiChar(unsigned char oem) { return kAnsi.oem_to_ansi[oem]; }
unsigned char AnsiToOemChar(unsigned char ansi) { return kAnsi.ansi_to_oem[ansi]; }

void OemToAnsi(const char* source, char* destination) {
    // Each byte is read before the same index is written, which is why source and destination may
    // be one buffer.
    for (; *source; ++source, ++destination) {
        *destination = static_cast<char>(OemToAnsiChar(static_cast<unsigned char>(*source)));
    }
    *destination = '\0';
}

void AnsiToOem(const char* source, char* destination) {
    for (; *source; ++source, ++destination) {
        *destination = static_cast<char>(AnsiToOemChar(static_cast<unsigned char>(*source)));
    }
    *destination = '\0';
}

std::string OemToAnsi(std::string_view oem) {
    std::string out(oem);
    for (char& c : out) c = static_cast<char>(OemToAnsiChar(static_cast<unsigned char>(c)));
    return out;
}

std::string AnsiToOem(std::string_view ansi) {
    std::string out(ansi);
    for (char& c : out) c = static_cast<char>(AnsiToOemChar(static_cast<unsigned char>(c)));
    return out;
}

std::string Utf8ToOem(std::string_view utf8) {
    std::string out;
    // Every decoded sequence, valid or not, yields exactly one output byte, so the output never
    // exceeds the input.
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        long cp = DecodeUtf8(utf8, i);
        int oem;
        if (cp < 0) {
            oem = '?';
        } else if (cp >= 0x80 && cp <= 0x9F) {
            oem = AnsiToOemChar(static_cast<unsigned char>(cp));
        } else {
            oem = OemOfCodePoint(static_cast<char32_t>(cp));
            if (oem < 0) oem = '?';
        }
        out += static_cast<char>(oem);
    }
    return out;
}

std::string OemToUtf8(std::string_view oem) {
    std::string out;
    // Only a hint: a character at U+0800 or above takes three bytes, and the string then grows
    // past it.
    out.reserve(oem.size() * 2);
    for (char c : oem) {
        unsigned char b = static_cast<unsigned char>(c);
        AppendUtf8(out, b < 0x80 ? char32_t{b} : char32_t{kCp850High[b - 0x80]});
    }
    return out;
}

// A code point CP850 has comes out as its ANSI byte through both tables; one it lacks, or a
// malformed sequence, comes out as '?'.
std::string Utf8ToAnsi(std::string_view utf8) { return OemToAnsi(Utf8ToOem(utf8)); }
std::string AnsiToUtf8(std::string_view ansi) { return OemToUtf8(AnsiToOem(ansi)); }

}  // namespace platform
