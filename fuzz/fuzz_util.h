// Helpers shared by the fuzz targets: a scratch directory of the process, in
// which a target writes the input bytes as a file before handing its path to
// the code under test (several parsers only read named files).
//
// Thread-safety: libFuzzer runs one input at a time per process; the scratch
// directory is per process, so parallel workers (-jobs, -workers) never share
// a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <unistd.h>

namespace fuzz {

// The process's own empty directory, made at the first call and removed when
// the process exits normally.
inline const std::filesystem::path& ScratchDir() {
    static const std::filesystem::path dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "zelbrin-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(ScratchDir(), ignored);
        });
        return std::filesystem::path(pattern);
    }();
    return dir;
}

// The path of `name` in the scratch directory.
inline std::string ScratchPath(std::string_view name) { return (ScratchDir() / name).string(); }

// Replaces the file `path` with exactly `size` bytes of `data`.
inline void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr || (size > 0 && std::fwrite(data, 1, size, out) != size) || std::fclose(out) != 0) {
        std::perror(path.c_str());
        std::abort();
    }
}

inline void WriteFile(const std::string& path, std::string_view text) {
    WriteFile(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Removes a file if it exists.
inline void RemoveFile(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// A failed property of the code under test: reported like a crash.
[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "fuzz property violated: %s\n", what);
    std::abort();
}

}  // namespace fuzz
