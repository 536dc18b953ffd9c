// The built programs run as child processes by the tests: started with
// fork/exec (on Windows CreateProcessA) in a directory of the test's own,
// their standard output and error sent to files, optionally under a file-size
// limit or in a given locale (POSIX only); and the work directory the tool
// tests run them in.
//
// Thread-safety: Start forks the process; call it from the test thread only.
// ZELBRIN_BIN_DIR (set by the test build) names the build's bin directory.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/arguments.h"
#include "support/files.h"
#include "support/temp_dir.h"

#ifndef _WIN32
extern char** environ;
#endif

namespace testsupport {

// Full path of a program of the build.
inline std::string BuiltProgram(const std::string& program) {
#ifdef _WIN32
    return std::string(ZELBRIN_BIN_DIR) + "/" + program + ".exe";
#else
    return std::string(ZELBRIN_BIN_DIR) + "/" + program;
#endif
}

// One run of a program of the build.
struct Launch {
    std::string program;            // name in the build's bin directory
    std::vector<std::string> args;  // after the program name
    std::filesystem::path dir;      // working directory of the run
    std::string out;                // file that receives the standard output
    std::string err;                // file that receives the standard error
    std::string in;                 // file read as standard input; empty: none given
    long fileSizeLimit = -1;        // RLIMIT_FSIZE in bytes, -1 for none
    // Whether the run starts with SIGXFSZ ignored, so that a write past the
    // limit fails with EFBIG as on a full disk; false leaves the signal to
    // the program (the tools ignore it themselves).
    bool ignoreSizeSignal = true;
    // LANG of the run, with LC_ALL and LC_CTYPE removed so that it decides;
    // empty keeps the test's own environment.
    std::string locale;
};

#ifdef _WIN32
using Process = HANDLE;

// The command line a Windows program's C runtime splits back into `words`.
inline std::string CommandLine(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) {
        if (!line.empty()) line += ' ';
        if (!word.empty() && word.find_first_of(" \t\"") == std::string::npos) {
            line += word;
            continue;
        }
        line += '"';
        size_t backslashes = 0;
        for (char c : word) {
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            // Backslashes before a quote are doubled, the quote escaped.
            line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
            backslashes = 0;
            line += c;
        }
        line.append(2 * backslashes, '\\');
        line += '"';
    }
    return line;
}

// Starts the program and returns its process handle. A file-size limit and
// a locale have no Windows counterpart; the tests that need them are
// built for POSIX only.
inline Process Start(const Launch& launch) {
    const std::string path = BuiltProgram(launch.program);
    std::vector<std::string> words{path};
    words.insert(words.end(), launch.args.begin(), launch.args.end());
    std::string line = CommandLine(words);

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    auto output = [&](const std::string& name) {
        return CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE out = output(launch.out);
    HANDLE err = output(launch.err);
    HANDLE in =
        CreateFileA(launch.in.empty() ? "NUL" : launch.in.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION info{};
    const std::string dir = launch.dir.string();
    // Wine reports a child that died while Wine was still setting it up,
    // before any code of the program ran, as ERROR_INTERNAL_ERROR; it happens
    // now and then on a busy machine and says nothing about the program, so
    // the start is tried again.
    const bool opened = out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE;
    DWORD failure = opened ? ERROR_SUCCESS : GetLastError();
    bool started = false;
    for (int attempt = 1; opened; ++attempt) {
        started =
            CreateProcessA(path.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, dir.c_str(), &startup, &info);
        if (started) break;
        failure = GetLastError();
        if (failure != ERROR_INTERNAL_ERROR || attempt == 5) break;
        std::fprintf(stderr, "%s failed to start under Wine (attempt %d), trying again\n", path.c_str(), attempt);
    }
    for (HANDLE h : {out, err, in})
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (!started) {
        std::fprintf(stderr, "%s could not be started (stdout %s, stderr %s, stdin %s): error %lu\n", path.c_str(),
                     out == INVALID_HANDLE_VALUE ? "not opened" : "open",
                     err == INVALID_HANDLE_VALUE ? "not opened" : "open",
                     in == INVALID_HANDLE_VALUE ? "not opened" : "open", static_cast<unsigned long>(failure));
        return nullptr;
    }
    CloseHandle(info.hThread);
    return info.hProcess;
}

// Exit status of a finished child.
inline int Wait(Process process) {
    if (process == nullptr) return -1;
    DWORD status = 0;
    const bool ok = WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0 && GetExitCodeProcess(process, &status);
    CloseHandle(process);
    return ok ? static_cast<int>(status) : -1;
}

// The C runtime's text mode writes a console line end as CR LF; the tests
// state console output with LF.
inline std::string ConsoleText(std::string text) {
    std::string::size_type at = 0;
    while ((at = text.find("\r\n", at)) != std::string::npos) text.erase(at, 1);
    return text;
}
#else
using Process = pid_t;

// Starts the program and returns its process id (the child never returns).
inline Process Start(const Launch& launch) {
    const std::string path = BuiltProgram(launch.program);
    Arguments arguments(path.c_str(), launch.args);

    // The environment is made before the fork: the child may not allocate.
    std::vector<std::string> settings;
    for (char** e = environ; *e != nullptr; ++e) {
        const bool replaced =
            !launch.locale.empty() && (std::strncmp(*e, "LC_ALL=", 7) == 0 || std::strncmp(*e, "LC_CTYPE=", 9) == 0 ||
                                       std::strncmp(*e, "LANG=", 5) == 0);
        if (!replaced) settings.emplace_back(*e);
    }
    if (!launch.locale.empty()) settings.push_back("LANG=" + launch.locale);
    std::vector<char*> envp;
    for (auto& s : settings) envp.push_back(s.data());
    envp.push_back(nullptr);

    const pid_t pid = fork();
    if (pid != 0) return pid;
    // Child: only async-signal-safe calls until exec.
    const int o = open(launch.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(launch.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || chdir(launch.dir.c_str()) != 0) _exit(127);
    close(o);
    close(e);
    if (!launch.in.empty()) {
        const int i = open(launch.in.c_str(), O_RDONLY);
        if (i < 0 || dup2(i, 0) < 0) _exit(127);
        close(i);
    }
    if (launch.fileSizeLimit >= 0) {
        // An ignored signal stays ignored across exec.
        if (launch.ignoreSizeSignal) signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(launch.fileSizeLimit);
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    execve(path.c_str(), arguments.argv(), envp.data());
    _exit(127);
}

// Exit status of a finished child, or 1000 + the signal that ended it.
inline int Wait(Process pid) {
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
    return -1;
}

inline std::string ConsoleText(std::string text) { return text; }
#endif

struct Result {
    int status = -1;  // as Wait gives it
    std::string out;
    std::string err;
};

// Runs the program to its end and reads back what it wrote.
inline Result Run(const Launch& launch) {
    Result result;
    result.status = Wait(Start(launch));
    result.out = ConsoleText(ReadFile(launch.out));
    result.err = ConsoleText(ReadFile(launch.err));
    return result;
}

// A fresh temporary directory whose subdirectory `Work()` is where the
// programs run; their captured output lands in `Root()` beside it, so it
// never shows among the files a run made.
class WorkDir {
public:
    WorkDir() { std::filesystem::create_directory(Work()); }
    ~WorkDir() {
        // A test may have taken the write permission away from the work directory.
        std::error_code ignored;
        std::filesystem::permissions(Work(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ignored);
    }
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

    std::filesystem::path Root() const { return root_.path(); }
    std::filesystem::path Work() const { return root_.path() / "w"; }
    // The name's bytes are kept as given (see TempDir::file).
    std::string Path(const std::string& name) const { return Work().string() + "/" + name; }

    // Runs a program of the build in the work directory (or in `subdir` of
    // it), its output captured in Root(), in a locale whose console is not
    // UTF-8 unless `locale` names another one: messages then come out as the
    // tools' code page 850 bytes. A file-size limit leaves SIGXFSZ to the
    // program.
    Result RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& locale = "C",
                      const std::string& subdir = "", long fileSizeLimit = -1) const {
        Launch launch;
        launch.program = program;
        launch.args = args;
        launch.dir = subdir.empty() ? Work() : Work() / subdir;
        launch.out = (Root() / "stdout").string();
        launch.err = (Root() / "stderr").string();
        launch.fileSizeLimit = fileSizeLimit;
        launch.ignoreSizeSignal = false;
        launch.locale = locale;
        return Run(launch);
    }

private:
    TempDir root_;  // removed after the destructor body has run
};

}  // namespace testsupport
