// A test's own working directory for the catalogue: a fresh temporary
// directory made current (the catalogue opens its data files by bare name in
// the current directory) and a catalogue without open stores or remembered
// recoveries, as in a new process. Everything is undone at scope end.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/catalogue/dbutil.h"
#include "support/files.h"  // whole-file helpers the catalogue tests use on bare names
#include "support/temp_dir.h"

namespace testsupport {

class FreshCatalogue {
public:
    FreshCatalogue() {
        char* cwd = getcwd(nullptr, 0);
        if (cwd == nullptr) std::abort();
        previous_ = cwd;
        std::free(cwd);
        if (chdir(dir_.path().c_str()) != 0) std::abort();
        dbUtil::ResetForTesting();
    }
    ~FreshCatalogue() {
        dbUtil::ResetForTesting();
        if (chdir(previous_.c_str()) != 0) std::abort();
    }
    FreshCatalogue(const FreshCatalogue&) = delete;
    FreshCatalogue& operator=(const FreshCatalogue&) = delete;

    const TempDir& dir() const { return dir_; }

private:
    TempDir dir_;
    std::string previous_;
};

// Whether a file of that name (relative to the current directory) exists.
inline bool Exists(const std::string& name) { return access(name.c_str(), F_OK) == 0; }

}  // namespace testsupport
