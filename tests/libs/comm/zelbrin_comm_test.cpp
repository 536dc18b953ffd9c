// The register-communications library seen from a host: every session runs in
// a fresh process of the C host program (zelbrin_comm_host.c, which gives the
// script language), which loads the built library with dlopen and drives it
// against simulated registers on a pseudo-terminal that "drivers.a" of the
// work directory names as port 1. Sessions that need a host written in C++
// (a callback that throws, allocations that fail) run the same program built
// with its C++ part (zelbrin_comm_cxx_host).
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/base/error_handling.h"
#include "core/base/rwconfig.h"
#include "support/exports.h"
#include "tools/net/net_test_util.h"

namespace {

using namespace nettest;

const std::string kLibrary = ZELBRIN_BIN_DIR "/libzelbrin_comm.so";

// One call of a session as the host printed it: its result line and the
// callback texts that came during the call.
struct Answer {
    std::string result;
    std::vector<std::string> messages;
};

// An article file's record count per block is 9 (53-byte records), so 20
// records go in blocks of 9, 9 and 2.
constexpr unsigned kRecords = 20;

class CommHost : public NetLink {
protected:
    // Plays the calls in one fresh host process in the work directory; the
    // host must end normally (a library that ends its host fails here).
    std::vector<Answer> Play(const std::vector<std::string>& calls, const std::string& host = "zelbrin_comm_host") {
        std::string script;
        for (const auto& call : calls) script += call + "\n";
        const std::string scriptPath = (work_.Root() / "script.txt").string();
        testsupport::WriteFile(scriptPath, script);
        const auto run = work_.RunProgram(host, {kLibrary, scriptPath});
        EXPECT_EQ(run.status, 0) << "host failed: " << run.err << "\n" << run.out;
        std::vector<Answer> answers;
        std::vector<std::string> messages;
        std::istringstream in(run.out);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("> ", 0) == 0) {
                messages.push_back(line.substr(2));
            } else {
                answers.push_back({line, messages});
                messages.clear();
            }
        }
        EXPECT_EQ(answers.size(), calls.size()) << run.out;
        answers.resize(calls.size());
        return answers;
    }

    // Plays the calls and gives only their results.
    std::vector<std::string> Results(const std::vector<std::string>& calls,
                                     const std::string& host = "zelbrin_comm_host") {
        std::vector<std::string> results;
        for (const auto& answer : Play(calls, host)) results.push_back(answer.result);
        return results;
    }

    std::vector<regsim::LoggedFrame> HostCommands() {
        std::vector<regsim::LoggedFrame> frames;
        for (const auto& f : sim_->Log())
            if (f.direction == regsim::Direction::HostToSim) frames.push_back(f);
        return frames;
    }
};

const std::string kInit = "InicializarComunicaciones|1|115200|0|32|1";
const std::string kEnd = "FinalizarComunicaciones";

// ---- exports ----------------------------------------------------------------

TEST(ZelbrinCommExports, ExactlyTheTwelveFunctionsAreExported) {
    std::set<std::string> functions;
    std::vector<std::string> others;
    ASSERT_TRUE(testsupport::ReadDynamicExports(kLibrary, functions, others));
    const std::set<std::string> expected = {
        "ZelbrinComm_BitNodo",
        "ZelbrinComm_CambiarFechaRemota",
        "ZelbrinComm_EstablecerFuncionMensajes",
        "ZelbrinComm_EstadoNodo",
        "ZelbrinComm_FinalizarComunicaciones",
        "ZelbrinComm_FinalizarTransmision",
        "ZelbrinComm_InicializarComunicaciones",
        "ZelbrinComm_RecibirArchivo",
        "ZelbrinComm_TransmitirArchivo",
        "ZelbrinComm_UltimaZ",
        "ZelbrinComm_Version",
        "ZelbrinComm_Zeta",
    };
    EXPECT_EQ(functions, expected);
    EXPECT_TRUE(others.empty()) << "also exported: " << others.front();
}

// ---- initialisation and "host.a" --------------------------------------------

TEST_F(CommHost, InitialisationWritesHostSettingsAndEndDeletesThem) {
    StartRegisters({1});
    testsupport::WriteFile(work_.Path("host.a"), "[Otros]\nClave=valor\n[Serial2]\n485=true\n");
    const auto results = Results({"InicializarComunicaciones|2|9600|20|31|0", "BitNodo|1"});
    EXPECT_EQ(results, (std::vector<std::string>{"-", "1"}));

    Config host;
    ASSERT_TRUE(host.Open(work_.Path("host.a")));
    EXPECT_EQ(host.GetString("Communications", "Driver", ""), "Serial2");
    EXPECT_EQ(host.GetInt("Communications", "Node", 0), 31);
    EXPECT_EQ(host.GetInt("Serial2", "BaudRate", 0), 9600);
    EXPECT_EQ(host.GetString("Serial2", "FlowControl", ""), "None");
    EXPECT_EQ(host.GetString("Serial2", "Parity", ""), "None");
    EXPECT_EQ(host.GetInt("Serial2", "StopBits", 0), 1);
    EXPECT_EQ(host.GetInt("Serial2", "WordLength", 0), 8);
    EXPECT_FALSE(host.GetBoolean("Serial2", "485", true));
    EXPECT_EQ(host.GetString("Otros", "Clave", ""), "valor");  // sections it does not set stay

    Results({kInit, kEnd});
    EXPECT_FALSE(Exists("host.a"));
}

TEST_F(CommHost, BitNodoWrapsAsTheLinkDoes) {
    EXPECT_EQ(Results({"BitNodo|1", "BitNodo|2", "BitNodo|32", "BitNodo|0", "BitNodo|33"}),
              (std::vector<std::string>{"1", "2", "2147483648", "2147483648", "1"}));
}

// The delay given at initialisation paces the blocks.
TEST_F(CommHost, DelayPausesAfterEachBlock) {
    StartRegisters({1});
    MakeLocalFile(work_.Work(), Filecodes::PLUs, PluRecords(kRecords));
    Results({"InicializarComunicaciones|1|115200|150|32|0", "TransmitirArchivo|plu.f|1|0", kEnd});
    const auto blocks = HostFrames(sim_->Log(), 'M', 0x1);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_GE(blocks[1].time - blocks[0].time, std::chrono::milliseconds(150));
    EXPECT_GE(blocks[2].time - blocks[1].time, std::chrono::milliseconds(150));
}

// ---- transmission -------------------------------------------------------------

TEST_F(CommHost, TransmissionWithClearingReachesTheMaskOnly) {
    StartRegisters({1, 2, 3});
    const auto records = PluRecords(kRecords);
    MakeLocalFile(work_.Work(), Filecodes::PLUs, records);
    for (unsigned n : {1u, 2u, 3u}) SetNodeRecords(n, Filecodes::PLUs, PluRecords(3, 7, 1));

    const auto answers = Play({"EstablecerFuncionMensajes|on", kInit, "EstadoNodo|1", "TransmitirArchivo|plu.f|5|1",
                               "EstadoNodo|1", "EstadoNodo|2", "EstadoNodo|3"});
    EXPECT_EQ(answers[2].result, "0");  // before any transfer
    EXPECT_EQ(answers[3].result, "-");
    EXPECT_EQ(answers[4].result, "0");
    EXPECT_EQ(answers[5].result, "0");  // node 2 was not in the mask
    EXPECT_EQ(answers[6].result, "0");

    // The progress texts carry no file-name prefix.
    std::vector<std::string> progress;
    for (const auto& m : answers[3].messages)
        if (m.find('%') != std::string::npos) progress.push_back(m);
    EXPECT_EQ(progress, (std::vector<std::string>{"45%", "90%", "100%"}));

    EXPECT_EQ(NodeRecords(1, Filecodes::PLUs), records);
    EXPECT_EQ(NodeRecords(3, Filecodes::PLUs), records);
    EXPECT_EQ(NodeRecords(2, Filecodes::PLUs), PluRecords(3, 7, 1));
    EXPECT_EQ(HostFrames(sim_->Log(), 'c', 0x5).size(), 1u);
    EXPECT_EQ(HostFrames(sim_->Log(), 'E').size(), 0u);  // no end of transmission of its own
}

TEST_F(CommHost, TransmissionWithoutClearingUpdates) {
    StartRegisters({1});
    const auto records = PluRecords(5, 2000, 1);
    MakeLocalFile(work_.Work(), Filecodes::PLUs, records);
    const auto old = PluRecords(2, 10, 1);
    SetNodeRecords(1, Filecodes::PLUs, old);

    EXPECT_EQ(Results({kInit, "TransmitirArchivo|PLU.F|1|0", "EstadoNodo|1"}),
              (std::vector<std::string>{"-", "-", "0"}));
    auto expected = old;
    expected.insert(expected.end(), records.begin(), records.end());
    EXPECT_EQ(NodeRecords(1, Filecodes::PLUs), expected);
    EXPECT_EQ(HostFrames(sim_->Log(), 'c').size(), 0u);
}

// A node that fails a block is left out of the rest of the file and keeps its
// error; the others take the whole file.
TEST_F(CommHost, ANodeThatFailsABlockIsDroppedAndTheOthersTakeTheWholeFile) {
    StartRegisters({1, 2, 3});
    const auto records = PluRecords(kRecords);
    MakeLocalFile(work_.Work(), Filecodes::PLUs, records);
    FailNextCommand(2, ErrorHandling::ERR_WORK_MEMORY);

    EXPECT_EQ(Results({kInit, "TransmitirArchivo|plu.f|7|0", "EstadoNodo|1", "EstadoNodo|2", "EstadoNodo|3"}),
              (std::vector<std::string>{"-", "-", "0", std::to_string(ErrorHandling::ERR_WORK_MEMORY), "0"}));
    EXPECT_EQ(NodeRecords(1, Filecodes::PLUs), records);
    EXPECT_EQ(NodeRecords(3, Filecodes::PLUs), records);
    EXPECT_TRUE(NodeRecords(2, Filecodes::PLUs).empty());
    EXPECT_EQ(HostFrames(sim_->Log(), 'M', 0x7).size(), 1u);  // then to nodes 1 and 3 only
    EXPECT_EQ(HostFrames(sim_->Log(), 'M', 0x5).size(), 2u);
}

TEST_F(CommHost, EndOfTransmissionGoesToTheMask) {
    StartRegisters({1, 2});
    EXPECT_EQ(Results({kInit, "FinalizarTransmision|3", "EstadoNodo|1", "EstadoNodo|2", kEnd, "EstadoNodo|1"}),
              (std::vector<std::string>{"-", "-", "0", "0", "-", "0"}));
    EXPECT_EQ(sim_->Node(1).endOfTransmissions, 1u);
    EXPECT_EQ(sim_->Node(2).endOfTransmissions, 1u);
}

// ---- reception --------------------------------------------------------------

// The received file is sorted: its header counts every record, a keyed read
// finds each; the file it replaced is its backup.
TEST_F(CommHost, ReceptionOfTheWholeFileReplacesTheLocalOne) {
    StartRegisters({1, 2});
    const auto remote = PluRecords(12, 500, 7);
    SetNodeRecords(2, Filecodes::PLUs, remote);
    MakeLocalFile(work_.Work(), Filecodes::PLUs, PluRecords(3, 1, 1));
    const std::string before = testsupport::ReadFile(work_.Path("plu.f"));

    EXPECT_EQ(Results({kInit, "RecibirArchivo|plu.f|2|1", "EstadoNodo|2", "EstadoNodo|1", kEnd}),
              (std::vector<std::string>{"-", "-", "0", "0", "-"}));
    EXPECT_EQ(HeaderRecordCount(work_.Work() / "plu.f"), remote.size());
    EXPECT_EQ(testsupport::ReadFile(work_.Path("plu.bak")), before);
    EXPECT_TRUE(FindsEachByKey(work_.Work(), Filecodes::PLUs, remote));
    EXPECT_EQ(LocalRecords(work_.Work(), Filecodes::PLUs), remote);
}

TEST_F(CommHost, ReceptionWithoutClearingUpdatesTheLocalFile) {
    StartRegisters({1});
    const auto local = PluRecords(3, 1, 1);
    const auto remote = PluRecords(4, 900, 1);
    SetNodeRecords(1, Filecodes::PLUs, remote);
    MakeLocalFile(work_.Work(), Filecodes::PLUs, local);

    EXPECT_EQ(Results({kInit, "RecibirArchivo|plu.f|1|0", "EstadoNodo|1"}), (std::vector<std::string>{"-", "-", "0"}));
    auto expected = local;
    expected.insert(expected.end(), remote.begin(), remote.end());
    EXPECT_EQ(HeaderRecordCount(work_.Work() / "plu.f"), expected.size());
    EXPECT_TRUE(FindsEachByKey(work_.Work(), Filecodes::PLUs, expected));
    EXPECT_EQ(LocalRecords(work_.Work(), Filecodes::PLUs), expected);
}

// A reception that fails part-way (here an answer of another file), whole or
// not: the node reads the failure, and the local file and its backup (which
// differs from it) keep every byte; no file of the call is left.
TEST_F(CommHost, AFailedReceptionLeavesTheLocalFileAndItsBackup) {
    StartRegisters({1});
    SetNodeRecords(1, Filecodes::PLUs, PluRecords(12, 500, 7));
    SettlePreferences();
    for (const char* whole : {"1", "0"}) {
        SCOPED_TRACE(whole);
        MakeLocalFileAndBackup(work_.Work(), Filecodes::PLUs, PluRecords(3, 1, 1), PluRecords(2, 80));
        const auto before = Snapshot(work_.Work());
        regsim::Faults wrong;
        wrong.wrongFileCode = 1;
        FaultsFromNextRead(1, 3, wrong);
        EXPECT_EQ(Results({kInit, std::string("RecibirArchivo|plu.f|1|") + whole, "EstadoNodo|1", kEnd}),
                  (std::vector<std::string>{"-", "-", std::to_string(ErrorHandling::ERR_INVALID_ANSWER), "-"}));
        EXPECT_EQ(Changes(before, Snapshot(work_.Work())), std::vector<std::string>{});
    }
}

// An empty remote file ends with the end-of-file status, which reads 0.
TEST_F(CommHost, ReceptionOfAnEmptyRemoteFile) {
    StartRegisters({1});
    MakeLocalFile(work_.Work(), Filecodes::PLUs, PluRecords(3, 1, 1));
    EXPECT_EQ(Results({kInit, "RecibirArchivo|plu.f|1|0", "EstadoNodo|1", "RecibirArchivo|plu.f|1|1", "EstadoNodo|1"}),
              (std::vector<std::string>{"-", "-", "0", "-", "0"}));
    EXPECT_TRUE(LocalRecords(work_.Work(), Filecodes::PLUs).empty());
}

// ---- node queries -------------------------------------------------------------

TEST_F(CommHost, DateAndTimeReachTheNode) {
    StartRegisters({1});
    EXPECT_EQ(Results({kInit, "CambiarFechaRemota|1|141226|2359", kEnd}), (std::vector<std::string>{"-", "1", "-"}));
    EXPECT_EQ(sim_->Node(1).date, "141226");
    EXPECT_EQ(sim_->Node(1).time, "2359");
}

TEST_F(CommHost, VersionIsMajorPlusMinorHundredths) {
    StartRegisters({1, 2, 3});
    const std::array<std::array<unsigned char, 2>, 3> versions = {{{2, 5}, {1, 10}, {2, 50}}};
    for (unsigned n = 1; n <= 3; ++n) {
        sim_->WithNode(n, [&](regsim::NodeState& s) {
            s.versionMajor = versions[n - 1][0];
            s.versionMinor = versions[n - 1][1];
        });
    }
    EXPECT_EQ(Results({kInit, "Version|1", "Version|2", "Version|3"}),
              (std::vector<std::string>{"-", "2.05", "1.1", "2.5"}));
}

TEST_F(CommHost, NextZ) {
    StartRegisters({1});
    sim_->WithNode(1, [](regsim::NodeState& s) { s.nextZ = 42; });
    EXPECT_EQ(Results({kInit, "UltimaZ|1"}), (std::vector<std::string>{"-", "42"}));
}

// The Z record's fields by offset, each handed out only through a non-null
// pointer, and nothing at all on failure.
TEST_F(CommHost, ZRecordWithAllSomeAndNoOutPointers) {
    StartRegisters({1});
    std::array<unsigned char, regsim::Z_ANSWER_SIZE> record{};
    const auto put = [&](unsigned offset, const void* value, unsigned size) {
        std::memcpy(record.data() + offset, value, size);
    };
    const std::int32_t header = 99, v4 = -4, v5 = 5, v9 = 9, v10 = -10;
    const std::uint8_t v1 = 200, v2 = 2;
    const std::uint16_t v3 = 60000;
    const double v6 = 6.5, v7 = -7.25, v8 = 8, v11 = 11.5, v12 = 12, v13 = -13.5;
    put(0, &header, 4);
    put(4, &v1, 1);
    put(5, &v2, 1);
    put(6, &v3, 2);
    put(8, &v4, 4);
    put(12, &v5, 4);
    put(16, &v6, 8);
    put(24, &v7, 8);
    put(32, &v8, 8);
    put(40, &v9, 4);
    put(44, &v10, 4);
    put(48, &v11, 8);
    put(56, &v12, 8);
    put(64, &v13, 8);
    sim_->WithNode(1, [&](regsim::NodeState& s) { s.zRecords[7] = record; });

    EXPECT_EQ(Results({kInit, "Zeta|1|7|1111111111111", "Zeta|1|7|1010100000001", "Zeta|1|7|0000000000000",
                       "Zeta|1|8|1111111111111"}),
              (std::vector<std::string>{"-", "1 200 2 60000 -4 5 6.5 -7.25 8 9 -10 11.5 12 -13.5",
                                        "1 200 u 60000 u 5 u u u u u u u -13.5", "1 u u u u u u u u u u u u u",
                                        "0 u u u u u u u u u u u u u"}));
    EXPECT_EQ(HostFrames(sim_->Log(), 'Z').size(), 4u);  // also the request without pointers
}

// ---- the callback -----------------------------------------------------------

TEST_F(CommHost, TheCallbackOnOffAndNull) {
    StartRegisters({1});
    MakeLocalFile(work_.Work(), Filecodes::PLUs, PluRecords(3));
    const auto answers =
        Play({kInit, "TransmitirArchivo|plu.f|1|1", "EstablecerFuncionMensajes|on", "TransmitirArchivo|plu.f|1|1",
              "EstablecerFuncionMensajes|(null)", "TransmitirArchivo|plu.f|1|1", "EstadoNodo|1",
              "EstablecerFuncionMensajes|on", kEnd, "Version|1"});
    EXPECT_TRUE(answers[1].messages.empty());  // never set
    EXPECT_EQ(answers[3].messages, (std::vector<std::string>{"Esperando respuesta...", "Respuesta recibida.",
                                                             "Esperando respuesta...", "Respuesta recibida.", "100%"}));
    EXPECT_TRUE(answers[5].messages.empty());  // silenced, the transfer still runs
    EXPECT_EQ(answers[6].result, "0");
    EXPECT_EQ(HostFrames(sim_->Log(), 'M', 0x1).size(), 3u);
    EXPECT_TRUE(answers[9].messages.empty());  // the end of communications clears it
    EXPECT_EQ(answers[9].result, "1");
}

// ---- calls refused instead of ending the host ---------------------------------

TEST_F(CommHost, AnUnknownOrNullNameIsRefusedWithoutSendingOrTouchingFiles) {
    StartRegisters({1, 2});
    MakeLocalFile(work_.Work(), Filecodes::PLUs, PluRecords(3));
    const std::string before = Read("plu.f");
    sim_->ClearLog();
    EXPECT_EQ(Results({kInit, "TransmitirArchivo|nada.f|3|1", "EstadoNodo|1", "EstadoNodo|2",
                       "TransmitirArchivo|(null)|1|1", "RecibirArchivo|./plu.f|2|1", "EstadoNodo|2",
                       "RecibirArchivo|(null)|1|1", "EstadoNodo|1", "EstadoNodo|3"}),
              (std::vector<std::string>{"-", "-", "13", "13", "-", "-", "13", "-", "13", "0"}));
    EXPECT_TRUE(HostCommands().empty());
    EXPECT_EQ(Read("plu.f"), before);  // the whole-file reception did not empty it
}

// A refused call keeps the current conversation: the nodes it did not concern
// still read their results.
TEST_F(CommHost, ARefusedCallKeepsTheCurrentClient) {
    StartRegisters({1, 2});
    MakeLocalFile(work_.Work(), Filecodes::PLUs, PluRecords(3));
    FailNextCommand(2, ErrorHandling::ERR_WORK_MEMORY);
    EXPECT_EQ(
        Results({kInit, "TransmitirArchivo|plu.f|3|0", "TransmitirArchivo|nada.f|1|0", "EstadoNodo|1", "EstadoNodo|2",
                 "TransmitirArchivo|plu.f|1|0", "EstadoNodo|1", "EstadoNodo|2"}),
        (std::vector<std::string>{"-", "-", "-", "13", std::to_string(ErrorHandling::ERR_WORK_MEMORY), "-", "0", "0"}));
}

TEST_F(CommHost, ReceptionNeedsExactlyOneNode) {
    StartRegisters({1, 2});
    sim_->ClearLog();
    EXPECT_EQ(Results({kInit, "RecibirArchivo|plu.f|3|1", "EstadoNodo|1", "EstadoNodo|2", "RecibirArchivo|plu.f|0|1",
                       "EstadoNodo|3"}),
              (std::vector<std::string>{"-", "-", "13", "13", "-", "0"}));
    EXPECT_TRUE(HostCommands().empty());
    EXPECT_FALSE(Exists("plu.f"));
}

TEST_F(CommHost, NodesOutsideOneToThirtyTwoRead13) {
    EXPECT_EQ(Results({"EstadoNodo|0", "EstadoNodo|33", "EstadoNodo|4294967295", "EstadoNodo|32"}),
              (std::vector<std::string>{"13", "13", "13", "0"}));
}

// Texts that do not fit the command's record are refused before anything is
// sent, the link start included.
TEST_F(CommHost, LongOrNullDateAndTimeAreRefused) {
    StartRegisters({1});
    Results({kInit});
    sim_->ClearLog();
    EXPECT_EQ(Results({"CambiarFechaRemota|1|1412260|2359", "EstadoNodo|1", "CambiarFechaRemota|1|141226|1234567",
                       "CambiarFechaRemota|1|(null)|2359", "CambiarFechaRemota|1|141226|(null)"}),
              (std::vector<std::string>{"0", "13", "0", "0", "0"}));
    EXPECT_TRUE(HostCommands().empty());
    EXPECT_EQ(sim_->Node(1).date, "");
}

// The node queries open the port themselves: while the current client holds
// it they fail and the node reads 3; after the end of communications they
// work again. The failed query touches the current client in no way.
TEST_F(CommHost, AQueryWhileTheCurrentClientHoldsThePortFails) {
    StartRegisters({1, 2});
    MakeLocalFile(work_.Work(), Filecodes::PLUs, PluRecords(3));
    FailNextCommand(2, ErrorHandling::ERR_WORK_MEMORY);
    sim_->WithNode(1, [](regsim::NodeState& s) {
        s.versionMajor = 3;
        s.nextZ = 5;
    });
    EXPECT_EQ(Results({kInit, "TransmitirArchivo|plu.f|3|0", "Version|1", "UltimaZ|1", "Zeta|1|1|1111111111111",
                       "CambiarFechaRemota|1|010126|0000", "EstadoNodo|1", "EstadoNodo|2", kEnd, "Version|1",
                       "EstadoNodo|1"}),
              (std::vector<std::string>{"-", "-", "0", "0", "0 u u u u u u u u u u u u u", "0", "3",
                                        std::to_string(ErrorHandling::ERR_WORK_MEMORY), "-", "3", "0"}));
}

// A port whose device is not there, whose "Device" key is left empty (never
// the system's own port in its place) or whose device is no serial line: each
// call that would use it sends nothing and its nodes read 3; the device is
// left as it was.
TEST_F(CommHost, APortThatDoesNotExistIsRefused) {
    StartRegisters({1});
    const std::string contents = "not a line";
    testsupport::WriteFile(work_.Path("plain.txt"), contents);
    MakeLocalFile(work_.Work(), Filecodes::PLUs, PluRecords(3));
    const std::string registers = "Device=" + sim_->DevicePath() + "\n";
    for (const std::string& device : {std::string("/nonexistent/tty"), std::string(""), std::string("  \t"),
                                      work_.Path("plain.txt"), std::string("/dev/null")}) {
        SCOPED_TRACE("Device=" + device);
        sim_->ClearLog();
        testsupport::WriteFile(work_.Path("drivers.a"),
                               "[Serial1]\n" + registers + "[Serial9]\nDevice=" + device + "\n");
        EXPECT_EQ(
            Results({kInit, "TransmitirArchivo|plu.f|1|0", "EstadoNodo|1", "InicializarComunicaciones|9|115200|0|32|0",
                     "TransmitirArchivo|plu.f|1|0", "EstadoNodo|1", "RecibirArchivo|plu.f|1|1",
                     "FinalizarTransmision|1", "EstadoNodo|1", "Version|1", "EstadoNodo|1"}),
            (std::vector<std::string>{"-", "-", "0", "-", "-", "3", "-", "-", "3", "0", "3"}));
        EXPECT_EQ(LocalRecords(work_.Work(), Filecodes::PLUs), PluRecords(3));  // not emptied
        EXPECT_EQ(HostFrames(sim_->Log(), 'M').size(), 1u);
        EXPECT_EQ(Read("plain.txt"), contents);
    }

    // The registers' device named first and the key then left empty: the
    // last line holds, and nothing goes out.
    sim_->ClearLog();
    testsupport::WriteFile(work_.Path("drivers.a"), "[Serial1]\n" + registers + "Device=\n");
    EXPECT_EQ(Results({kInit, "TransmitirArchivo|plu.f|1|0", "EstadoNodo|1"}),
              (std::vector<std::string>{"-", "-", "3"}));
    EXPECT_TRUE(HostCommands().empty());
}

// "host.a" that cannot be written: the initialisation fails and leaves no
// usable link. Neither the defaults nor an older "host.a" may reach the line:
// every call that would use it sends nothing, not even the link start, and
// its nodes read 3; the end of communications does not lift that.
TEST_F(CommHost, AFailedInitialisationLeavesNoUsableLink) {
    StartRegisters({1});
    const auto remote = PluRecords(4, 500, 1);
    SetNodeRecords(1, Filecodes::PLUs, remote);
    MakeLocalFile(work_.Work(), Filecodes::PLUs, PluRecords(3));
    const std::string local = Read("plu.f");
    std::filesystem::create_directory(work_.Path("host.a"));
    sim_->ClearLog();
    EXPECT_EQ(Results({"InicializarComunicaciones|1|115200|0|32|0", "TransmitirArchivo|plu.f|1|1", "EstadoNodo|1",
                       "RecibirArchivo|plu.f|1|1", "EstadoNodo|1", "FinalizarTransmision|1", "EstadoNodo|1",
                       "UltimaZ|1", "Version|1", "CambiarFechaRemota|1|010126|0000", "Zeta|1|1|1111111111111",
                       "EstadoNodo|1", kEnd, "UltimaZ|1", "EstadoNodo|1"}),
              (std::vector<std::string>{"-", "-", "3", "-", "3", "-", "3", "0", "0", "0", "0 u u u u u u u u u u u u u",
                                        "3", "-", "0", "3"}));
    EXPECT_TRUE(HostCommands().empty());
    EXPECT_EQ(NodeRecords(1, Filecodes::PLUs), remote);
    EXPECT_EQ(Read("plu.f"), local);
    EXPECT_TRUE(std::filesystem::is_directory(work_.Path("host.a")));
}

// A local data file that can be neither opened, restored nor created ends a
// tool; in the library the call fails and the host goes on. A transmission
// fails before its first frame.
TEST_F(CommHost, ALocalFileThatCannotBeOpenedFailsTheCall) {
    StartRegisters({1});
    std::filesystem::create_directory(work_.Path("plu.f"));
    std::filesystem::create_directory(work_.Path("dtos.f"));
    EXPECT_EQ(Results({"TransmitirArchivo|plu.f|1|0", "EstadoNodo|1", "RecibirArchivo|dtos.f|1|1", "EstadoNodo|1", kEnd,
                       "UltimaZ|1"}),
              (std::vector<std::string>{"-", "3", "-", "3", "-", "1"}));
    EXPECT_TRUE(HostFrames(sim_->Log(), 'M').empty());
    // Only the reception and the query started the link.
    EXPECT_EQ(HostFrames(sim_->Log(), 'N').size(), 2u);
}

// A transmission opens the local file before its first frame: one that is
// there but cannot be opened, or is missing or no data file with no backup to
// restore it, is refused with the open error for every node of the mask,
// nothing sent and nothing made; one that its backup restores is sent.
TEST_F(CommHost, TransmissionChecksTheLocalFileFirst) {
    const std::string garbage(600, 'Z');
    const std::vector<Record> records = PluRecords(5, 40);
    const struct {
        const char* name;
        std::function<void()> arrange;
        bool sent;
    } cases[] = {
        {"a directory in place of the file", [&] { std::filesystem::create_directory(work_.Path("plu.f")); }, false},
        {"missing, no copy", [] {}, false},
        {"no data file, no copy", [&] { testsupport::WriteFile(work_.Path("plu.f"), garbage); }, false},
        {"no data file, backup",
         [&] {
             MakeLocalFile(work_.Work(), Filecodes::PLUs, records);
             std::filesystem::rename(work_.Path("plu.f"), work_.Path("plu.bak"));
             testsupport::WriteFile(work_.Path("plu.f"), garbage);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(work_.Work());
        std::filesystem::create_directory(work_.Work());
        StartRegisters({1, 2});
        SettlePreferences();
        c.arrange();
        const auto before = Snapshot(work_.Work());
        const std::string status = c.sent ? "0" : std::to_string(ErrorHandling::ERR_OPEN);
        EXPECT_EQ(Results({kInit, "TransmitirArchivo|plu.f|3|1", "EstadoNodo|1", "EstadoNodo|2", kEnd}),
                  (std::vector<std::string>{"-", "-", status, status, "-"}));
        for (unsigned node : {1u, 2u})
            EXPECT_EQ(NodeRecords(node, Filecodes::PLUs), c.sent ? records : std::vector<Record>{});
        if (c.sent) continue;
        EXPECT_TRUE(HostCommands().empty());
        EXPECT_EQ(Changes(before, Snapshot(work_.Work())), std::vector<std::string>{});
    }
}

// ---- a lost device ----------------------------------------------------------

// The line disappears during a transmission (the pseudo-terminal's far end
// closed, as a pulled adapter leaves the port): every node of the mask reads
// the time-out, the host goes on, and a later call that needs the port is
// refused with the open error instead of ending the host.
TEST_F(CommHost, ALostDeviceFailsTheNodesAndTheHostGoesOn) {
    StartRegisters({1, 2});
    MakeLocalFile(work_.Work(), Filecodes::PLUs, PluRecords(60));
    UnplugAt('M', 2);
    const auto start = std::chrono::steady_clock::now();
    const auto results = Results({kInit, "TransmitirArchivo|plu.f|3|0", "EstadoNodo|1", "EstadoNodo|2",
                                  "TransmitirArchivo|plu.f|3|0", "EstadoNodo|1", "Version|2", kEnd});
    // A bound against a hang or a spin, far above the second it takes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    const std::string timeout = std::to_string(ErrorHandling::ERR_TIMEOUT);
    const std::string open = std::to_string(ErrorHandling::ERR_OPEN);
    EXPECT_EQ(results, (std::vector<std::string>{"-", "-", timeout, timeout, "-", open, "0", "-"}));
}

// ---- slow: a silent node ------------------------------------------------------

TEST_F(CommHost, SlowASilentNodeTimesOutAndTheOthersTakeTheFile) {
    StartRegisters({1, 2});
    const auto records = PluRecords(kRecords);
    MakeLocalFile(work_.Work(), Filecodes::PLUs, records);
    regsim::Faults faults;
    faults.silent = true;
    sim_->SetFaults(2, faults);
    EXPECT_EQ(Results({kInit, "TransmitirArchivo|plu.f|3|0", "EstadoNodo|1", "EstadoNodo|2", kEnd, "Version|2"}),
              (std::vector<std::string>{"-", "-", "0", std::to_string(ErrorHandling::ERR_TIMEOUT), "-", "0"}));
    EXPECT_EQ(NodeRecords(1, Filecodes::PLUs), records);
}

// An initialisation that fails after one that worked (here it runs out of
// memory) does not leave the earlier settings in use; the next one that
// succeeds makes the link usable again.
TEST_F(CommHost, TheLinkIsUsableAgainAfterAnInitialisationSucceeds) {
    StartRegisters({1});
    const auto records = PluRecords(3);
    MakeLocalFile(work_.Work(), Filecodes::PLUs, records);
    sim_->WithNode(1, [](regsim::NodeState& s) { s.nextZ = 42; });
    EXPECT_EQ(
        Results({kInit, "TransmitirArchivo|plu.f|1|1", "EstadoNodo|1", "SinMemoria|on", kInit, "SinMemoria|off",
                 "TransmitirArchivo|plu.f|1|1", "EstadoNodo|1", kEnd, "UltimaZ|1", "EstadoNodo|1", kInit, "UltimaZ|1",
                 "TransmitirArchivo|plu.f|1|1", "EstadoNodo|1", kEnd},
                "zelbrin_comm_cxx_host"),
        (std::vector<std::string>{"-", "-", "0", "-", "-", "-", "-", "3", "-", "0", "3", "-", "42", "-", "0", "-"}));
    EXPECT_EQ(HostFrames(sim_->Log(), 'c').size(), 2u);  // the first and the last transmission
    EXPECT_EQ(HostFrames(sim_->Log(), 'z').size(), 1u);  // the query after the successful initialisation
    EXPECT_EQ(NodeRecords(1, Filecodes::PLUs), records);
}

// ---- calls from inside the message callback ------------------------------------

struct NestedCase {
    std::string call;     // made from the callback's first text of a transmission to node 1
    std::string result;   // what the nested call gives
    std::string nodeTwo;  // what node 2 reads then, in the callback and after the transmission
};

// A call from the callback that would use the link or change the state is
// refused: it sends nothing, its nodes read 13 (in the callback, and after
// the outer call for the nodes that call did not address), and the outer
// call goes on to its end with its own client, which a nested transfer must
// not replace or free under it.
TEST_F(CommHost, CallsFromTheCallbackThatUseTheLinkAreRefused) {
    StartRegisters({1, 2});
    const auto records = PluRecords(kRecords);
    MakeLocalFile(work_.Work(), Filecodes::PLUs, records);
    const auto remote = PluRecords(2, 700, 1);
    const std::string refused = std::to_string(ErrorHandling::ERR_INVALID_PARAMETER);
    const NestedCase cases[] = {
        {"TransmitirArchivo|plu.f|2|1", "-", refused},
        {"RecibirArchivo|plu.f|2|1", "-", refused},
        {"FinalizarTransmision|2", "-", refused},
        {"InicializarComunicaciones|2|9600|0|31|0", "-", "0"},  // concerns no node
        {"UltimaZ|2", "0", refused},
        {"Version|2", "0", refused},
        {"CambiarFechaRemota|2|010126|0000", "0", refused},
        {"Zeta|2|1|1111111111111", "0 u u u u u u u u u u u u u", refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        for (unsigned n : {1u, 2u}) sim_->WithNode(n, [](regsim::NodeState& s) { s.files.clear(); });
        SetNodeRecords(2, Filecodes::PLUs, remote);
        sim_->ClearLog();
        const auto answers =
            Play({"EstablecerFuncionMensajes|on", kInit, "EnMensaje|1|" + c.call, "EnMensaje|1|EstadoNodo|2",
                  "TransmitirArchivo|plu.f|1|1", "EstadoNodo|1", "EstadoNodo|2"});
        const auto& messages = answers[4].messages;
        ASSERT_GE(messages.size(), 3u);
        EXPECT_EQ(messages[0], "Esperando respuesta...");
        EXPECT_EQ(messages[1], "= " + c.result);
        EXPECT_EQ(messages[2], "= " + c.nodeTwo);  // EstadoNodo|2 in the callback
        EXPECT_EQ(answers[5].result, "0");
        EXPECT_EQ(answers[6].result, c.nodeTwo);
        // Nothing went to node 2; node 1 took the whole file.
        for (const auto& f : HostCommands()) EXPECT_EQ(f.mask & 0x2, 0u) << f.command;
        EXPECT_EQ(NodeRecords(1, Filecodes::PLUs), records);
        EXPECT_EQ(NodeRecords(2, Filecodes::PLUs), remote);
        EXPECT_EQ(LocalRecords(work_.Work(), Filecodes::PLUs), records);
        // "host.a" as the session's own initialisation wrote it.
        Config host;
        ASSERT_TRUE(host.Open(work_.Path("host.a")));
        EXPECT_EQ(host.GetString("Communications", "Driver", ""), "Serial1");
        EXPECT_EQ(host.GetInt("Communications", "Node", 0), 32);
    }
}

// A FinalizarComunicaciones from the callback (a host's Cancel button) takes
// effect when the outer call returns: the outer call finishes its file with
// its client, then "host.a" is deleted, the client closed and the callback
// cleared. The calls that stay allowed in the callback work there.
TEST_F(CommHost, EndOfCommunicationsFromTheCallbackWaitsForTheOuterCall) {
    StartRegisters({1});
    const auto records = PluRecords(kRecords);
    MakeLocalFile(work_.Work(), Filecodes::PLUs, records);
    sim_->WithNode(1, [](regsim::NodeState& s) { s.nextZ = 9; });
    const auto answers =
        Play({"EstablecerFuncionMensajes|on", kInit, "EnMensaje|1|FinalizarComunicaciones", "EnMensaje|2|EstadoNodo|1",
              "EnMensaje|2|BitNodo|3", "TransmitirArchivo|plu.f|1|1", "EstadoNodo|1", "UltimaZ|1",
              "EstablecerFuncionMensajes|on", kInit, "EnMensaje|1|EstablecerFuncionMensajes|(null)",
              "TransmitirArchivo|plu.f|1|0", "UltimaZ|1"});
    const auto& outer = answers[5].messages;
    ASSERT_GE(outer.size(), 5u);
    EXPECT_EQ(outer[0], "Esperando respuesta...");
    EXPECT_EQ(outer[1], "= -");
    EXPECT_EQ(outer[2], "Respuesta recibida.");
    EXPECT_EQ(outer[3], "= 0");  // EstadoNodo
    EXPECT_EQ(outer[4], "= 4");  // BitNodo
    EXPECT_EQ(outer.back(), "100%");
    EXPECT_EQ(NodeRecords(1, Filecodes::PLUs), records);
    EXPECT_EQ(answers[6].result, "0");         // no client any more
    EXPECT_EQ(answers[7].result, "9");         // the port is free
    EXPECT_TRUE(answers[7].messages.empty());  // the callback was cleared
    EXPECT_EQ(answers[11].messages, (std::vector<std::string>{"Esperando respuesta...", "= -"}));  // silenced at once
    EXPECT_EQ(answers[12].result, "0");                       // the transfer's client holds the port
    EXPECT_EQ(HostFrames(sim_->Log(), 'M', 0x1).size(), 6u);  // both transfers, three blocks each
}

// ---- exceptions inside a transfer ----------------------------------------------

struct ThrowingCase {
    std::string call;  // to nodes 1 and 2, or from node 2
    bool toBothNodes;
};

// A host callback written in C++ that throws from inside a transfer call (at
// its second text, once the first node has answered): the call fails with 3
// for every node of its mask, whatever the nodes answered, no exception
// reaches the host, and the next calls work.
TEST_F(CommHost, AnExceptionInsideATransferFailsTheCallAndTheHostGoesOn) {
    StartRegisters({1, 2});
    const auto records = PluRecords(kRecords);
    MakeLocalFile(work_.Work(), Filecodes::PLUs, records);
    const std::string open = std::to_string(ErrorHandling::ERR_OPEN);
    const ThrowingCase cases[] = {
        {"TransmitirArchivo|plu.f|3|1", true},
        {"RecibirArchivo|plu.f|2|0", false},
        {"FinalizarTransmision|3", true},
    };
    for (const auto& c : cases) {
        for (const std::string kind : {"bad_alloc", "system_error", "runtime_error", "int"}) {
            SCOPED_TRACE(c.call + " " + kind);
            SetNodeRecords(2, Filecodes::PLUs, records);
            const auto answers = Play({"EstablecerFuncionMensajes|on", kInit, "EnMensaje|2|Lanzar|" + kind, c.call,
                                       "EstadoNodo|1", "EstadoNodo|2", "EstablecerFuncionMensajes|(null)",
                                       "TransmitirArchivo|plu.f|3|1", "EstadoNodo|1", "EstadoNodo|2", kEnd},
                                      "zelbrin_comm_cxx_host");
            EXPECT_EQ(answers[3].messages, (std::vector<std::string>{"Esperando respuesta...", "Respuesta recibida."}));
            EXPECT_EQ(answers[4].result, c.toBothNodes ? open : "0");
            EXPECT_EQ(answers[5].result, open);
            EXPECT_EQ(answers[8].result, "0");
            EXPECT_EQ(answers[9].result, "0");
            EXPECT_EQ(NodeRecords(1, Filecodes::PLUs), records);
            EXPECT_EQ(NodeRecords(2, Filecodes::PLUs), records);
        }
    }
}

}  // namespace
