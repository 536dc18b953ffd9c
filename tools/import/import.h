// The import tool: builds a new data file from a CSV or XML input file and
// a field-structure file of the same kind.
//
//   import [-t] [-a] -[c | x] archivo_entrada archivo_encabezado archivo.f
//
// The field structure is read and checked whole first; the data file is then
// built under a temporary name beside the target and takes the target's name
// only once the whole input has been read and the file is on the device, so
// a failed or interrupted run leaves an existing target as it was and no
// file of its own behind. Once the file has taken the target's name the run
// is done: an interruption then no longer changes the file or the status.
//
// Run() is the whole program as a function, so tests and fuzzers can call it
// in-process: it parses the options, prints its messages on standard error
// (nothing on standard output) and returns the exit status instead of ending
// the process. The steps it is made of (structure readers, input readers,
// the CSV parser) are callable on their own over text held in memory.
//
// Exit statuses: 0 success; 1 usage, or a target that is the input or the
// field-structure file itself (refused before any file is read or created:
// "No se pudo crear X: es el mismo archivo que Y"); 2 field access failed,
// or a quote misplaced in a CSV line; 3 the CSV field-structure file cannot
// be opened; 4 a CSV field-structure line without three items, or a CSV
// structure that field access cannot serve; 5 the CSV input cannot be read
// or does not match the structure, and every failure of the XML readers (an
// XML structure that field access cannot serve included); 8 a CSV file that
// ends inside quotes.
//
// Thread-safety: a run keeps its state to itself, but the console is
// process-wide; run one import at a time.
#pragma once

#include <string>

#include "platform/console.h"

namespace Import {

struct Options {
    bool csv = false;
    bool xml = false;
    bool FromANSI = false;       // CSV text in the ANSI code page; forced on by -x
    bool ignore_titles = false;  // skip the first line of the CSV input
    std::string input;           // the rows
    std::string structure;       // the field-structure file
    std::string target;          // the data file to build
};

// The usage text, each line followed by a line end; the program name as typed.
platform::ConsoleText Usage(const std::string& programName);

// Imports as the options say; throws ImportFailure.
void ImportFiles(const Options& options);

int Run(int argc, char** argv);

}  // namespace Import
