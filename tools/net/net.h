// The transfer tool: transmits data files to a set of registers ("nodes" 1
// to 32 on one serial line) or receives data files from one register.
//
//   net -[t | r] [-v] -[f | u] -p port [-l nodo_local] [-b velocidad]
//       [-d demora] [-e archivo] [-a archivo] nodos archivo1.f archivo2.f...
//
// Run() is the whole program as a function so that tests can call it
// in-process. It reads and checks the command line (ParseCommandLine) before
// any file is touched; creates the errors and log files, and only then
// refuses a faulty node or file list, leaving them empty; writes "host.a"
// and starts the core library; transfers the files in order with a new link
// conversation each, reporting one line per node and file; and returns the
// exit status. A port that cannot be opened ends the run with status 1 and
// a file that cannot be sent too, before its first frame; a name the
// catalogue does not know, once named on standard error, still ends the
// process with status 1 through the core library's abort. Each leaves
// "host.a" in place.
//
// Exit statuses: 0 the run reached its end, whatever the registers answered;
// 1 usage (every command-line fault) and "host.a" that cannot be written;
// 3 the errors file cannot be opened or written; 4 the log file cannot be
// opened or written (3 when both fail). A report that cannot be written is
// told once on standard error and the transfers still run to their end.
//
// The errors file and the log file may be neither "host.a", "drivers.a", a
// data file of the catalogue (by name in any case, or the same file) nor a
// file of the list, nor the same file for both (a character device
// excepted): such a command line is refused before any file is opened.
//
// Texts are code page 850. Messages go to standard error; progress and node
// reports to standard output with -v; the errors file (-e) and the log file
// (-a) are text files with CR LF line ends. Names the user typed (the program
// name, file names, option values) are shown as typed, never converted.
//
// Thread-safety: the run in progress and its status sink are process-wide
// (the link calls a plain printf-style function); run one transfer at a time.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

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

// The settings of a run, filled from the options.
struct Settings {
    bool Verbose = false;                    // -v: progress and node reports on standard output
    bool WholeFile = false;                  // -f: the target file is emptied before the records go
    bool UpdateFile = false;                 // -u: only its exclusion with -f is looked at
    unsigned Delay = DEFAULT_DELAY;          // -d: pause in ms after each block sent and record received
    unsigned LocalNode = DEFAULT_LOCALNODE;  // -l: this host's own node number on the line
    unsigned Bauds = DEFAULT_BAUDS;          // -b: line speed
    unsigned Port = DEFAULT_PORT;            // -p: serial port number (1 = COM1)
};

// A command line as read: what the run is to do, or the first fault found in
// it. The checks run in a fixed order and the first fault ends the reading;
// the settings hold what was read up to it (the usage text shows the delay).
struct CommandLine {
    std::string programName;         // argument 0, shown by the usage text
    Settings settings;               // what the options set
    bool transmit = false;           // -t; a line that passed its checks has -r otherwise
    std::string errorsName;          // -e; empty: no errors file
    std::string logName;             // -a; empty: no log file
    std::set<unsigned> nodes;        // the node list, ascending
    std::vector<std::string> files;  // the data files, in command-line order
    // The fault: the run ends with this message on standard error (none when
    // empty), then the usage text, with status 1.
    std::optional<platform::ConsoleText> refusal;
    // Whether the fault is in the operands (the node list or the file list).
    // Those are judged once the errors and log files were created, which such
    // a run leaves empty; every other fault stops the run before any file.
    bool refusedOperands = false;
};

// Reads and checks a command line; writes nothing but the diagnostics of the
// option reader (an unknown letter, a missing value). Reorders argv as the
// option reader does.
CommandLine ParseCommandLine(int argc, char** argv);

// The usage text for a program name, with `delay` on the line of -d.
platform::ConsoleText UsageText(const std::string& programName, unsigned delay);

int Run(int argc, char** argv);

}  // namespace Net
