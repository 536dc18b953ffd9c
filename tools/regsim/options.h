// The command line of the regsim program.
//
//   regsim [-n LIST] [-l LOGFILE] [-i LIST:DATAFILE]... [-d DUMPDIR]
//
// LIST is a node list in the simulated registers' form (core/link/node_list.h):
// node numbers 1 to 32 and ranges, separated by commas, a range written
// FIRST-LAST or FIRST_LAST ("1,3,5-8"). The long forms --nodes, --log, --load
// and --dump-dir are accepted for the letters.
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace regsim {

struct Options {
    std::vector<unsigned> nodes{1};
    std::string logPath;                                               // empty: no log file
    std::vector<std::pair<std::vector<unsigned>, std::string>> loads;  // nodes, data file
    std::string dumpDir;                                               // empty: no dump
    bool help = false;
};

// The nodes of a list, ascending, without repeats; false with `error` set for
// an empty list, a number outside 1 to 32 or a malformed item.
bool ParseNodeList(const std::string& text, std::vector<unsigned>& nodes, std::string& error);

// False with `error` set for an unknown option, a missing value, a malformed
// list, a loaded file for a node that is not simulated, or an operand.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

extern const char* const USAGE;

}  // namespace regsim
