// A fresh temporary directory for one test (mkdtemp; on Windows a new
// directory of a random name), removed with everything in it when the object
// goes out of scope. Tests run in parallel processes, so
// every test that touches files works inside its own.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#ifdef _WIN32
#include <random>
#endif

namespace testsupport {

class TempDir {
public:
    TempDir() {
#ifdef _WIN32
        std::random_device seed;
        std::mt19937 random(seed());
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            const auto candidate = std::filesystem::temp_directory_path() / ("zelbrin-" + std::to_string(random()));
            std::error_code error;
            if (std::filesystem::create_directory(candidate, error)) path_ = candidate;
        }
        if (path_.empty()) std::abort();
#else
        std::string pattern = (std::filesystem::temp_directory_path() / "zelbrin-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
#endif
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Full path of a file inside the directory.
    // The name's bytes are kept as given (std::filesystem would read them as
    // UTF-8 on Windows, where the C runtime reads them in the ANSI code page).
    std::string file(const std::string& name) const { return path_.string() + "/" + name; }

private:
    std::filesystem::path path_;
};

}  // namespace testsupport
