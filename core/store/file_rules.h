// The one seam through which the record store learns what it needs of a data
// file from the catalogue above it: whether a path names the file of a record
// type, how many records the file may hold, its key length and its
// description for messages. The store declares it; the catalogue defines it
// for every catalogued record type (core/catalogue/file_rules.cpp), so the
// store never includes the catalogue.
//
// Thread-safety: constant data only.
#pragma once

#include <cstdint>

struct FileRules {
    std::uint32_t capacity = 0;    // records the index may hold
    unsigned keySize = 0;          // leading bytes of a record that form its key
    const char* description = "";  // code page 850, for messages
};

// True when the base name of `path` (ASCII case ignored) is the file of record
// type T, with that file's rules in `rules`; false for another catalogued file.
// A name the catalogue does not know ends the process.
template <class T>
bool GetFileRules(const char* path, FileRules& rules);
