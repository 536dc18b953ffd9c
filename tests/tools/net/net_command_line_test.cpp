// The transfer tool's command line, run in-process: the node list, the usage
// text, every check that ends the run before "host.a" is written, and the
// files each of them leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/link/transfer.h"
#include "support/arguments.h"
#include "support/fresh_catalogue.h"
#include "tools/net/net.h"

namespace {

using testsupport::Exists;
using testsupport::FreshCatalogue;
using testsupport::ReadFile;
using testsupport::WriteFile;

const char kUsage[] =
    "Uso: net -[t | r] [-v] -[f | u] -p port [-l nodo_local] [-b velocidad] [-d demora] [-e archivo] "
    "[-a archivo] nodos archivo1.f archivo2.f...\n"
    "\t-t: transmite\n"
    "\t-r: recibe\n"
    "\t-v: verbosea\n"
    "\t-f: transmite archivo completo\n"
    "\t-u: actualiza archivo\n"
    "\t-e: guarda en 'archivo' los errores producidos\n"
    "\t-a: guarda en 'archivo' todos los mensajes producidos\n"
    "\t-p: puerto serie a utilizar (1=COM1, etc.; default: 1)\n"
    "\t-l: nodo local para el host (default=32)\n"
    "\t-b: velocidad en baudios (default=115200)\n"
    "\t-d: demora entre paquetes (milisegundos; default: 10)\n"
    "\tnodos: nodos a transmitir. Ejemplos:\n"
    "\t\t1,2,4: Uno, dos y cuatro\n"
    "\t\t1_4: de uno a cuatro (equivalente a 1,2,3,4)\n";

std::string UsageWithDelay(const std::string& delay) {
    std::string text = kUsage;
    const std::string from = "default: 10)";
    text.replace(text.find(from), from.size(), "default: " + delay + ")");
    return text;
}

// One in-process run in the current directory, with standard error captured.
struct RunResult {
    int status;
    std::string err;
};

RunResult RunNet(std::vector<std::string> args) {
    testsupport::Arguments arguments("net", std::move(args));
    testing::internal::CaptureStderr();
    const int status = Net::Run(arguments.argc(), arguments.argv());
    return {status, testing::internal::GetCapturedStderr()};
}

// What a command line asks for, in one line of text.
std::string Describe(const Net::CommandLine& line) {
    const Net::Settings& s = line.settings;
    std::string text = line.transmit ? "transmit" : "receive";
    text += " verbose=" + std::to_string(s.Verbose) + " whole=" + std::to_string(s.WholeFile) +
            " update=" + std::to_string(s.UpdateFile) + " port=" + std::to_string(s.Port) +
            " bauds=" + std::to_string(s.Bauds) + " local=" + std::to_string(s.LocalNode) +
            " delay=" + std::to_string(s.Delay) + " errors=" + line.errorsName + " log=" + line.logName + " nodes=";
    for (unsigned node : line.nodes) text += std::to_string(node) + ",";
    text += " files=";
    for (const std::string& file : line.files) text += file + ",";
    return text;
}

class NetCommandLine : public testing::Test {
protected:
    // Messages come out as the tool's code page 850 bytes.
    void SetUp() override {
        unsetenv("LC_ALL");
        unsetenv("LC_CTYPE");
        unsetenv("LANG");
    }
    // Nothing but what the case itself asked for may be in the directory.
    std::vector<std::string> Files() const { return testsupport::Listing(std::filesystem::current_path()); }
    FreshCatalogue dir_;
};

TEST_F(NetCommandLine, UsageTextIsExact) {
    EXPECT_EQ(Net::UsageText("net", 10), kUsage);
    const RunResult help = RunNet({"-?"});
    EXPECT_EQ(help.status, 1);
    EXPECT_EQ(help.err, kUsage);
    // The delay line shows a -d read before the fault.
    const RunResult late = RunNet({"-d", "50", "-t", "-?"});
    EXPECT_EQ(late.err, UsageWithDelay("50"));
}

struct ParsedCase {
    std::vector<std::string> args;
    std::string described;
};

// The settings and the rest of what the parser reads from accepted command
// lines: every option, letters grouped and values attached, a later option
// over an earlier one, options after the operands and after "--" none.
TEST_F(NetCommandLine, ParserFillsTheSettings) {
    const std::string defaults = " port=1 bauds=115200 local=32 delay=10 errors= log=";
    const ParsedCase cases[] = {
        {{"-t", "-f", "1", "plu.f"}, "transmit verbose=0 whole=1 update=0" + defaults + " nodes=1, files=plu.f,"},
        {{"-r", "-u", "-v", "-p", "2", "-b", "9600", "-l", "31", "-d", "0", "-e", "err.txt", "-a", "log.txt", "7",
          "plu.f", "dtos.f"},
         "receive verbose=1 whole=0 update=1 port=2 bauds=9600 local=31 delay=0 errors=err.txt log=log.txt nodes=7, "
         "files=plu.f,dtos.f,"},
        {{"-tvf", "-p3", "-d25", "-eerr.txt", "1_3", "plu.f"},
         "transmit verbose=1 whole=1 update=0 port=3 bauds=115200 local=32 delay=25 errors=err.txt log= "
         "nodes=1,2,3, files=plu.f,"},
        {{"-t", "-f", "-p", "2", "-p", "4", "-l", "5", "-l", "6", "-a", "a.txt", "-a", "b.txt", "2,1", "plu.f"},
         "transmit verbose=0 whole=1 update=0 port=4 bauds=115200 local=6 delay=10 errors= log=b.txt nodes=1,2, "
         "files=plu.f,"},
        {{"4 1_3", "plu.f", "-t", "-b", " \t+19200", "-f", "-l", "32", "-d", "2147483647", "dtos.f"},
         "transmit verbose=0 whole=1 update=0 port=1 bauds=19200 local=32 delay=2147483647 errors= log= "
         "nodes=1,2,3,4, files=plu.f,dtos.f,"},
        {{"-t", "-f", "--", "1", "-v"}, "transmit verbose=0 whole=1 update=0" + defaults + " nodes=1, files=-v,"},
    };
    for (const ParsedCase& c : cases) {
        testsupport::Arguments arguments("net", c.args);
        const Net::CommandLine line = Net::ParseCommandLine(arguments.argc(), arguments.argv());
        EXPECT_FALSE(line.refusal.has_value()) << c.described;
        EXPECT_EQ(line.programName, "net");
        EXPECT_EQ(Describe(line), c.described);
    }
    EXPECT_EQ(Files(), std::vector<std::string>{});
}

struct FaultCase {
    std::vector<std::string> args;
    std::string err;  // before the usage text
    bool usage;       // the usage text follows
    int status;
};

// Every check that stops the run before "host.a": messages, exit statuses and
// the files left (none but the errors and log files once they were opened).
TEST_F(NetCommandLine, FaultsStopBeforeAnythingIsSent) {
    const std::string modesTR = "Los modos recibir/transmitir son obligatorios y autoexcluyentes\n";
    const std::string modesFU = "Los modos archivo completo/actualizaci\xA2n son obligatorios y autoexcluyentes\n";
    const FaultCase cases[] = {
        {{"-x", "-t", "-f", "1", "plu.f"}, "net: invalid option -- 'x'\n", true, 1},
        {{"-t", "-f", "1", "plu.f", "-p"}, "net: option requires an argument -- 'p'\n", true, 1},
        {{"-t", "-r", "-f", "1", "plu.f"}, modesTR, true, 1},
        {{"-f", "1", "plu.f"}, modesTR, true, 1},
        {{"-tr", "-fu", "1", "plu.f"}, modesTR, true, 1},  // the first fault only
        {{"-t", "-f", "-u", "1", "plu.f"}, modesFU, true, 1},
        {{"-t", "1", "plu.f"}, modesFU, true, 1},
        {{"-t", "-f"}, "No se ha especificado ning\xA3n nodo\n", true, 1},
        {{"-t", "-f", ","}, "No se ha especificado ning\xA3n nodo\n", true, 1},
        {{"-r", "-f", "1,2", "plu.f"}, "S\xA2lo puede recibirse archivos de una caja\n", true, 1},
        {{"-r", "-f", "1_2", "plu.f"}, "S\xA2lo puede recibirse archivos de una caja\n", true, 1},
        {{"-t", "-f", "1_4"}, "No se ha especificado ning\xA3n archivo\n", true, 1},
        {{"-t", "-f", "0", "plu.f"}, "", true, 1},
        {{"-t", "-f", "1,33", "plu.f"}, "", true, 1},
        {{"-t", "-f", "1_40", "plu.f"}, "", true, 1},
        // Numbers that cannot be a pause, port, node or speed.
        {{"-t", "-f", "-d", "-1", "1", "plu.f"}, "Valor inv\xA0lido para -d: -1\n", true, 1},
        {{"-t", "-f", "-d", "x", "1", "plu.f"}, "Valor inv\xA0lido para -d: x\n", true, 1},
        {{"-t", "-f", "-d10ms", "1", "plu.f"}, "Valor inv\xA0lido para -d: 10ms\n", true, 1},
        {{"-t", "-f", "-d", "4294967295", "1", "plu.f"}, "Valor inv\xA0lido para -d: 4294967295\n", true, 1},
        {{"-t", "-f", "-p", "-1", "1", "plu.f"}, "Valor inv\xA0lido para -p: -1\n", true, 1},
        {{"-t", "-f", "-p", "0", "1", "plu.f"}, "Valor inv\xA0lido para -p: 0\n", true, 1},
        {{"-t", "-f", "-l", "0", "1", "plu.f"}, "Valor inv\xA0lido para -l: 0\n", true, 1},
        {{"-t", "-f", "-l", "33", "1", "plu.f"}, "Valor inv\xA0lido para -l: 33\n", true, 1},
        {{"-t", "-f", "-b", "", "1", "plu.f"}, "Valor inv\xA0lido para -b: \n", true, 1},
        {{"-t", "-f", "-b", "-9600", "1", "plu.f"}, "Valor inv\xA0lido para -b: -9600\n", true, 1},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        const RunResult result = RunNet(c.args);
        EXPECT_EQ(result.status, c.status) << joined;
        EXPECT_EQ(result.err, c.err + (c.usage ? kUsage : "")) << joined;
        EXPECT_EQ(Files(), std::vector<std::string>{}) << joined;
    }
}

TEST_F(NetCommandLine, ErrorsAndLogFiles) {
    // Cannot be opened: statuses 3 and 4, the errors file made first.
    RunResult result = RunNet({"-t", "-f", "-e", "no/such/errors.txt", "1", "plu.f"});
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.err, "No se pudo abrir no/such/errors.txt\n");
    EXPECT_TRUE(Files().empty());

    result = RunNet({"-t", "-f", "-e", "errors.txt", "-a", "no/such/log.txt", "1", "plu.f"});
    EXPECT_EQ(result.status, 4);
    EXPECT_EQ(result.err, "No se pudo abrir no/such/log.txt\n");
    EXPECT_EQ(Files(), std::vector<std::string>{"errors.txt"});
    EXPECT_EQ(ReadFile("errors.txt"), "");

    // Faults found after they were opened leave both empty (earlier contents
    // gone), and no "host.a".
    WriteFile("errors.txt", "old");
    WriteFile("log.txt", "old");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-t", "-f", "-e", "errors.txt", "-a", "log.txt", "0", "plu.f"},
          std::vector<std::string>{"-r", "-f", "-e", "errors.txt", "-a", "log.txt", "1,2", "plu.f"},
          std::vector<std::string>{"-t", "-f", "-e", "errors.txt", "-a", "log.txt", "1"}}) {
        result = RunNet(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(Files(), (std::vector<std::string>{"errors.txt", "log.txt"}));
        EXPECT_EQ(ReadFile("errors.txt"), "");
        EXPECT_EQ(ReadFile("log.txt"), "");
    }
}

struct ReportFileCase {
    std::vector<std::string> args;
    std::string message;  // before the usage text
};

// An errors or log file that is one of the system's files or of the run's
// own, or the same file for both, is refused before any file is opened:
// files are compared, not spellings, and the catalogue's names in any case.
TEST_F(NetCommandLine, ReportFilesMayNotBeFilesOfTheRun) {
    const std::string settings = "[Other]\r\nKey=1\r\n";
    WriteFile("host.a", settings);
    WriteFile("plu.f", "datos");
    WriteFile("notas.txt", "notas");
    std::filesystem::create_directory("sub");
    std::filesystem::create_symlink("plu.f", "enlace");
    std::filesystem::create_hard_link("plu.f", "otro");
    std::filesystem::create_symlink("drivers.a", "controladores");  // to a file not there yet
    WriteFile("cplu.f", "consolidado");
    std::filesystem::create_symlink("cplu.f", "enlace-cplu");
    std::filesystem::create_hard_link("cplu.f", "otro-cplu");
    const std::vector<std::string> before = Files();

    const std::string e = "Archivo inv\xA0lido para -e: ";
    const std::string a = "Archivo inv\xA0lido para -a: ";
    const std::string same = "Los archivos de -e y -a deben ser distintos: ";
    const ReportFileCase cases[] = {
        {{"-t", "-f", "-ehost.a"}, e + "host.a"},
        {{"-t", "-f", "-a", "./host.a", "1", "plu.f"}, a + "./host.a"},
        {{"-t", "-f", "-e", "drivers.a", "1", "plu.f"}, e + "drivers.a"},
        // The preferences every run reads at start-up.
        {{"-t", "-f", "-a", "prefs.f", "1", "plu.f"}, a + "prefs.f"},
        {{"-t", "-f", "-e", "controladores", "1", "plu.f"}, e + "controladores"},
        {{"-t", "-f", "-e", "plu.f", "1", "plu.f"}, e + "plu.f"},
        {{"-t", "-f", "-e", "enlace", "1", "plu.f"}, e + "enlace"},
        {{"-t", "-f", "-a", "otro", "1", "PLU.F"}, a + "otro"},
        {{"-t", "-f", "-e", "sub/../plu.f", "1", "plu.f"}, e + "sub/../plu.f"},
        // The catalogue's own file of a name given in another case.
        {{"-t", "-f", "-e", "./dtos.f", "1", "plu.f", "DTOS.F"}, e + "./dtos.f"},
        {{"-r", "-u", "-a", "dtos.f", "1", "Dtos.F"}, a + "dtos.f"},
        // Any data file of the catalogue, listed or not, there or not, by its
        // name in any case in this folder or as the same file.
        {{"-t", "-f", "-a", "cplu.f", "1", "dtos.f"}, a + "cplu.f"},
        {{"-r", "-u", "-e", "stock.f", "1", "plu.f"}, e + "stock.f"},
        {{"-t", "-f", "-a", "CPLU.F", "1", "dtos.f"}, a + "CPLU.F"},
        {{"-t", "-f", "-e", "sub/../Recover.F", "1", "plu.f"}, e + "sub/../Recover.F"},
        {{"-t", "-f", "-a", "enlace-cplu", "1", "dtos.f"}, a + "enlace-cplu"},
        {{"-t", "-f", "-e", "otro-cplu", "1", "dtos.f"}, e + "otro-cplu"},
        {{"-t", "-f", "-e", "HOST.A", "1", "plu.f"}, e + "HOST.A"},
        {{"-t", "-f", "-a", "./Drivers.a", "1", "plu.f"}, a + "./Drivers.a"},
        // A list entry the catalogue does not know is still a file of the run.
        {{"-t", "-f", "-e", "notas.txt", "1", "plu.f", "notas.txt"}, e + "notas.txt"},
        {{"-t", "-f", "-e", "informe.txt", "-a", "./informe.txt", "1", "plu.f"}, same + "./informe.txt"},
        {{"-t", "-f", "-e", "notas.txt", "-a", "sub/../notas.txt", "1", "plu.f"}, same + "sub/../notas.txt"},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& word : c.args) joined += word + " ";
        const RunResult result = RunNet(c.args);
        EXPECT_EQ(result.status, 1) << joined;
        EXPECT_EQ(result.err, c.message + "\n" + kUsage) << joined;
        EXPECT_EQ(Files(), before) << joined;
        EXPECT_EQ(ReadFile("host.a"), settings) << joined;
        EXPECT_EQ(ReadFile("plu.f"), "datos") << joined;
        EXPECT_EQ(ReadFile("notas.txt"), "notas") << joined;
        EXPECT_EQ(ReadFile("cplu.f"), "consolidado") << joined;
    }

    // Other files pass, and so does one character device for both; here the
    // node list "0" then stops the run with the usage text alone.
    const std::vector<std::vector<std::string>> accepted = {
        {"-e", "errores.txt", "-a", "log.txt"},
        {"-e", "sub/plu.f"},
        {"-a", "sub/CPLU.F"},
        {"-e", "/dev/null", "-a", "/dev/null"},
    };
    for (std::vector<std::string> args : accepted) {
        args.insert(args.end(), {"-t", "-f", "0", "plu.f"});
        const RunResult result = RunNet(args);
        EXPECT_EQ(result.status, 1) << args[1];
        EXPECT_EQ(result.err, kUsage) << args[1];
    }
    EXPECT_TRUE(Exists("errores.txt"));
    EXPECT_TRUE(Exists("log.txt"));
    EXPECT_TRUE(Exists("sub/plu.f"));
    EXPECT_TRUE(Exists("sub/CPLU.F"));
    EXPECT_EQ(ReadFile("plu.f"), "datos");
    EXPECT_EQ(ReadFile("cplu.f"), "consolidado");
}

// "host.a" that cannot be written stops the run before the link starts:
// neither the defaults nor an older file may reach the line.
TEST_F(NetCommandLine, UnwritableHostSettingsStopTheRun) {
    std::filesystem::create_directory("host.a");
    const RunResult result = RunNet({"-t", "-f", "-e", "errors.txt", "1_4", "plu.f"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "No se pudo escribir host.a\n");
    EXPECT_TRUE(std::filesystem::is_directory("host.a"));
    EXPECT_EQ(Files(), (std::vector<std::string>{"errors.txt", "host.a"}));
}

const char kHostSettings[] =
    "[Communications]\r\nDriver=Serial1\r\nNode=32\r\n\r\n"
    "[Serial1]\r\n485=Y\r\nBaudRate=115200\r\nFlowControl=None\r\nParity=None\r\nStopBits=1\r\nWordLength=8\r\n\r\n";

TEST(NetHostSettings, WrittenSortedWithEveryKey) {
    FreshCatalogue dir;
    ASSERT_TRUE(WriteHostSettings(1, 115200, 32, true));
    EXPECT_EQ(ReadFile("host.a"), kHostSettings);

    ASSERT_TRUE(WriteHostSettings(2, 9600, 31, false));
    EXPECT_EQ(ReadFile("host.a"),
              "[Communications]\r\nDriver=Serial2\r\nNode=31\r\n\r\n"
              "[Serial1]\r\n485=Y\r\nBaudRate=115200\r\nFlowControl=None\r\nParity=None\r\nStopBits=1\r\n"
              "WordLength=8\r\n\r\n"
              "[Serial2]\r\n485=N\r\nBaudRate=9600\r\nFlowControl=None\r\nParity=None\r\nStopBits=1\r\n"
              "WordLength=8\r\n\r\n");
}

TEST(NetHostSettings, OtherSectionsAndKeysSurvive) {
    FreshCatalogue dir;
    WriteFile("host.a",
              "; comment\n[Communications]\nDriver=Serial7\nRetries=3\n[Serial1]\nBaudRate=300\nParity=Even\n"
              "Extra=x\n[Other]\nKey=Value\n");
    ASSERT_TRUE(WriteHostSettings(1, 115200, 32, true));
    EXPECT_EQ(ReadFile("host.a"),
              "[Communications]\r\nDriver=Serial1\r\nNode=32\r\nRetries=3\r\n\r\n"
              "[Other]\r\nKey=Value\r\n\r\n"
              "[Serial1]\r\n485=Y\r\nBaudRate=115200\r\nExtra=x\r\nFlowControl=None\r\nParity=None\r\nStopBits=1\r\n"
              "WordLength=8\r\n\r\n");
}

TEST(NetHostSettings, UnwritableFileIsReported) {
    FreshCatalogue dir;
    std::filesystem::create_directory("host.a");
    EXPECT_FALSE(WriteHostSettings(1, 115200, 32, true));
}

}  // namespace
