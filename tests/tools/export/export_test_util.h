// Helpers of the export tool's tests: a fresh work directory per test,
// fixtures, forged headers and runs of the built `export` program with its
// standard output and error captured (the common pieces are in tests/support).
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "support/data_files.h"
#include "support/files.h"
#include "support/program.h"
#include "support/shell_quote.h"

namespace export_test {

namespace fs = std::filesystem;

using testsupport::BuiltProgram;
using testsupport::FieldDef;
using testsupport::Listing;
using testsupport::MakeDataFile;
using testsupport::ReadFile;
using testsupport::Result;
using testsupport::ShellQuote;
// `Work()` is where the program runs; captured output lands beside it.
using testsupport::WorkDir;
using testsupport::WriteFile;

inline std::string Fixture(const std::string& name) {
    return ReadFile(std::string(ZELBRIN_TEST_DATA) + "/export/" + name);
}

// Overwrites `bytes.size()` bytes of a file at `offset` (to forge headers).
inline void Patch(const std::string& path, long offset, const std::string& bytes) {
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(offset);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs the built `export` in the work directory, in a locale whose console is
// not UTF-8 (so messages come out as the tool's code page 850 bytes) unless
// `locale` names another one.
inline Result RunExport(const WorkDir& dir, const std::vector<std::string>& args, const std::string& locale = "C") {
    return dir.RunProgram("export", args, locale);
}

// The usage text as the tool prints it for program name `program`, code page 850.
inline std::string UsageText(const std::string& program) {
    return "Uso: " + program +
           " [-t] [-a] -[x | c] [-h:archivo_campos] archivo.f archivo_exportado\n"
           "\t-a: exporta CSV en ANSI\n"
           "\t-x: exporta a XML\n"
           "\t-c: exporta a CSV\n"
           "\t-t: exporta t\xA1"
           "tulos de campos (s\xA2"
           "lo CSV)\n"
           "\t-h: exporta estructura de campos a archivo_campos\n";
}

}  // namespace export_test
