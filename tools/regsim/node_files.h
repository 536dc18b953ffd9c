// A simulated register's files to and from data files on disk, in the
// data-file format the host's record store reads and writes, so that a file
// a register received can be compared with the one that was sent.
//
// Thread-safety: the functions use their own record stores and touch nothing
// shared but the process-wide last-error record; call them from one thread.
#pragma once

#include <string>

#include "tools/regsim/register_network.h"

namespace regsim {

// The file code of a catalogued data file named by the base name of `path`
// (ASCII case ignored); 0 when the catalogue has no such file.
unsigned FilecodeOfPath(const std::string& path);

// Loads the records of the data file at `path` into the node's file of the
// same code, replacing records with equal keys. False, with `error` set and
// the node unchanged, when the name is not a catalogued file name or the file
// is missing or cannot be read.
bool LoadDataFile(NodeState& node, const std::string& path, std::string& error);

// Writes each file the node holds as a data file named as the catalogue names
// it, in directory `dir` (created when missing), replacing any file there.
// False, with `error` set, at the first file that cannot be written (which is
// then removed rather than left half-written).
bool DumpDataFiles(const NodeState& node, const std::string& dir, std::string& error);

}  // namespace regsim
