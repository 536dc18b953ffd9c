// The transfer tool's whole command line over arbitrary arguments.
//
// Input: the arguments after the program name, separated by NUL bytes. Each
// run starts in the process's scratch directory holding only:
// - "drivers.a", which points port 1 at a device that does not exist: a
//   command line that passes every check reaches the link, fails to open the
//   port and ends there with status 1 and its message (kPortMessage), or
//   ends earlier at a listed name the catalogue does not know, through
//   the core's abort, which this target turns into an exception;
// - "host.a", with a section of its own that the tool must keep;
// - an empty data file for every catalogued file that the command line lists.
// Command lines that could name a file outside the scratch directory ('/'),
// choose a port (-p, as the tool's own option reader finds it) or name
// "drivers.a" are skipped, so no run can touch a real serial port or a file
// elsewhere; so the refusal of -e or -a "drivers.a" is left to the tool's own
// tests.
//
// Properties: no crash, overrun or undefined behaviour, and:
// - -e or -a naming "host.a" or any data file of the catalogue (in any case,
//   listed or not), or -e and -a naming the same file, is refused with status
//   1 and the usage text before anything is created or written: every file
//   stays as it was;
// - a refused command line (one that leaves "host.a" untouched) ends with
//   status 1 and the usage text, or with status 3 or 4 and "No se pudo abrir
//   ", creates no file but the errors and log files it names, each empty, and
//   changes no file;
// - a command line that passed its checks wrote "host.a" keeping the section
//   it held, printed no usage text and left the listed data files as they
//   were; only such a run reaches the port or the core's abort, and it ends
//   at one of them (a run cannot end well without a port).
// Names are compared as the files they name: in the scratch directory, with
// no '/', one spelling names one file, and a listed name selects the
// catalogue's file whatever its case.
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "core/base/ascii_case.h"
#include "core/base/error_handling.h"
#include "core/base/globals.h"
#include "core/base/rwconfig.h"
#include "core/catalogue/dbutil.h"
#include "core/store/datafile_format.h"
#include "fuzz_util.h"
#include "platform/getopt.h"
#include "tools/net/net.h"

// The tool's console texts are collected instead of printed: a run writes its
// usage text thousands of times a second. These definitions take the place of
// the platform's. Each text is kept as the write it came in (the usage text,
// a message and its line end are one write each), so that the tool's own
// texts are told by how a write begins: arguments echoed inside a message
// may hold any text, but never at the start of a write.
namespace {
std::vector<std::string> Console;
}

namespace platform {
bool ConsoleIsUtf8() { return false; }
bool ConsoleWrite(std::FILE*, std::string_view cp850) {
    Console.emplace_back(cp850);
    return true;
}
bool ConsolePrintf(std::FILE*, const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Console.emplace_back(text);
    return true;
}
}  // namespace platform

namespace {

struct CoreAbort {};

[[noreturn]] void ThrowAtAbort() { throw CoreAbort{}; }

const std::string kHostSettings = "host.a";
const std::string kDrivers = "drivers.a";
// The device "drivers.a" gives port 1, and the message of a run that fails
// to open it.
const std::string kDevice = "./no-such-device";
const std::string kPortMessage = "No se pudo abrir el puerto serie: Can't open COM1 (" + kDevice + ")\n";

// Whether the run wrote a text beginning with `start`.
bool Wrote(std::string_view start) {
    for (const std::string& text : Console)
        if (text.starts_with(start)) return true;
    return false;
}
// "host.a" before the run: a section the tool does not write.
const std::string kHostBefore = "[Fuzz]\r\nkeep=yes\r\n\r\n";
// The tool's option letters, as it reads them.
const char* const kOptions = "trfuve:a:p:l:b:d:?";

// What the tool's option reader makes of the arguments: the last -e and -a
// values (empty when absent), whether a port is chosen, and the data files of
// the list.
struct CommandLine {
    std::string errors;
    std::string log;
    bool port = false;
    std::set<std::string> listedDataFiles;  // catalogue file names
};

// The argument vector of a run of the tool over `words`, which it points
// into; a null pointer ends it.
std::vector<char*> Argv(std::vector<std::string>& words) {
    static std::string program = "net";
    std::vector<char*> argv{program.data()};
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    return argv;
}

CommandLine Read(std::vector<std::string>& words) {
    std::vector<char*> argv = Argv(words);  // the reader reorders its own copy
    const int argc = static_cast<int>(argv.size() - 1);

    CommandLine line;
    platform::GetOpt options(argc, argv.data(), kOptions);
    options.opterr = false;
    for (int letter; (letter = options.next()) != -1;) {
        if (letter == 'e') line.errors = options.optarg;
        if (letter == 'a') line.log = options.optarg;
        if (letter == 'p') line.port = true;
    }
    // The first operand is the node list, the others the files.
    for (int i = options.optind + 1; i < argc; ++i) {
        Filecodes::Codes code;
        if (dbUtil::FindFilecodeFromFilename(argv[i], code))
            line.listedDataFiles.insert(dbUtil::GetFilenameFromFilecode(code));
    }
    return line;
}

// Every file of the scratch directory with its bytes.
using Files = std::map<std::string, std::string>;

Files Snapshot() {
    Files files;
    for (const auto& entry : std::filesystem::directory_iterator(fuzz::ScratchDir())) {
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().filename().string()] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

std::string Bytes(const Files& files, const std::string& name) {
    const auto found = files.find(name);
    return found == files.end() ? std::string() : found->second;
}

// Empties the scratch directory.
void Tidy() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(fuzz::ScratchDir(), ignored))
        std::filesystem::remove_all(entry.path(), ignored);
}

// An empty data file: a header without fields, no record.
std::string EmptyDataFile() {
    unsigned char header[DatafileFormat::HEADER_SIZE];
    DatafileFormat::EncodeHeader(DatafileFormat::MakeHeader(nullptr, 0), header);
    return std::string(reinterpret_cast<const char*>(header), sizeof header);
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
    for (const std::string& w : words)
        if (w.find('/') != std::string::npos || w.find(kDrivers) != std::string::npos) return 0;
    if (words.size() > 64) return 0;
    const CommandLine line = Read(words);
    if (line.port) return 0;

    Tidy();
    fuzz::WriteFile(fuzz::ScratchPath(kDrivers), "[Serial1]\nDevice=" + kDevice + "\n");
    fuzz::WriteFile(fuzz::ScratchPath(kHostSettings), kHostBefore);
    for (const std::string& name : line.listedDataFiles) fuzz::WriteFile(fuzz::ScratchPath(name), EmptyDataFile());
    const Files before = Snapshot();

    std::vector<char*> argv = Argv(words);
    Console.clear();
    int status = -1;
    bool aborted = false;
    try {
        status = Net::Run(static_cast<int>(argv.size() - 1), argv.data());
    } catch (const CoreAbort&) {
        aborted = true;
    }
    const Files after = Snapshot();
    // A run is a fresh process to the catalogue and the settings.
    dbUtil::ResetForTesting();
    Global::HostSettings = Config();

    const bool usage = Wrote("Uso: net");
    const bool settingsWritten = Bytes(after, kHostSettings) != kHostBefore;
    const bool reachedPort = std::find(Console.begin(), Console.end(), kPortMessage) != Console.end();

    auto protectedName = [&](const std::string& name) {
        Filecodes::Codes code;
        return AsciiCase::Equal(name, kHostSettings) || AsciiCase::Equal(name, kDrivers) ||
               dbUtil::FindFilecodeFromFilename(name.c_str(), code);
    };
    if (protectedName(line.errors) || protectedName(line.log) || (!line.errors.empty() && line.errors == line.log)) {
        if (aborted || reachedPort || status != Net::EXIT_USAGE || !usage)
            fuzz::Fail("-e or -a naming host.a, a data file or the other's file was not refused");
        if (after != before) fuzz::Fail("a refused -e or -a name let a file be created or written");
    }

    if (!aborted && status != Net::EXIT_USAGE && status != Net::EXIT_ERRORS_FILE && status != Net::EXIT_LOG_FILE)
        fuzz::Fail("an exit status other than a command-line fault");
    if ((aborted || reachedPort) && !settingsWritten) fuzz::Fail("the link was started without host.a written");

    if (!settingsWritten) {
        // Refused before "host.a" (or "host.a" could not be written).
        if (status == Net::EXIT_USAGE && !usage && !Wrote("No se pudo escribir"))
            fuzz::Fail("a refused command line without the usage text");
        if (status != Net::EXIT_USAGE && !Wrote("No se pudo abrir "))
            fuzz::Fail("an errors or log file that could not be opened without its message");
        for (const auto& [name, bytes] : before)
            if (after.count(name) == 0 || Bytes(after, name) != bytes)
                fuzz::Fail("a refused command line changed a file");
        for (const auto& [name, bytes] : after) {
            if (before.count(name) > 0) continue;
            if (name != line.errors && name != line.log)
                fuzz::Fail("a refused command line created a file other than its errors and log files");
            if (!bytes.empty()) fuzz::Fail("a refused command line wrote into its errors or log file");
        }
    } else {
        if (usage) fuzz::Fail("a command line that wrote host.a showed the usage text");
        if (!aborted && !reachedPort) fuzz::Fail("a run that wrote host.a ended neither at the port nor at the abort");
        Config settings;
        if (!settings.Open(kHostSettings) || settings.GetString("Fuzz", "keep", "") != "yes")
            fuzz::Fail("host.a lost a section it held");
        for (const std::string& name : line.listedDataFiles)
            if (after.count(name) == 0 || Bytes(after, name) != Bytes(before, name))
                fuzz::Fail("a listed data file changed before the link was started");
    }
    return 0;
}
