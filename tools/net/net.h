// The transfer tool: transmits data files to a set of registers ("nodes" 1
// to 32 on one serial line) or receives data files from one register.
//
//   net -[t | r] [-v] -[f | u] -p port [-l nodo_local] [-b velocidad]
//       [-d demora] [-e archivo] [-a archivo] nodos archivo1.f archivo2.f...
//
// Run() is the whole program as a function so that tests can call it
// in-process: it checks the command line before it touches any file, writes
// "host.a", starts the core library, transfers the files in order with a new
// link conversation each, reports one line per node and file, and returns
// the exit status. Faults of the core library (an unknown file name, a port
// that cannot be opened) still end the process with status 1, leaving
// "host.a" in place.
//
// Exit statuses: 0 the run reached its end, whatever the registers answered;
// 1 usage (every command-line fault) and "host.a" that cannot be written;
// 3 the errors file cannot be opened or written; 4 the log file cannot be
// opened or written (3 when both fail). A report that cannot be written is
// told once on standard error and the transfers still run to their end.
//
// The errors file and the log file may be neither "host.a", "drivers.a" nor
// a data file of the list, nor the same file for both (a character device
// excepted): such a command line is refused before any file is opened.
//
// Texts are code page 850. Messages go to standard error; progress and node
// reports to standard output with -v; the errors file (-e) and the log file
// (-a) are text files with CR LF line ends. Names the user typed (the program
// name, file names, option values) are shown as typed, never converted.
//
// Thread-safety: the settings below and the status sink are process-wide;
// run one transfer at a time.
#pragma once

#include <set>
#include <string>

#include "platform/console.h"

namespace Net {

constexpr unsigned DEFAULT_DELAY = 10;
constexpr unsigned DEFAULT_LOCALNODE = 32;
constexpr unsigned DEFAULT_BAUDS = 115200;
constexpr unsigned DEFAULT_PORT = 1;

enum ExitStatus {
    EXIT_OK = 0,
    EXIT_USAGE = 1,
    EXIT_ERRORS_FILE = 3,
    EXIT_LOG_FILE = 4,
};

// Settings of the run, filled from the options (defaults restored by Run).
extern bool Verbose;
extern bool WholeFile;
extern bool UpdateFile;
extern unsigned Delay;
extern unsigned LocalNode;
extern unsigned Bauds;
extern unsigned Port;

// The usage text for a program name, with `delay` on the line of -d.
platform::ConsoleText UsageText(const std::string& programName, unsigned delay);

int Run(int argc, char** argv);

}  // namespace Net
