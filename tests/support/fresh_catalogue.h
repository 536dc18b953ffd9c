// A test's own working directory for the catalogue: a fresh temporary
// directory made current (the catalogue opens its data files by bare name in
// the current directory) and a catalogue without open stores or remembered
// recoveries, as in a new process. Everything is undone at scope end.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/catalogue/dbutil.h"
#include "support/files.h"  // whole-file helpers the catalogue tests use on bare names
#include "support/temp_dir.h"

namespace testsupport {

class FreshCatalogue {
public:
    FreshCatalogue() {
        std::error_code error;
        previous_ = std::filesystem::current_path(error);
        if (error) std::abort();
        std::filesystem::current_path(dir_.path(), error);
        if (error) std::abort();
        dbUtil::ResetForTesting();
    }
    ~FreshCatalogue() {
        dbUtil::ResetForTesting();
        std::error_code error;
        std::filesystem::current_path(previous_, error);
        if (error) std::abort();
    }
    FreshCatalogue(const FreshCatalogue&) = delete;
    FreshCatalogue& operator=(const FreshCatalogue&) = delete;

    const TempDir& dir() const { return dir_; }

private:
    TempDir dir_;
    std::filesystem::path previous_;
};

// Whether a file of that name (relative to the current directory) exists.
inline bool Exists(const std::string& name) {
    std::error_code error;
    return std::filesystem::exists(name, error);
}

}  // namespace testsupport
