// How the steps of the import tool fail: a message for standard error (code
// page 850 text and pieces shown as they came, such as file names; without
// its line end) and the exit status the tool ends with.
// The steps throw an ImportFailure instead of ending the process, so that they
// can be driven in-process over arbitrary bytes; only Import::Run turns one
// into a printed message and an exit status.
// Thread-safety: a plain value.
#pragma once

#include <string>

#include "platform/console.h"

namespace Import {

enum ExitStatus {
    EXIT_OK = 0,
    EXIT_USAGE = 1,
    EXIT_ACCESS = 2,          // field access failed, or a misplaced quote in a CSV line
    EXIT_STRUCTURE_OPEN = 3,  // the CSV field-structure file cannot be opened
    EXIT_STRUCTURE_LINE = 4,  // a CSV field-structure line without three items; a CSV structure refused
    EXIT_INPUT = 5,           // CSV input unreadable or not matching; every XML failure
    EXIT_UNCLOSED_QUOTE = 8,  // a CSV file that ends inside quotes
};

struct ImportFailure {
    int status;
    platform::ConsoleText message;
};

}  // namespace Import
