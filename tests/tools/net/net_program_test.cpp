// The built program's own command line and host settings: exit statuses and
// messages as a shell sees them, and the "host.a" a run writes and leaves
// behind when it is stopped by an unknown file name.
#include <chrono>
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

}  // namespace
