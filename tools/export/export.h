// The export tool: writes one data file as a CSV or XML data file and, on
// request, its field-structure file of the same kind.
//
//   export [-t] [-a] -[x | c] [-h archivo_campos] archivo.f archivo_exportado
//
// Run() is the whole program as a function, so tests and fuzzers can call it
// in-process: it parses the options, reads the data file through dfAccess
// and writes the files, prints its messages on standard error (nothing on
// standard output) and returns the exit status instead of ending the process.
//
// Exit statuses: 0 all files written; 1 usage; 2 field access failed;
// 3 the output file cannot be created or written (also when it is the data
// file itself); 4 the field-structure file cannot be created or written (also
// when it is the data file or the output file).
//
// A regular output file is written under a temporary name beside it; once
// both files are complete and on the device, they are renamed over the old
// ones as one step: both or, on any failure, neither (a file already renamed
// gets its old file back). When field access fails after the files were
// created (a data file cut short, a field that cannot be converted) the run
// ends with status 2 and the files are put in place, in the same way, with
// what was complete: the CSV lines and the XML row or descriptor elements
// before the failure, the XML documents without their root's close tag. Any
// other failure, or an interruption before the first rename, leaves the
// files that were there as they were and no file of its own; from the first
// rename on, an interruption is too late to change the files or the status.
// A pipe or a device is written directly and gets the same bytes.
//
// Thread-safety: a run keeps all its state to itself (its option parser,
// platform::GetOpt, included), but the console it writes its messages to is
// process-wide; run one export at a time.
#pragma once

namespace Export {

enum ExitStatus {
    EXIT_OK = 0,
    EXIT_USAGE = 1,
    EXIT_ACCESS = 2,
    EXIT_OUTPUT = 3,
    EXIT_STRUCTURE = 4,
};

int Run(int argc, char** argv);

}  // namespace Export
