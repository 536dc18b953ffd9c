// The transfer tool's whole command line over arbitrary arguments.
//
// Input: the arguments after the program name, separated by NUL bytes. The
// run happens in the process's scratch directory, whose "drivers.a" points
// port 1 at a device that does not exist: a command line that passes every
// check reaches the link, fails to open the port and ends there through the
// core's abort, which this target turns into an exception. Arguments that
// could name a file outside the scratch directory ('/') or choose another
// port (an option word with 'p') or overwrite "drivers.a" are skipped, so no run can touch a real
// serial port or a file elsewhere.
//
// Properties: no crash, overrun or undefined behaviour; the run ends with one
// of the documented exit statuses or at the port; a usage error writes the
// usage text and never "host.a"; reaching the port means "host.a" was
// written first.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "core/base/error_handling.h"
#include "fuzz_util.h"
#include "tools/net/net.h"

// The tool's console texts are collected instead of printed: a run writes its
// usage text thousands of times a second. These definitions take the place of
// the platform's.
namespace {
std::string Console;
}

namespace platform {
bool ConsoleIsUtf8() { return false; }
bool ConsoleWrite(std::FILE*, std::string_view cp850) {
    Console.append(cp850);
    return true;
}
bool ConsolePrintf(std::FILE*, const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Console += text;
    return true;
}
}  // namespace platform

namespace {

struct ReachedPort {};

[[noreturn]] void ThrowAtAbort() { throw ReachedPort{}; }

// Empties the scratch directory but for "drivers.a".
void Tidy() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(fuzz::ScratchDir(), ignored)) {
        if (entry.path().filename() != "drivers.a") std::filesystem::remove_all(entry.path(), ignored);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        if (::chdir(fuzz::ScratchDir().c_str()) != 0) fuzz::Fail("cannot enter the scratch directory");
        ErrorHandling::SetAbortHandler(ThrowAtAbort);
        return true;
    }();
    (void)ready;

    std::vector<std::string> words;
    std::string word;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    if (size > 0) words.push_back(word);
    for (const std::string& w : words) {
        if (w.find('/') != std::string::npos || w.find("drivers.a") != std::string::npos) return 0;
        if (!w.empty() && w[0] == '-' && w.find('p') != std::string::npos) return 0;
    }
    if (words.size() > 64) return 0;

    std::vector<char*> argv;
    std::string program = "net";
    argv.push_back(program.data());
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    fuzz::WriteFile(fuzz::ScratchPath("drivers.a"), "[Serial1]\nDevice=./no-such-device\n");
    Console.clear();
    int status = -1;
    bool reachedPort = false;
    try {
        status = Net::Run(static_cast<int>(argv.size() - 1), argv.data());
    } catch (const ReachedPort&) {
        reachedPort = true;
    }
    const bool settings = std::filesystem::exists(fuzz::ScratchPath("host.a"));
    if (reachedPort) {
        if (!settings) fuzz::Fail("the link was started without host.a written");
    } else if (status != Net::EXIT_USAGE && status != Net::EXIT_ERRORS_FILE && status != Net::EXIT_LOG_FILE) {
        // A run cannot end well without a port.
        fuzz::Fail("an exit status other than a command-line fault");
    } else if (status == Net::EXIT_USAGE && settings) {
        fuzz::Fail("a refused command line left host.a behind");
    } else if (status == Net::EXIT_USAGE && Console.find("Uso: net") == std::string::npos &&
               Console.find("No se pudo escribir") == std::string::npos) {
        fuzz::Fail("a refused command line without the usage text");
    }
    Tidy();
    return 0;
}
