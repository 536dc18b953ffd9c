// A fresh temporary directory for one test (mkdtemp; on Windows a new
// directory of a random name), removed with everything in it when the object
// goes out of scope, also what a test made read-only (which Windows will not
// delete as it stands). Tests run in parallel processes, so every test that
// touches files works inside its own.
//
// A process that ends through exit() while a TempDir is alive removes it
// too. That is how a death test's child ends: started again from the test
// program (the "threadsafe" style, and every death test on Windows), it runs
// the test's fixture, which makes a directory of its own (and may make it
// the current one), and then exits inside the statement under test, past
// every destructor. A directory is removed at exit only by the process that
// made it, so the child of a fork (the "fast" style) leaves its parent's
// directories alone.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>
#ifdef _WIN32
#include <process.h>

#include <random>
#else
#include <unistd.h>
#endif

namespace testsupport {

namespace internal {

// Removes a directory tree. What a first attempt leaves (a read-only file on
// Windows; on POSIX, for a user other than root, a directory without write
// permission) is made writable and removed again; symbolic links are not
// followed.
inline void RemoveTree(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::remove_all(path, error);
    if (!error) return;
    std::error_code ignored;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ignored), end;
         it != end; it.increment(ignored)) {
        if (!it->is_symlink(ignored)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(path, ignored);
}

// The TempDirs alive in this process, each with the process that made it.
class LiveTempDirs {
public:
    static LiveTempDirs& Get() {
        // Made by the first TempDir's constructor, so destroyed at exit()
        // after every TempDir of static duration.
        static LiveTempDirs live;
        return live;
    }
    void Add(const std::filesystem::path& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        dirs_.push_back({path, Self()});
    }
    void Remove(const std::filesystem::path& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        dirs_.erase(std::remove_if(dirs_.begin(), dirs_.end(), [&](const Dir& d) { return d.path == path; }),
                    dirs_.end());
    }
    // Runs at exit() (and so after main returns): removes what no
    // destructor removed, after leaving it if it is the current directory
    // (Windows will not remove a process's current directory).
    ~LiveTempDirs() {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Dir& d : dirs_) {
            if (d.owner != Self()) continue;
            std::error_code error;
            const std::filesystem::path current = std::filesystem::current_path(error);
            if (!error && Inside(current, d.path)) std::filesystem::current_path(d.path.parent_path(), error);
            RemoveTree(d.path);
        }
    }

private:
    struct Dir {
        std::filesystem::path path;
        long owner;
    };
    static bool Inside(const std::filesystem::path& path, const std::filesystem::path& dir) {
        return std::mismatch(dir.begin(), dir.end(), path.begin(), path.end()).first == dir.end();
    }
    static long Self() {
#ifdef _WIN32
        return _getpid();
#else
        return static_cast<long>(getpid());
#endif
    }
    std::mutex mutex_;
    std::vector<Dir> dirs_;
};

}  // namespace internal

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
        internal::LiveTempDirs::Get().Add(path_);
    }
    ~TempDir() {
        internal::RemoveTree(path_);
        internal::LiveTempDirs::Get().Remove(path_);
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
