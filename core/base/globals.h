// Process-wide state that a program of the register side loads once at start:
// the host settings (Global::HostSettings, the contents of "host.a") and the
// sales settings copied from the preferences of "prefs.f" into plain
// variables, plus the system-wide constants. Global::Init does the loading;
// it may run again later in the same process (each run merges "host.a" again
// and re-reads the preferences). It reads the preferences through the
// catalogue, so it lives above it, in core/catalogue/startup.h.
//
// Also here: the ticket header line helpers (HeaderHelpers) and the accent
// folding of code page 850 characters (Conversions::NeutralChar).
//
// Thread-safety: none. The variables are written by Global::Init on the
// caller's thread and read without locks; the helpers are pure functions.
#pragma once

#include "core/base/error_handling.h"
#include "core/base/numerics.h"
#include "core/base/rwconfig.h"

namespace Global {

constexpr int INVALID_VALUE = -1;
constexpr int MASTER_PROGRAM_PASSWORD = 6280315;
constexpr int MAINTENANCE_PASSWORD = 27183902;
constexpr unsigned WEIGHABLE_DIGITS = 5;
constexpr unsigned WEIGHABLE_BARCODE_SIZE = 12;
constexpr unsigned MAX_DESC_ANULACION = 40;
constexpr unsigned HEADER_LINES = 7;
constexpr unsigned HEADER_WIDTH = 45;
constexpr unsigned TRAILER_LINES = 3;
constexpr unsigned FANTASY_NAME_LINES = 2;
constexpr char DOUBLE_WIDTH = '\xF4';  // first character of a double-width header line
constexpr char DELETE_LINE = '\x7F';   // marks a deleted line

// The host settings ("host.a"); empty until Init.
extern Config HostSettings;

// Sales settings of preference section 0; zero, false or empty until
// ReadPreferences runs.
extern int PrefijoPesables;
extern bool PesoEnEtiqueta;
extern int ProgramPassword;
extern bool NormalizarMontos;
extern int NewCustomerBehaviour;  // 'S', 'T' or 'D'
extern bool AcumularPLUs;
extern int CopiasTalones;
extern bool AvisaEnvases;
extern char DescripcionAnulacion[MAX_DESC_ANULACION + 1];
extern bool MuestraSubtotal;
extern bool CheckDrawer;
extern bool UsaLlaveModo;
extern bool UseCustomerDisplay;
extern bool UnlogCashier;
extern bool CheckPaper;

}  // namespace Global

namespace Program {
constexpr unsigned MAX_TEXTBUFFER_SIZE = 20;
}

namespace System {
// Last-error slots of the error module, of which one is used.
constexpr unsigned MAX_THREADS = 30;
}  // namespace System

namespace HeaderHelpers {

// Turns the text in `line` into its stored form: a double-width line gets the
// DOUBLE_WIDTH marker and is cut to 22 characters; a centred line is preceded
// by half the free width in blanks (width 45, or 22 at double width). A text
// too long to centre gets no pad and is cut to 45 characters. `line` must
// hold at least HEADER_WIDTH + 1 bytes.
void GetFormattedLine(char* line, bool doubleWidth, bool centred);

// The inverse: reports the marker and whether the line is centred (twice the
// leading blanks plus the text length reach the width less one), and leaves
// the text without the marker (and without the blanks when centred).
void CheckAttributes(char* line, bool& doubleWidth, bool& centred);

}  // namespace HeaderHelpers

namespace Conversions {

// The accent-free form of a code page 850 character (lower case when `lower`
// is set); characters outside the folding table come back unchanged, with
// only 'A' to 'Z' lowered when `lower` is set.
char NeutralChar(char c, bool lower);

}  // namespace Conversions
