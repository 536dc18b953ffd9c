#include "tools/net/net.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/ascii_case.h"
#include "core/base/text_numbers.h"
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
#include "platform/path.h"

namespace Net {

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

// The run in progress. The status function is a plain printf-style function
// given to the link, so what it reads is process-wide: the settings, the file
// argument being transferred (`CurFile`, the prefix of every status line) and
// the log of all messages (`debug`). Run starts each run afresh.
struct RunState {
    Settings settings;
    std::string CurFile;
    LineFile debug;
};
RunState current;

// A refused run: the message (none when empty), then the usage text; status 1.
int Refuse(const CommandLine& line) {
    if (!line.refusal->empty()) Message(*line.refusal);
    platform::ConsoleWriteText(stderr, UsageText(line.programName, line.settings.Delay));
    return EXIT_USAGE;
}

// `line` refused with `message` (none when empty).
CommandLine Refused(CommandLine& line, ConsoleText message = {}) {
    line.refusal = std::move(message);
    return std::move(line);
}

// The number options: the setting each fills and the values it may take. A
// port, speed or node number that cannot be is refused, and so is a pause
// that atoi would turn into 0 or a wrapped huge number (a negative pause is
// one of 49 days).
struct NumberOption {
    char letter;
    unsigned Settings::*setting;
    unsigned min;
    unsigned max;
};
constexpr unsigned kIntMax = std::numeric_limits<int>::max();
constexpr NumberOption kNumberOptions[] = {
    {'p', &Settings::Port, 1, kIntMax},
    {'l', &Settings::LocalNode, 1, Comm::MAX_NODES},
    {'b', &Settings::Bauds, 1, kIntMax},
    {'d', &Settings::Delay, 0, kIntMax},
};

// The value of a number option: optional blanks and tabs and an optional '+',
// then decimal digits alone, within [min, max].
bool OptionNumber(std::string_view text, unsigned min, unsigned max, unsigned& value) {
    text.remove_prefix(std::min(text.find_first_not_of(" \t"), text.size()));
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    std::uint64_t number = 0;
    if (!TextNumbers::ReadDigits(text, number) || number < min || number > max) return false;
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
    const std::string line = current.CurFile + ": " + text;
    current.debug.WriteLine(line);
    if (!current.settings.Verbose) return;
    ConsoleText shown = "\r" + AsTyped(current.CurFile) + ": " + text;
    if (line.size() < kStatusWidth) shown += std::string(kStatusWidth - line.size(), ' ');
    platform::ConsoleWriteText(stdout, shown);
}

std::string NodeNumber(unsigned node) { return std::to_string(node); }

// A conversation with the nodes of `mask`. A port that cannot be opened ends
// the run with status 1, as the link's own abort would, but says why: the
// driver's text names the port and the device. Null then.
std::unique_ptr<Comm::Client> Connect(unsigned mask) {
    std::unique_ptr<Comm::Client> client = Comm::Client::Connect(mask, StatusFunction);
    if (client == nullptr) Message(kCannotOpenPort + AsTyped(ErrorHandling::GetLastError()->context));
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
        if (current.settings.Verbose)
            platform::ConsoleWriteText(stdout, "\t" + AsTyped(current.CurFile) + head + result + "\n");
        current.debug.WriteLine(current.CurFile + head + result);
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

// The system's own files, which a report written over would lose: "host.a",
// "drivers.a" and every data file of the catalogue (the preferences are read
// by every run, any other may be a file of this run or of a later one).
std::vector<std::string> SystemFiles() {
    std::vector<std::string> files = {Filenames::HostSettings, Filenames::Drivers};
    for (const dbUtil::FileInfo& info : dbUtil::FileInfos) files.push_back(info.getFilename());
    return files;
}

// The files a run reads or writes besides its reports: the system's files
// and each entry of the file list as typed.
std::vector<std::string> FilesOfTheRun(const std::vector<std::string>& operands) {
    std::vector<std::string> files = SystemFiles();
    for (size_t i = 1; i < operands.size(); ++i) files.push_back(operands[i]);
    return files;
}

// Whether `path` names one of the system's files in any case in the current
// directory ("./CPLU.F"): the catalogue takes such a name for its file, and
// so does a file system that ignores case.
bool SystemFileInAnyCase(const std::string& path) {
    const size_t start = platform::FileNameStart(path);
    const std::string directory = start == 0 ? "." : path.substr(0, start);
    if (!platform::SameFile(directory.c_str(), ".")) return false;
    const std::string name = path.substr(start);
    for (const std::string& file : SystemFiles())
        if (AsciiCase::Equal(name, file)) return true;
    return false;
}

// Why an errors or log file cannot be: one of the system's files or of the
// run's own (emptying it would lose it, and the run would write into it) or
// the same file for both (two streams that empty and overwrite each other).
// A character device has no contents to lose: -e and -a may both name the
// same one.
std::optional<ConsoleText> ReportFilesFault(const std::string& errorsName, const std::string& logName,
                                            const std::vector<std::string>& operands) {
    const std::vector<std::string> files = FilesOfTheRun(operands);
    for (const auto& [name, letter] : {std::pair{errorsName, 'e'}, std::pair{logName, 'a'}}) {
        if (name.empty()) continue;
        bool refused = SystemFileInAnyCase(name);
        for (const std::string& file : files) refused = refused || SameFileAs(name, file);
        if (refused) return kBadReportFile + std::string(1, letter) + ": " + AsTyped(name);
    }
    if (!errorsName.empty() && !logName.empty() && SameFileAs(errorsName, logName) &&
        !platform::IsCharacterDevice(errorsName.c_str()))
        return kSameReportFile + AsTyped(logName);
    return std::nullopt;
}

// Reads the operands into the node set and the file list; the first fault
// found, if any.
std::optional<ConsoleText> ReadOperands(const std::vector<std::string>& operands, bool receive, CommandLine& line) {
    if (!operands.empty() && !CommUtils::ParseNodeList(operands[0], CommUtils::NodeListForm::Net, line.nodes))
        return ConsoleText();
    if (line.nodes.empty()) return kNoNode;
    if (receive && line.nodes.size() > 1) return kOneNodeOnly;
    line.files.assign(operands.begin() + 1, operands.end());
    if (line.files.empty()) return kNoFile;
    return std::nullopt;
}

// Creates the errors file and the log file that were asked for; the exit
// status of the one that cannot be, EXIT_OK when none fails.
int CreateReportFiles(const CommandLine& line, LineFile& errors) {
    if (!line.errorsName.empty() && !errors.Create(line.errorsName)) {
        Message(kCannotOpen + AsTyped(line.errorsName));
        return EXIT_ERRORS_FILE;
    }
    if (!line.logName.empty() && !current.debug.Create(line.logName)) {
        Message(kCannotOpen + AsTyped(line.logName));
        return EXIT_LOG_FILE;
    }
    return EXIT_OK;
}

// Transfers the files of the list in order, each in a link conversation of
// its own with the nodes that took every file before it, and reports each.
// Returns the nodes that took every file, or nothing when the run ends with
// status 1 (a file that cannot be sent, a port that cannot be opened).
std::optional<unsigned> TransferFiles(const CommandLine& line, LineFile& errors) {
    unsigned mask = 0;
    for (unsigned node : line.nodes) mask |= CommUtils::GetNodeBit(node);
    TransferOptions transfer;
    transfer.wholeFile = line.settings.WholeFile;
    transfer.delay = line.settings.Delay;
    transfer.statusFunction = StatusFunction;
    for (const std::string& file : line.files) {
        if (mask == 0) break;
        current.CurFile = file;
        // A name the catalogue does not know still ends the run through the
        // transfer's abort, which shows nothing: say which name it was.
        Filecodes::Codes code;
        if (!dbUtil::FindFilecodeFromFilename(file.c_str(), code)) Message(kUnknownFile + AsTyped(file));
        // A file that cannot be sent ends the run before its first frame, as
        // an unknown name does: the earlier files' reports stand.
        std::string refusal;
        if (line.transmit && !OpenFileToTransmit(file.c_str(), refusal)) {
            Message(refusal);
            return std::nullopt;
        }
        const std::unique_ptr<Comm::Client> client = Connect(mask);
        if (client == nullptr) return std::nullopt;
        if (line.transmit) {
            TransmitFile(*client, file.c_str(), transfer);
        } else {
            ReceiveFile(*client, file.c_str(), *line.nodes.begin(), transfer);
        }
        if (line.settings.Verbose) platform::ConsoleWrite(stdout, "\n");
        mask = ReportFile(*client, mask, errors);
    }
    return mask;
}

// The transfers of a run whose command line passed its checks, from the
// start of the log to the end of the run; the exit status.
int TransferAll(const CommandLine& line, LineFile& errors) {
    std::string list;
    for (unsigned node : line.nodes) list += (list.empty() ? "" : ", ") + NodeNumber(node);
    current.debug.WriteLine("A transmitir a: " + list);

    const std::optional<unsigned> served = TransferFiles(line, errors);
    if (!served) return EXIT_USAGE;
    if (line.transmit && *served != 0) {
        const std::unique_ptr<Comm::Client> client = Connect(*served);
        if (client == nullptr) return EXIT_USAGE;
        client->EndOfTransmission();
    }
    crt::unlink(Filenames::HostSettings);
    // The transfers went on after a report could not be written, so that no
    // register was left half-loaded; the status tells the loss.
    if (errors.Failed()) return EXIT_ERRORS_FILE;
    if (current.debug.Failed()) return EXIT_LOG_FILE;
    return EXIT_OK;
}

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
    CommandLine line;
    line.programName = argc > 0 && argv[0] != nullptr ? argv[0] : "net";
    Settings& settings = line.settings;
    bool receive = false;

    platform::GetOpt options(argc, argv, "trfuve:a:p:l:b:d:?");
    for (int letter; (letter = options.next()) != -1;) {
        switch (letter) {
            case 't': line.transmit = true; break;
            case 'r': receive = true; break;
            case 'f': settings.WholeFile = true; break;
            case 'u': settings.UpdateFile = true; break;
            case 'v': settings.Verbose = true; break;
            case 'e': line.errorsName = options.optarg; break;
            case 'a': line.logName = options.optarg; break;
            default: {
                const auto number = std::find_if(std::begin(kNumberOptions), std::end(kNumberOptions),
                                                 [&](const NumberOption& o) { return o.letter == letter; });
                if (number == std::end(kNumberOptions)) return Refused(line);
                if (!OptionNumber(options.optarg, number->min, number->max, settings.*number->setting))
                    return Refused(line, kBadNumber + std::string(1, number->letter) + ": " + AsTyped(options.optarg));
            }
        }
    }

    if (line.transmit == receive) return Refused(line, kModesTransmit);
    if (settings.WholeFile == settings.UpdateFile) return Refused(line, kModesWhole);

    const std::vector<std::string> operands(argv + options.optind, argv + argc);
    if (std::optional<ConsoleText> fault = ReportFilesFault(line.errorsName, line.logName, operands))
        return Refused(line, std::move(*fault));
    if (std::optional<ConsoleText> fault = ReadOperands(operands, receive, line)) {
        line.refusedOperands = true;
        return Refused(line, std::move(*fault));
    }
    return line;
}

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
    current.CurFile.clear();
    current.debug.Close();

    const CommandLine line = ParseCommandLine(argc, argv);
    if (line.refusal && !line.refusedOperands) return Refuse(line);
    current.settings = line.settings;
    LineFile errors;
    if (const int status = CreateReportFiles(line, errors); status != EXIT_OK) return status;
    if (line.refusal) return Refuse(line);

    // Settings that did not reach the file must not reach the line: an old
    // "host.a" would be loaded in their place.
    const Settings& settings = line.settings;
    if (!WriteHostSettings(settings.Port, settings.Bauds, settings.LocalNode, line.nodes.size() > 1)) {
        Message(kCannotWrite + std::string(Filenames::HostSettings));
        return EXIT_USAGE;
    }
    Global::Init();
    return TransferAll(line, errors);
}

}  // namespace Net
