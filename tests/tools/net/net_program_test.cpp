// The built program's own command line and host settings: exit statuses and
// messages as a shell sees them, and the "host.a" a run writes and leaves
// behind when it is stopped by an unknown file name; reports that cannot be
// written, and names shown as typed on a UTF-8 console.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "net_test_util.h"

namespace {

using namespace nettest;

class NetProgram : public NetLink {};

struct ProgramCase {
    std::vector<std::string> args;
    int status;
    std::string errStart;  // the first bytes of standard error
};

TEST_F(NetProgram, CommandLineFaults) {
    const ProgramCase cases[] = {
        {{"-?"}, 1, "Uso: "},
        {{"-f", "1", "plu.f"}, 1, "Los modos recibir/transmitir son obligatorios y autoexcluyentes\nUso: "},
        {{"-t", "1", "plu.f"}, 1, "Los modos archivo completo/actualizaci\xA2n son obligatorios"},
        {{"-t", "-f", "-d", "-5", "1", "plu.f"}, 1, "Valor inv\xA0lido para -d: -5\nUso: "},
        {{"-t", "-f", "-e", "no/such/e.txt", "1", "plu.f"}, 3, "No se pudo abrir no/such/e.txt\n"},
        {{"-t", "-f", "-a", "no/such/a.txt", "1", "plu.f"}, 4, "No se pudo abrir no/such/a.txt\n"},
        {{"-t", "-f", "1_33", "plu.f"}, 1, "Uso: "},
        {{"-r", "-f", "1,2", "plu.f"}, 1, "S\xA2lo puede recibirse archivos de una caja\nUso: "},
    };
    for (const auto& c : cases) {
        const auto result = Net(c.args);
        EXPECT_EQ(result.status, c.status) << c.args[0];
        EXPECT_EQ(result.err.substr(0, c.errStart.size()), c.errStart) << c.args[0];
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(Files(), std::vector<std::string>{});
    }
    // In a UTF-8 locale the console gets the same texts in UTF-8.
    const auto result = work_.RunProgram("net", {"-t", "-f", "-u", "1", "plu.f"}, "C.UTF-8");
    EXPECT_EQ(result.status, 1);
    const std::string utf8 = "Los modos archivo completo/actualizaci\xC3\xB3n son obligatorios";
    EXPECT_EQ(result.err.substr(0, utf8.size()), utf8);
}

// "host.a" as the run wrote it, left by the abort of an unknown file name:
// the link's keys replaced, every other section and key kept.
TEST_F(NetProgram, HostSettingsWrittenBeforeTheLinkStarts) {
    StartRegisters({1, 2, 3, 4});
    testsupport::WriteFile(work_.Path("host.a"),
                           "[Communications]\nNode=7\nRetries=3\n[Serial1]\nBaudRate=300\n485=N\n[Other]\nKey=Value\n");
    const auto result = Net({"-t", "-f", "1_4", "nada.f"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(Read("host.a"),
              "[Communications]\r\nDriver=Serial1\r\nNode=32\r\nRetries=3\r\n\r\n"
              "[Other]\r\nKey=Value\r\n\r\n"
              "[Serial1]\r\n485=Y\r\nBaudRate=115200\r\nFlowControl=None\r\nParity=None\r\nStopBits=1\r\n"
              "WordLength=8\r\n\r\n");
    // The link started, nothing more.
    ASSERT_TRUE(sim_->WaitForLog([](const auto& log) { return !log.empty(); }, std::chrono::seconds(5)));
    for (const auto& f : sim_->Log()) EXPECT_EQ(f.command, 'N');
}

struct ReportWriteCase {
    std::vector<std::string> reports;  // the -e and -a options
    bool nodeTwoFails;                 // node 2 fails the clear command: a line for the errors file
    int status;
    std::string err;
};

// A report that cannot be written (a full disk: /dev/full takes no byte) is
// told once on standard error and the run ends with the file's status, 3
// when both fail; the transfers still run to their end, the end of
// transmission included. An errors file that never gets a line loses nothing.
TEST_F(NetProgram, ReportsThatCannotBeWrittenEndWithTheirStatus) {
    StartRegisters({1, 2});
    const std::vector<Record> records = PluRecords(20);
    MakeLocalFile(work_.Work(), Filecodes::PLUs, records);
    const std::string full = "No se pudo escribir /dev/full\n";
    const ReportWriteCase cases[] = {
        {{"-a", "/dev/full"}, false, 4, full},
        {{"-e", "/dev/full"}, true, 3, full},
        {{"-e", "/dev/full", "-a", "/dev/full"}, true, 3, full + full},
        {{"-e", "errores.txt", "-a", "/dev/full"}, true, 4, full},
        {{"-e", "/dev/full", "-a", "log.txt"}, false, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reports[1] + (c.reports.size() > 2 ? " " + c.reports[3] : ""));
        sim_->ClearLog();
        regsim::Faults faults;
        if (c.nodeTwoFails) faults.forcedStatus = ErrorHandling::ERR_WORK_MEMORY;
        sim_->SetFaults(2, faults);
        std::vector<std::string> args = {"-t", "-f"};
        args.insert(args.end(), c.reports.begin(), c.reports.end());
        args.insert(args.end(), {"1,2", "plu.f"});

        const auto result = Net(args);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(NodeRecords(1, Filecodes::PLUs), records);
        EXPECT_EQ(HostFrames(sim_->Log(), 'E', c.nodeTwoFails ? 0x1 : 0x3).size(), 1u);
        EXPECT_FALSE(Exists("host.a"));
    }
    EXPECT_EQ(Read("errores.txt"),
              "2: " + std::string(ErrorHandling::GetErrorDescription(ErrorHandling::ERR_WORK_MEMORY)) + "\r\n");
}

// Names typed on the command line come back as typed on a UTF-8 console; the
// tool's own texts around them are converted from code page 850.
TEST_F(NetProgram, NamesInMessagesAreShownAsTyped) {
    StartRegisters({1});
    MakeLocalFile(work_.Work(), Filecodes::PLUs, PluRecords(3));
    const std::string ano = "a\xC3\xB1o";  // año, as a UTF-8 terminal types it
    std::filesystem::create_symlink("/dev/full", work_.Path(ano + ".log"));
    const ProgramCase cases[] = {
        {{"-t", "-f", "-e", ano + "/x.txt", "1", "plu.f"}, 3, "No se pudo abrir " + ano + "/x.txt\n"},
        {{"-t", "-f", "-a", ano + "/x.txt", "1", "plu.f"}, 4, "No se pudo abrir " + ano + "/x.txt\n"},
        {{"-t", "-f", "-a", ano + ".log", "1", "plu.f"}, 4, "No se pudo escribir " + ano + ".log\n"},
        {{"-t", "-f", "-d", ano, "1", "plu.f"}, 1, "Valor inv\xC3\xA1lido para -d: " + ano + "\nUso: "},
        {{"-t", "-f", "-e", ano + ".txt", "-a", "./" + ano + ".txt", "1", "plu.f"},
         1,
         "Los archivos de -e y -a deben ser distintos: ./" + ano + ".txt\nUso: "},
    };
    for (const auto& c : cases) {
        const auto result = work_.RunProgram("net", c.args, "C.UTF-8");
        EXPECT_EQ(result.status, c.status) << c.args[3];
        // Only the usage text may follow the message.
        const bool usage = c.errStart.ends_with("Uso: ");
        EXPECT_EQ(usage ? result.err.substr(0, c.errStart.size()) : result.err, c.errStart) << c.args[3];
    }
}

}  // namespace
