// Copies of whole data files beside them, inside the catalogue: the backup and
// the restore of an open (recovery.cpp) and a data file's new version built
// from the file as it is (datafile_replacement.cpp). Every copy is written
// under a temporary name through platform::FileReplacement and only then put
// in place, so a data file or backup is never left half-written.
//
// Thread-safety: none; one thread, like the catalogue.
#pragma once

#include <string>

#include "core/base/cmyio.h"
#include "platform/file_commit.h"

namespace dbUtil {

// `path` with the text from its last '.' (anywhere in the path) replaced by
// `extension`; appended when the path has no '.'. Names the ".bak" backup and
// the ".def" default file of a data file.
std::string DerivedName(const char* path, const char* extension);

enum class CopyResult { Done, CreateFailed, ReadFailed, WriteFailed };

// Makes `target` a replacement of `destination` holding the rest of `source`
// (from its position), copied in pieces of 128 bytes; it is complete under
// its temporary name and not yet in place. On any failure `target` is left
// with nothing (no file of the copy remains), `destination` is untouched and
// the failing step is answered, its cause in the last-error record.
CopyResult PrepareCopy(cmyio& source, const std::string& destination, platform::FileReplacement& target);

// Whether an open file starts with a data-file header: 485 bytes that can be
// read, with the format's magic. What the record store's open checks of a
// file before it indexes it; reads from the file's start.
bool HoldsDataFile(cmyio& file);

}  // namespace dbUtil
