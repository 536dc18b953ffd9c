/*
 * Defines the process-wide settings at their start values (zero, false or empty). It also holds
 * two pure text helpers: one pair converts a ticket header line between its edited text and its
 * stored form (marker plus centring pad), and the other folds a single character through a small
 * table.
 */
#include "core/base/globals.h"

#include <cstring>
#include <string>

namespace Global {

Config HostSettings;

int PrefijoPesables = 0;
bool PesoEnEtiqueta = false;
int ProgramPassword = 0;
bool NormalizarMontos = false;
int NewCustomerBehaviour = 0;
bool AcumularPLUs = false;
int CopiasTalones = 0;
bool AvisaEnvases = false;
char DescripcionAnulacion[MAX_DESC_ANULACION + 1] = {};
bool MuestraSubtotal = false;
bool CheckDrawer = false;
bool UsaLlaveModo = false;
bool UseCustomerDisplay = false;
bool UnlogCashier = false;
bool CheckPaper = false;

}  // namespace Global

namespace HeaderHelpers {

namespace {
// Integer division: 45 / 2 gives 22.
constexpr unsigned DOUBLE_WIDTH_CHARS = Global::HEADER_WIDTH / 2;  // 22
}

void GetFormattedLine(char* line, bool doubleWidth, bool centred) {
    std::string text(line);
    std::string out;
    if (doubleWidth) {
        out += Global::DOUBLE_WIDTH;
        if (text.size() > DOUBLE_WIDTH_CHARS) text.resize(DOUBLE_WIDTH_CHARS);
    }
    if (centred) {
        const unsigned width = doubleWidth ? DOUBLE_WIDTH_CHARS : Global::HEADER_WIDTH;
        // Example: "TOTAL" at width 45 gets (45 - 5) / 2 = 20 blanks, and at double width it gets
        // (22 - 5) / 2 = 8 blanks after the marker.
        if (text.size() < width)
            out.append((width - text.size()) / 2, ' ');
        else if (text.size() > width)
            text.resize(width);
    }
    out += text;
    // A line that is neither centred nor double-width keeps its length, so it still fits wherever
    // it came from.
    std::memcpy(line, out.c_str(), out.size() + 1);
}

void CheckAttributes(char* line, bool& doubleWidth, bool& centred) {
    doubleWidth = line[0] == Global::DOUBLE_WIDTH;
    const char* rest = doubleWidth ? line + 1 : line;
    const std::size_t blanks = std::strspn(rest, " ");
    const std::size_t length = std::strlen(rest + blanks);
    const std::size_t width = doubleWidth ? DOUBLE_WIDTH_CHARS : Global::HEADER_WIDTH;
    // The width less one absorbs the blank lost to integer division when the free width is odd.
    // Example: "TOTALS" (6 characters) was padded with 19 blanks, and 38 + 6 = 44 reaches 45 - 1.
    // With 19 blanks before "TOTAL", 38 + 5 = 43 falls short, so the line counts as not centred
    // and keeps its blanks.
    centred = 2 * blanks + length >= width - 1;
    const char* kept = centred ? rest + blanks : rest;
    // memmove, because `kept` points inside `line`.
    std::memmove(line, kept, std::strlen(kept) + 1);
}

}  // namespace HeaderHelpers

namespace Conversions {

namespace {

// One row: the byte to match, its folded form, and its lower-case folded form.
struct Folding {
    unsigned char character, plain, lowerPlain;
};

// Code page 850; searched in this order. The upper-case accented vowels are
// not in the table.
constexpr Folding FoldingTable[] = {
    {0xA0, 'a', 'a'}, {0x82, 'e', 'e'}, {0xA1, 'i', 'i'},   {0xA2, 'o', 'o'},   {0xA3, 'u', 'u'},
    {0x81, 'u', 'u'}, {0x9A, 'U', 'u'}, {0xA4, 0xA4, 0xA4}, {0xA5, 0xA5, 0xA4},
};

}  // namespace

char NeutralChar(char c, bool lower) {
    const unsigned char u = static_cast<unsigned char>(c);
    // The first matching row wins, and bytes not in the table skip the folding.
    for (const Folding& row : FoldingTable)
        if (row.character == u) return static_cast<char>(lower ? row.lowerPlain : row.plain);
    if (lower && c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
    return c;
}

}  // namespace Conversions
