#include "tools/net/net.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <vector>

#include "core/catalogue/dbutil.h"
#include "core/catalogue/filecodes.h"
#include "core/catalogue/startup.h"
#include "core/link/communications.h"
#include "core/link/node_list.h"
#include "core/link/transfer.h"
#include "platform/console.h"
#include "platform/crt_io.h"
#include "platform/file_commit.h"
#include "platform/file_identity.h"
#include "platform/getopt.h"

namespace Net {

bool Verbose = false;
bool WholeFile = false;
bool UpdateFile = false;
unsigned Delay = DEFAULT_DELAY;
unsigned LocalNode = DEFAULT_LOCALNODE;
unsigned Bauds = DEFAULT_BAUDS;
unsigned Port = DEFAULT_PORT;

namespace {

// The tool's texts, in code page 850.
const char* const kUsageTail =
    " -[t | r] [-v] -[f | u] -p port [-l nodo_local] [-b velocidad] [-d demora] [-e archivo] [-a archivo] nodos "
    "archivo1.f archivo2.f...";
const char* const kModesTransmit = "Los modos recibir/transmitir son obligatorios y autoexcluyentes";
const char* const kModesWhole = "Los modos archivo completo/actualizaci\xA2n son obligatorios y autoexcluyentes";
const char* const kCannotOpen = "No se pudo abrir ";
const char* const kNoNode = "No se ha especificado ning\xA3n nodo";
const char* const kOneNodeOnly = "S\xA2lo puede recibirse archivos de una caja";
const char* const kNoFile = "No se ha especificado ning\xA3n archivo";
const char* const kBadNumber = "Valor inv\xA0lido para -";
const char* const kBadReportFile = "Archivo inv\xA0lido para -";
const char* const kSameReportFile = "Los archivos de -e y -a deben ser distintos: ";
const char* const kCannotWrite = "No se pudo escribir ";
const char* const kUnknownFile = "Archivo de datos desconocido: ";
const char* const kCannotOpenPort = "No se pudo abrir el puerto serie: ";

// Width of the console status line that each status text overwrites.
constexpr size_t kStatusWidth = 79;
// Size of the status function's formatting buffer.
constexpr unsigned kStatusBufferSize = 1024;

using platform::ConsoleText;

// Names typed by the user are shown as typed, not converted as code page 850.
ConsoleText AsTyped(const std::string& name) { return ConsoleText::AsTyped(name); }

void Message(const ConsoleText& text) { platform::ConsoleWriteText(stderr, text + "\n"); }

// A text output file in the platform's text mode (lines end with CR LF),
// created or emptied when opened. Each line is flushed at once, so that what
// was written stands even when the process ends through an abort. A line
// that cannot be written (a full disk) is reported once on standard error;
// the file then takes no more lines and stays failed, so that the run can
// end with the file's status instead of passing the loss off as success.
class LineFile {
public:
    bool Create(const std::string& path) {
        name_ = path;
        failed_ = false;
        out_.open(path, std::ios::binary | std::ios::out | std::ios::trunc);
        return out_.is_open();
    }
    bool IsOpen() const { return out_.is_open(); }
    bool Failed() const { return failed_; }
    void Close() {
        if (out_.is_open()) out_.close();
        failed_ = false;
    }
    void WriteLine(const std::string& text) {
        if (!out_.is_open() || failed_) return;
        out_ << text << "\r\n";
        out_.flush();
        if (!out_) {
            failed_ = true;
            Message(kCannotWrite + AsTyped(name_));
        }
    }

private:
    std::ofstream out_;
    std::string name_;
    bool failed_ = false;
};

// The file argument being transferred (prefix of every status line) and the
// log of all messages: process-wide, as the status function is a plain
// printf-style function given to the link.
std::string CurFile;
LineFile debug;

// Ends a run with an exit status; caught in Run.
struct EndRun {
    int status;
};

[[noreturn]] void Usage(const std::string& programName) {
    platform::ConsoleWriteText(stderr, UsageText(programName, Delay));
    throw EndRun{EXIT_USAGE};
}

[[noreturn]] void MessageAndUsage(const ConsoleText& message, const std::string& programName) {
    Message(message);
    Usage(programName);
}

// The value of a number option: decimal digits only (after optional blanks
// and '+'), within [min, max]. Anything else is refused before anything is
// written or sent: atoi would turn it into 0 or a wrapped huge number (a
// negative pause is one of 49 days).
bool OptionNumber(const char* text, unsigned min, unsigned max, unsigned& value) {
    const std::string word = text;
    size_t i = 0;
    while (i < word.size() && (word[i] == ' ' || word[i] == '\t')) ++i;
    if (i < word.size() && word[i] == '+') ++i;
    if (i == word.size()) return false;
    unsigned long long number = 0;
    const auto result = std::from_chars(word.data() + i, word.data() + word.size(), number);
    if (result.ec != std::errc() || result.ptr != word.data() + word.size()) return false;
    if (number < min || number > max) return false;
    value = static_cast<unsigned>(number);
    return true;
}

// The tool's status sink, given to every link conversation: the text with the
// file name in front goes to the log and, in verbose mode, overwrites the
// console's status line.
void StatusFunction(const char* format, ...) {
    char text[kStatusBufferSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const std::string line = CurFile + ": " + text;
    debug.WriteLine(line);
    if (!Verbose) return;
    ConsoleText shown = "\r" + AsTyped(CurFile) + ": " + text;
    if (line.size() < kStatusWidth) shown += std::string(kStatusWidth - line.size(), ' ');
    platform::ConsoleWriteText(stdout, shown);
}

std::string NodeNumber(unsigned node) { return std::to_string(node); }

// A conversation with the nodes of `mask`. A port that cannot be opened ends
// the run with status 1, as the link's own abort would, but says why: the
// driver's text names the port and the device.
std::unique_ptr<Comm::Client> Connect(unsigned mask) {
    std::unique_ptr<Comm::Client> client = Comm::Client::Connect(mask, StatusFunction);
    if (client == nullptr) {
        Message(kCannotOpenPort + AsTyped(ErrorHandling::GetLastError()->context));
        throw EndRun{EXIT_USAGE};
    }
    return client;
}

// The report of one file: a line per node of the file's mask, "OK" or the
// description of the node's error. Returns the nodes that took the file.
unsigned ReportFile(const Comm::Client& client, unsigned fileMask, LineFile& errors) {
    unsigned mask = 0;
    CommUtils::ForEachNode(fileMask, [&](unsigned node) {
        const std::string head = ", nodo " + NodeNumber(node) + ": ";
        const ErrorHandling::ErrNo status = client.NodeStatus[node - 1];
        const std::string result =
            status == ErrorHandling::ERR_NONE ? "OK" : ErrorHandling::GetErrorDescription(status);
        if (Verbose) platform::ConsoleWriteText(stdout, "\t" + AsTyped(CurFile) + head + result + "\n");
        debug.WriteLine(CurFile + head + result);
        if (status == ErrorHandling::ERR_NONE) {
            mask |= CommUtils::GetNodeBit(node);
        } else {
            errors.WriteLine(NodeNumber(node) + ": " + result);
        }
    });
    return mask;
}

// Whether writing `a` and writing `b` reach the same file: the same file
// when both exist, whatever their spelling or the links they go through;
// the same directory entry when a file does not exist yet.
bool SameFileAs(const std::string& a, const std::string& b) {
    return platform::SameFile(a.c_str(), b.c_str()) || platform::SameTarget(a.c_str(), b.c_str());
}

// The files a run reads or writes besides its reports: "host.a", "drivers.a",
// "prefs.f" (read at start-up by every run) and each data file of the list,
// both as typed and as the catalogue selects it (its own file of that name,
// in any case, in the current directory).
std::vector<std::string> FilesOfTheRun(const std::vector<std::string>& operands) {
    std::vector<std::string> files = {Filenames::HostSettings, Filenames::Drivers, Filenames::Preferences};
    for (size_t i = 1; i < operands.size(); ++i) {
        files.push_back(operands[i]);
        Filecodes::Codes code;
        if (dbUtil::FindFilecodeFromFilename(operands[i].c_str(), code))
            files.push_back(dbUtil::GetFilenameFromFilecode(code));
    }
    return files;
}

// Refuses, before anything is opened, an errors or log file that is one of
// the run's own files (emptying it would lose it, and the run would write
// into it) or the same file for both (two streams that empty and overwrite
// each other). A character device has no contents to lose: -e and -a may
// both name the same one.
void CheckReportFiles(const std::string& errorsName, const std::string& logName,
                      const std::vector<std::string>& operands, const std::string& programName) {
    const std::vector<std::string> files = FilesOfTheRun(operands);
    for (const auto& [name, letter] : {std::pair{errorsName, 'e'}, std::pair{logName, 'a'}}) {
        if (name.empty()) continue;
        for (const std::string& file : files) {
            if (SameFileAs(name, file))
                MessageAndUsage(kBadReportFile + std::string(1, letter) + ": " + AsTyped(name), programName);
        }
    }
    if (!errorsName.empty() && !logName.empty() && SameFileAs(errorsName, logName) &&
        !platform::IsCharacterDevice(errorsName.c_str()))
        MessageAndUsage(kSameReportFile + AsTyped(logName), programName);
}

int RunChecked(int argc, char** argv) {
    const std::string programName = argc > 0 && argv[0] != nullptr ? argv[0] : "net";
    bool transmit = false;
    bool receive = false;
    std::string errorsName;
    std::string logName;

    platform::GetOpt options(argc, argv, "trfuve:a:p:l:b:d:?");
    for (int letter; (letter = options.next()) != -1;) {
        unsigned* number = nullptr;
        unsigned min = 0;
        unsigned max = std::numeric_limits<int>::max();
        switch (letter) {
            case 't': transmit = true; break;
            case 'r': receive = true; break;
            case 'f': WholeFile = true; break;
            case 'u': UpdateFile = true; break;
            case 'v': Verbose = true; break;
            case 'e': errorsName = options.optarg; break;
            case 'a': logName = options.optarg; break;
            // A port, speed or node number that cannot be is refused here.
            case 'p':
                number = &Port;
                min = 1;
                break;
            case 'l':
                number = &LocalNode;
                min = 1;
                max = Comm::MAX_NODES;
                break;
            case 'b':
                number = &Bauds;
                min = 1;
                break;
            case 'd': number = &Delay; break;
            default: Usage(programName);
        }
        if (number != nullptr && !OptionNumber(options.optarg, min, max, *number)) {
            MessageAndUsage(kBadNumber + std::string(1, static_cast<char>(letter)) + ": " + AsTyped(options.optarg),
                            programName);
        }
    }

    if (transmit == receive) MessageAndUsage(kModesTransmit, programName);
    if (WholeFile == UpdateFile) MessageAndUsage(kModesWhole, programName);

    std::vector<std::string> operands(argv + options.optind, argv + argc);
    CheckReportFiles(errorsName, logName, operands, programName);

    LineFile errors;
    if (!errorsName.empty() && !errors.Create(errorsName)) {
        Message(kCannotOpen + AsTyped(errorsName));
        return EXIT_ERRORS_FILE;
    }
    if (!logName.empty() && !debug.Create(logName)) {
        Message(kCannotOpen + AsTyped(logName));
        return EXIT_LOG_FILE;
    }

    std::set<unsigned> nodes;
    if (!operands.empty() && !CommUtils::ParseNodeList(operands[0], CommUtils::NodeListForm::Net, nodes))
        Usage(programName);
    if (nodes.empty()) MessageAndUsage(kNoNode, programName);
    if (receive && nodes.size() > 1) MessageAndUsage(kOneNodeOnly, programName);
    const std::vector<std::string> files(operands.begin() + 1, operands.end());
    if (files.empty()) MessageAndUsage(kNoFile, programName);

    // Settings that did not reach the file must not reach the line: an old
    // "host.a" would be loaded in their place.
    if (!WriteHostSettings(Port, Bauds, LocalNode, nodes.size() > 1)) {
        Message(kCannotWrite + std::string(Filenames::HostSettings));
        return EXIT_USAGE;
    }
    Global::Init();

    unsigned mask = 0;
    std::string list;
    for (unsigned node : nodes) {
        mask |= CommUtils::GetNodeBit(node);
        list += (list.empty() ? "" : ", ") + NodeNumber(node);
    }
    debug.WriteLine("A transmitir a: " + list);

    TransferOptions transfer;
    transfer.wholeFile = WholeFile;
    transfer.delay = Delay;
    transfer.statusFunction = StatusFunction;
    for (const std::string& file : files) {
        if (mask == 0) break;
        CurFile = file;
        // A file that cannot be sent ends the run before its first frame, as
        // an unknown name does: the earlier files' reports stand.
        // A name the catalogue does not know still ends the run through the
        // transfer's abort, which shows nothing: say which name it was.
        Filecodes::Codes code;
        if (!dbUtil::FindFilecodeFromFilename(CurFile.c_str(), code)) Message(kUnknownFile + AsTyped(CurFile));
        std::string refusal;
        if (transmit && !OpenFileToTransmit(CurFile.c_str(), refusal)) {
            Message(refusal);
            return EXIT_USAGE;
        }
        const std::unique_ptr<Comm::Client> client = Connect(mask);
        if (transmit) {
            TransmitFile(*client, CurFile.c_str(), transfer);
        } else {
            ReceiveFile(*client, CurFile.c_str(), *nodes.begin(), transfer);
        }
        if (Verbose) platform::ConsoleWrite(stdout, "\n");
        mask = ReportFile(*client, mask, errors);
    }

    if (transmit && mask != 0) {
        Connect(mask)->EndOfTransmission();
    }
    crt::unlink(Filenames::HostSettings);
    // The transfers went on after a report could not be written, so that no
    // register was left half-loaded; the status tells the loss.
    if (errors.Failed()) return EXIT_ERRORS_FILE;
    if (debug.Failed()) return EXIT_LOG_FILE;
    return EXIT_OK;
}

}  // namespace

platform::ConsoleText UsageText(const std::string& programName, unsigned delay) {
    const std::string lines[] = {
        kUsageTail,
        "\t-t: transmite",
        "\t-r: recibe",
        "\t-v: verbosea",
        "\t-f: transmite archivo completo",
        "\t-u: actualiza archivo",
        "\t-e: guarda en 'archivo' los errores producidos",
        "\t-a: guarda en 'archivo' todos los mensajes producidos",
        "\t-p: puerto serie a utilizar (1=COM1, etc.; default: " + std::to_string(DEFAULT_PORT) + ")",
        "\t-l: nodo local para el host (default=" + std::to_string(DEFAULT_LOCALNODE) + ")",
        "\t-b: velocidad en baudios (default=" + std::to_string(DEFAULT_BAUDS) + ")",
        "\t-d: demora entre paquetes (milisegundos; default: " + std::to_string(delay) + ")",
        "\tnodos: nodos a transmitir. Ejemplos:",
        "\t\t1,2,4: Uno, dos y cuatro",
        "\t\t1_4: de uno a cuatro (equivalente a 1,2,3,4)",
    };
    ConsoleText text = "Uso: " + AsTyped(programName);
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

int Run(int argc, char** argv) {
    Verbose = false;
    WholeFile = false;
    UpdateFile = false;
    Delay = DEFAULT_DELAY;
    LocalNode = DEFAULT_LOCALNODE;
    Bauds = DEFAULT_BAUDS;
    Port = DEFAULT_PORT;
    CurFile.clear();
    debug.Close();
    try {
        return RunChecked(argc, argv);
    } catch (const EndRun& end) {
        return end.status;
    }
}

}  // namespace Net
