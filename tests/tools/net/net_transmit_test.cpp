// The transfer tool as a program, transmitting to simulated registers: the
// console, log and errors file of a run, the blocks on the line, whole files
// against updates, and nodes that miss, wait, fail or vanish.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/base/error_handling.h"
#include "net_test_util.h"

namespace {

using namespace nettest;

std::string Description(ErrorHandling::ErrNo code) { return ErrorHandling::GetErrorDescription(code); }

// What a verbose run writes on standard output: status lines that overwrite
// each other (CR, the text padded to 79 columns) and plain lines.
class Console {
public:
    explicit Console(std::string file) : file_(std::move(file)) {}
    Console& Status(const std::string& text) {
        std::string line = file_ + ": " + text;
        if (line.size() < 79) line.resize(79, ' ');
        text_ += "\r" + line;
        return *this;
    }
    // One command answered at once by each of `nodes` nodes.
    Console& Answered(unsigned nodes) {
        for (unsigned i = 0; i < nodes; ++i) Status("Esperando respuesta...").Status("Respuesta recibida.");
        return *this;
    }
    Console& Text(const std::string& text) {
        text_ += text;
        return *this;
    }
    Console& Report(unsigned node, const std::string& result) {
        return Text("\t" + file_ + ", nodo " + std::to_string(node) + ": " + result + "\n");
    }
    void File(const std::string& file) { file_ = file; }
    const std::string& str() const { return text_; }

private:
    std::string file_;
    std::string text_;
};

// Record counts of the multiple-update frames of a file sent to the whole
// `mask`, and a check that each frame's data is the code, the count, whole
// records and the spare byte.
std::vector<unsigned> BlockCounts(const std::vector<regsim::LoggedFrame>& log, unsigned mask, unsigned recordSize,
                                  unsigned code = Filecodes::PLUs) {
    std::vector<unsigned> counts;
    for (const auto& f : HostFrames(log, 'M', mask)) {
        EXPECT_GE(f.data.size(), 4u);
        if (f.data.size() < 4 || f.data[0] != code) continue;
        const unsigned count = f.data[1] | (f.data[2] << 8);
        EXPECT_EQ(f.data.size(), 4 + count * recordSize);
        counts.push_back(count);
    }
    return counts;
}

class NetTransmit : public NetLink {};

// The main road: the whole article file to four registers, verbose, with an
// errors file and a log.
TEST_F(NetTransmit, WholeFileToFourNodesWithLogAndErrorsFile) {
    StartRegisters({1, 2, 3, 4});
    const std::vector<Record> records = PluRecords(20);
    MakeLocalFile(work_.Work(), Filecodes::PLUs, records);

    const auto result = Net({"-t", "-f", "-v", "-e", "errores.txt", "-a", "log.txt", "1_4", "plu.f"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");

    Console console("plu.f");
    console.Answered(4);                            // clear
    console.Answered(4).Status("45%");              // 9 records
    console.Answered(4).Status("90%");              // 9 records
    console.Answered(4).Status("100%").Text("\n");  // 2 records
    for (unsigned n = 1; n <= 4; ++n) console.Report(n, "OK");
    console.Answered(4);  // end of transmission
    EXPECT_EQ(result.out, console.str());

    const std::vector<std::string> log = TextLines(Read("log.txt"));
    std::vector<std::string> expected{"A transmitir a: 1, 2, 3, 4"};
    auto polled = [&](unsigned nodes) {
        for (unsigned i = 0; i < nodes; ++i) {
            expected.push_back("plu.f: Esperando respuesta...");
            expected.push_back("plu.f: Respuesta recibida.");
        }
    };
    polled(4);
    for (const char* p : {"45%", "90%", "100%"}) {
        polled(4);
        expected.push_back(std::string("plu.f: ") + p);
    }
    for (unsigned n = 1; n <= 4; ++n) expected.push_back("plu.f, nodo " + std::to_string(n) + ": OK");
    polled(4);
    EXPECT_EQ(log, expected);
    EXPECT_EQ(Read("errores.txt"), "");
    EXPECT_FALSE(Exists("host.a"));

    for (unsigned n = 1; n <= 4; ++n) {
        EXPECT_EQ(NodeRecords(n, Filecodes::PLUs), records) << "node " << n;
        EXPECT_EQ(sim_->Node(n).endOfTransmissions, 1u);
    }
    const auto frames = sim_->Log();
    EXPECT_EQ(HostFrames(frames, 'c', 0xF).size(), 1u);
    EXPECT_EQ(BlockCounts(frames, 0xF, 53), (std::vector<unsigned>{9, 9, 2}));
    EXPECT_EQ(HostFrames(frames, 'E', 0xF).size(), 1u);
    EXPECT_EQ(HostFrames(frames, 'N').size(), 2u);  // one conversation per file, one for the end
}

struct BoundaryCase {
    unsigned records;
    std::vector<unsigned> blocks;
    std::vector<std::string> progress;
};

// Blocks of 9 records of 53 bytes; a file that ends on a block boundary gets
// one more empty pass, an empty file one pass without a block.
TEST_F(NetTransmit, BlockBoundaries) {
    StartRegisters({1});
    const BoundaryCase cases[] = {
        {20, {9, 9, 2}, {"45%", "90%", "100%"}},
        {18, {9, 9}, {"50%", "100%", "100%"}},
        {9, {9}, {"100%", "100%"}},
        {1, {1}, {"100%"}},
        {0, {}, {"0%"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.records);
        sim_->ClearLog();
        const std::vector<Record> records = PluRecords(c.records);
        MakeLocalFile(work_.Work(), Filecodes::PLUs, records);
        const auto result = Net({"-t", "-f", "-a", "log.txt", "1", "plu.f"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "");  // nothing without -v
        std::vector<std::string> progress;
        for (const std::string& line : TextLines(Read("log.txt")))
            if (line.back() == '%') progress.push_back(line.substr(std::string("plu.f: ").size()));
        EXPECT_EQ(progress, c.progress);
        EXPECT_EQ(BlockCounts(sim_->Log(), 0x1, 53), c.blocks);
        EXPECT_EQ(HostFrames(sim_->Log(), 'c').size(), 1u);
        EXPECT_EQ(NodeRecords(1, Filecodes::PLUs), records);
    }
}

// -d paces the registers: a pause after every block sent (only its lower
// bound is checked; the line itself adds time).
TEST_F(NetTransmit, DelayPausesAfterEachBlock) {
    StartRegisters({1});
    MakeLocalFile(work_.Work(), Filecodes::PLUs, PluRecords(20));
    const auto result = Net({"-t", "-u", "-d", "150", "1", "plu.f"});
    EXPECT_EQ(result.status, 0);
    const auto log = sim_->Log();
    const auto blocks = HostFrames(log, 'M', 0x1);
    ASSERT_EQ(blocks.size(), 3u);
    const auto end = HostFrames(log, 'E', 0x1);
    ASSERT_EQ(end.size(), 1u);
    const auto pause = std::chrono::milliseconds(150);
    EXPECT_GE(blocks[1].time - blocks[0].time, pause);
    EXPECT_GE(blocks[2].time - blocks[1].time, pause);
    EXPECT_GE(end[0].time - blocks[2].time, pause);
}

// -f empties the registers' file first; -u only adds and replaces.
TEST_F(NetTransmit, WholeFileAgainstUpdate) {
    StartRegisters({1, 2});
    const std::vector<Record> old = PluRecords(5, 1, 1000);  // codes 1, 1001, ...
    std::vector<Record> sent = PluRecords(12, 1001, 1000);   // codes 1001, 2001, ...
    for (unsigned n : {1u, 2u}) SetNodeRecords(n, Filecodes::PLUs, old);
    // One record of the node differs from the local one with the same key.
    sent[0][10] ^= 0x55;
    MakeLocalFile(work_.Work(), Filecodes::PLUs, sent);

    auto result = Net({"-t", "-u", "1", "plu.f"});
    EXPECT_EQ(result.status, 0);
    std::vector<Record> merged = sent;
    merged.insert(merged.begin(), old[0]);  // code 1 stays; 1001 to 4001 replaced
    EXPECT_EQ(NodeRecords(1, Filecodes::PLUs), merged);
    EXPECT_TRUE(HostFrames(sim_->Log(), 'c').empty());

    result = Net({"-t", "-f", "2", "plu.f"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(NodeRecords(2, Filecodes::PLUs), sent);
    const auto log = sim_->Log();
    const auto clear = HostFrames(log, 'c', 0x2);
    ASSERT_EQ(clear.size(), 1u);
    EXPECT_EQ(clear[0].data, std::vector<unsigned char>{Filecodes::PLUs});
    // The clear goes before the first block.
    const auto firstBlock = HostFrames(log, 'M', 0x2);
    ASSERT_FALSE(firstBlock.empty());
    EXPECT_LT(clear[0].time, firstBlock[0].time);
}

// A register that missed a command gets it again, one that is still busy is
// waited for; both end with the whole file.
TEST_F(NetTransmit, MissedPacketAndBusyRegister) {
    StartRegisters({1, 2});
    regsim::Faults missed;
    missed.dropCommands = 1;
    sim_->SetFaults(2, missed);
    regsim::Faults busy;
    busy.busyPolls = 2;
    sim_->SetFaults(1, busy);
    const std::vector<Record> records = PluRecords(11);
    MakeLocalFile(work_.Work(), Filecodes::PLUs, records);

    const auto result = Net({"-t", "-f", "-v", "1,2", "plu.f"});
    EXPECT_EQ(result.status, 0);
    Console console("plu.f");
    // Clear: node 1 busy twice, node 2 missed it.
    console.Status("Esperando respuesta...").Status("Caja procesando...").Status("Caja procesando...");
    console.Status("Respuesta recibida.");
    console.Status("Esperando respuesta...").Status("Comando no recibido: retransmitiendo...");
    console.Status("Respuesta recibida.");
    console.Answered(2).Status("81%").Answered(2).Status("100%").Text("\n");
    console.Report(1, "OK").Report(2, "OK").Answered(2);
    EXPECT_EQ(result.out, console.str());

    const auto log = sim_->Log();
    EXPECT_EQ(HostFrames(log, 'c', 0x2).size(), 1u);  // the retransmission, to node 2 alone
    for (unsigned n : {1u, 2u}) EXPECT_EQ(NodeRecords(n, Filecodes::PLUs), records);
}

// A node that fails a block is reported with its own error and gets nothing
// more: not the rest of the file, not the next file, no end of
// transmission. The others take both files whole.
TEST_F(NetTransmit, NodeFailingABlockIsDroppedFromTheRest) {
    StartRegisters({1, 2, 3});
    const std::vector<Record> plus = PluRecords(20);
    MakeLocalFile(work_.Work(), Filecodes::PLUs, plus);
    const unsigned dtoSize = 36;
    std::vector<Record> dtos;
    for (unsigned i = 1; i <= 4; ++i) dtos.push_back(NumberedRecord(dtoSize, i));
    MakeLocalFile(work_.Work(), Filecodes::Departamentos, dtos);

    // Node 2 answers the second block with the register's status 20 (set once
    // the first block has been taken).
    unsigned blocks = 0;
    sim_->SetLogListener([&](const regsim::LoggedFrame& f) {
        if (f.direction == regsim::Direction::HostToSim && f.command == 'M' && f.mask == 0x7 && ++blocks == 1)
            FailNextCommand(2, ErrorHandling::ERR_WORK_MEMORY);
    });

    const auto result = Net({"-t", "-u", "-v", "-e", "errores.txt", "-a", "log.txt", "1_3", "plu.f", "dtos.f"});
    sim_->SetLogListener(nullptr);
    EXPECT_EQ(result.status, 0);
    const std::string failed = Description(ErrorHandling::ERR_WORK_MEMORY);
    EXPECT_NE(result.out.find("\tplu.f, nodo 1: OK\n\tplu.f, nodo 2: " + failed + "\n\tplu.f, nodo 3: OK\n"),
              std::string::npos);
    EXPECT_NE(result.out.find("\tdtos.f, nodo 1: OK\n\tdtos.f, nodo 3: OK\n"), std::string::npos);
    EXPECT_EQ(result.out.find("dtos.f, nodo 2"), std::string::npos);
    EXPECT_EQ(Read("errores.txt"), "2: " + failed + "\r\n");
    const std::vector<std::string> log = TextLines(Read("log.txt"));
    EXPECT_NE(std::find(log.begin(), log.end(), "plu.f, nodo 2: " + failed), log.end());

    for (unsigned n : {1u, 3u}) {
        EXPECT_EQ(NodeRecords(n, Filecodes::PLUs), plus) << n;
        EXPECT_EQ(NodeRecords(n, Filecodes::Departamentos), dtos) << n;
        EXPECT_EQ(sim_->Node(n).endOfTransmissions, 1u);
    }
    // Node 2 kept the first block only.
    EXPECT_EQ(NodeRecords(2, Filecodes::PLUs), std::vector<Record>(plus.begin(), plus.begin() + 9));
    EXPECT_TRUE(NodeRecords(2, Filecodes::Departamentos).empty());
    EXPECT_EQ(sim_->Node(2).endOfTransmissions, 0u);

    const auto frames = sim_->Log();
    EXPECT_EQ(BlockCounts(frames, 0x7, 53), (std::vector<unsigned>{9, 9}));
    EXPECT_EQ(BlockCounts(frames, 0x5, 53), (std::vector<unsigned>{2}));  // the rest, without node 2
    EXPECT_EQ(BlockCounts(frames, 0x5, dtoSize, Filecodes::Departamentos), (std::vector<unsigned>{4}));
    EXPECT_EQ(HostFrames(frames, 'E', 0x5).size(), 1u);
}

// A node whose file could not be cleared gets none of the records (they
// would mix with its old ones); the others get the whole file.
TEST_F(NetTransmit, NodeFailingTheClearGetsNoRecords) {
    StartRegisters({1, 2});
    FailNextCommand(1, ErrorHandling::ERR_WRITE);
    const std::vector<Record> records = PluRecords(10);
    MakeLocalFile(work_.Work(), Filecodes::PLUs, records);
    SetNodeRecords(1, Filecodes::PLUs, PluRecords(3, 7));

    const auto result = Net({"-t", "-f", "-v", "-e", "errores.txt", "1,2", "plu.f"});
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("\tplu.f, nodo 1: Error de escritura\n\tplu.f, nodo 2: OK\n"), std::string::npos);
    EXPECT_EQ(Read("errores.txt"), "1: Error de escritura\r\n");
    EXPECT_EQ(NodeRecords(1, Filecodes::PLUs), PluRecords(3, 7));
    EXPECT_EQ(NodeRecords(2, Filecodes::PLUs), records);
    const auto frames = sim_->Log();
    EXPECT_EQ(BlockCounts(frames, 0x2, 53), (std::vector<unsigned>{9, 1}));
    EXPECT_TRUE(HostFrames(frames, 'M', 0x3).empty());
    EXPECT_EQ(HostFrames(frames, 'E', 0x2).size(), 1u);
}

// Every node fails the first file: the others are skipped, no end of
// transmission, "host.a" deleted, status 0.
TEST_F(NetTransmit, AllNodesFailing) {
    StartRegisters({1, 2});
    FailNextCommand(1, ErrorHandling::ERR_PRINTER);
    FailNextCommand(2, ErrorHandling::ERR_PRINTER);
    MakeLocalFile(work_.Work(), Filecodes::PLUs, PluRecords(4));

    const auto result = Net({"-t", "-f", "-e", "errores.txt", "1_2", "plu.f", "dtos.f"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(Read("errores.txt"), "1: Error de impresora\r\n2: Error de impresora\r\n");
    const auto frames = sim_->Log();
    EXPECT_TRUE(HostFrames(frames, 'M').empty());
    EXPECT_EQ(HostFrames(frames, 'c').size(), 1u);  // dtos.f is never started
    EXPECT_TRUE(HostFrames(frames, 'E').empty());
    EXPECT_EQ(HostFrames(frames, 'N').size(), 1u);
    EXPECT_FALSE(Exists("host.a"));
}

// An unknown file name ends the run when its turn comes, naming it: the
// earlier files were sent and reported, "host.a" stays as written, status 1.
TEST_F(NetTransmit, UnknownFileNameAborts) {
    StartRegisters({3});
    const std::vector<Record> records = PluRecords(3);
    MakeLocalFile(work_.Work(), Filecodes::PLUs, records);

    const auto result = Net({"-t", "-f", "-v", "-e", "errores.txt", "3", "PLU.F", "nada.f", "dtos.f"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Archivo de datos desconocido: nada.f\n");
    EXPECT_NE(result.out.find("\tPLU.F, nodo 3: OK\n"), std::string::npos);
    EXPECT_EQ(NodeRecords(3, Filecodes::PLUs), records);
    EXPECT_EQ(Read("host.a"),
              "[Communications]\r\nDriver=Serial1\r\nNode=32\r\n\r\n"
              "[Serial1]\r\n485=N\r\nBaudRate=115200\r\nFlowControl=None\r\nParity=None\r\nStopBits=1\r\n"
              "WordLength=8\r\n\r\n");
    EXPECT_TRUE(HostFrames(sim_->Log(), 'E').empty());
}

// A local file that cannot be sent ends the run before its first frame, with
// status 1 and a message: the catalogue's text for a file that is there but
// cannot be opened, and a message naming a file that is missing or no data
// file when no backup would restore it (the catalogue would make it empty,
// and -f would then empty the registers' file). The earlier files were sent
// and reported, the registers keep their copy, and the local files stay as
// they were.
TEST_F(NetTransmit, LocalFileThatCannotBeSentEndsTheRunBeforeItsFirstFrame) {
    const std::string garbage(600, 'Z');
    const std::string missing = "No existe el archivo plu.f ni una copia de respaldo de la que recuperarlo";
    const struct {
        const char* name;
        std::function<void()> arrange;
        std::string message;
    } cases[] = {
        {"a directory in place of the file", [&] { std::filesystem::create_directory(work_.Path("plu.f")); },
         "No puede abrirse plu.f [Art\xA1"
         "culos] (Can't open plu.f: Can't open \"plu.f\": Error de apertura)"},
        {"missing, no copy", [] {}, missing},
        {"missing, copies that are no data files",
         [&] {
             testsupport::WriteFile(work_.Path("plu.bak"), garbage);
             testsupport::WriteFile(work_.Path("plu.def"), garbage);
         },
         missing},
        {"no data file, no copy", [&] { testsupport::WriteFile(work_.Path("plu.f"), garbage); },
         "El archivo plu.f est\xA0 da\xA4"
         "ado y no hay una copia de respaldo de la que recuperarlo"},
    };
    const std::vector<Record> departments = {NumberedRecord(36, 1), NumberedRecord(36, 2)};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(work_.Work());
        std::filesystem::create_directory(work_.Work());
        StartRegisters({1, 2});
        for (unsigned node : {1u, 2u}) SetNodeRecords(node, Filecodes::PLUs, PluRecords(2, 7));
        SettlePreferences();
        // Made twice, so that it has its backup before the run.
        for (int make = 0; make < 2; ++make) MakeLocalFile(work_.Work(), Filecodes::Departamentos, departments);
        c.arrange();
        const auto before = Snapshot(work_.Work());

        const auto result = Net({"-t", "-f", "-v", "-e", "errores.txt", "1_2", "dtos.f", "plu.f", "cajeros.f"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, c.message + "\n");
        EXPECT_NE(result.out.find("\tdtos.f, nodo 1: OK\n\tdtos.f, nodo 2: OK\n"), std::string::npos);
        EXPECT_EQ(result.out.find("plu.f"), std::string::npos) << result.out;
        EXPECT_EQ(Read("errores.txt"), "");
        for (unsigned node : {1u, 2u}) {
            EXPECT_EQ(NodeRecords(node, Filecodes::Departamentos), departments);
            EXPECT_EQ(NodeRecords(node, Filecodes::PLUs), PluRecords(2, 7));
        }
        // The conversation of dtos.f only: no link start for plu.f, no end.
        const auto frames = sim_->Log();
        EXPECT_EQ(HostFrames(frames, 'N').size(), 1u);
        EXPECT_TRUE(HostFrames(frames, 'E').empty());
        // "host.a" stays, as after the abort for an unknown name.
        EXPECT_EQ(Changes(before, Snapshot(work_.Work())),
                  (std::vector<std::string>{"errores.txt (made)", "host.a (made)"}));
    }
}

// A missing or damaged local file that its backup (else its default copy)
// restores is restored and sent as the catalogue opens it.
TEST_F(NetTransmit, LocalFileRestoredFromItsCopyIsSent) {
    const std::string garbage(600, 'Z');
    const struct {
        const char* name;
        const char* copy;     // holds the records
        const char* damaged;  // the data file's place, garbage when set
    } cases[] = {
        {"missing, backup", "plu.bak", nullptr},
        {"missing, default copy only", "plu.def", nullptr},
        {"no data file, backup", "plu.bak", "plu.f"},
    };
    const std::vector<Record> records = PluRecords(11, 300);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(work_.Work());
        std::filesystem::create_directory(work_.Work());
        StartRegisters({1, 2});
        MakeLocalFile(work_.Work(), Filecodes::PLUs, records);
        const std::string bytes = Read("plu.f");
        for (const char* name : {"plu.f", "plu.bak"}) std::filesystem::remove(work_.Path(name));
        testsupport::WriteFile(work_.Path(c.copy), bytes);
        if (c.damaged != nullptr) testsupport::WriteFile(work_.Path(c.damaged), garbage);

        const auto result = Net({"-t", "-f", "-e", "errores.txt", "1_2", "plu.f"});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(Read("errores.txt"), "");
        for (unsigned node : {1u, 2u}) EXPECT_EQ(NodeRecords(node, Filecodes::PLUs), records);
        EXPECT_EQ(Read("plu.f"), bytes);
    }
}

// The settings of -p, -b and -l reach "host.a" and the line: the answers
// come back to node 31 on port 2.
TEST_F(NetTransmit, PortSpeedAndLocalNodeOptions) {
    StartRegisters({1, 3});
    testsupport::WriteFile(work_.Path("drivers.a"), "[Serial2]\nDevice=" + sim_->DevicePath() + "\n");
    MakeLocalFile(work_.Work(), Filecodes::PLUs, PluRecords(2));

    // Stopped by the unknown name after the first file, "host.a" stays to be read.
    const auto result = Net({"-p", "2", "-b", "9600", "-l31", "-d", "0", "-tu", "1,3", "plu.f", "x.f"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(Read("host.a"),
              "[Communications]\r\nDriver=Serial2\r\nNode=31\r\n\r\n"
              "[Serial2]\r\n485=Y\r\nBaudRate=9600\r\nFlowControl=None\r\nParity=None\r\nStopBits=1\r\n"
              "WordLength=8\r\n\r\n");
    const auto frames = sim_->Log();
    ASSERT_FALSE(HostFrames(frames, 'M').empty());
    EXPECT_EQ(HostFrames(frames, 'M')[0].source, 31);
    for (unsigned n : {1u, 3u}) EXPECT_EQ(NodeRecords(n, Filecodes::PLUs), PluRecords(2));
}

// Node 32, the last bit of the mask, is served like any other: polled for
// every command, reported, and given the end of transmission. The host takes
// another number with -l, as 32 (its default) belongs to a register here.
TEST_F(NetTransmit, Node32IsPolledReportedAndGivenTheEndOfTransmission) {
    StartRegisters({1, 32});
    const std::vector<Record> records = PluRecords(3);
    MakeLocalFile(work_.Work(), Filecodes::PLUs, records);

    const auto result = Net({"-t", "-f", "-v", "-l", "16", "1,32", "plu.f"});
    EXPECT_EQ(result.status, 0) << result.err;
    Console console("plu.f");
    console.Answered(2);                            // clear
    console.Answered(2).Status("100%").Text("\n");  // 3 records
    console.Report(1, "OK").Report(32, "OK");
    console.Answered(2);  // end of transmission
    EXPECT_EQ(result.out, console.str());

    // One poll of node 32 per command: the clear, the block, the end.
    const auto frames = sim_->Log();
    EXPECT_EQ(HostFrames(frames, 'S', 0x80000000).size(), 3u);
    EXPECT_EQ(HostFrames(frames, 'E', 0x80000001).size(), 1u);
    for (unsigned n : {1u, 32u}) {
        EXPECT_EQ(NodeRecords(n, Filecodes::PLUs), records) << n;
        EXPECT_EQ(sim_->Node(n).endOfTransmissions, 1u) << n;
    }
}

// A port that cannot be opened ends the run with status 1 before anything
// is sent, naming the port and its device; "host.a" stays. So does a
// "Device" key left empty (never the system's own port in its place) and a
// device that is no serial line, which is left as it was.
TEST_F(NetTransmit, MissingPortAborts) {
    StartRegisters({1});
    const std::string contents = "not a line";
    testsupport::WriteFile(work_.Path("plain.txt"), contents);
    std::filesystem::create_directory(work_.Path("folder"));
    MakeLocalFile(work_.Work(), Filecodes::PLUs, PluRecords(2));
    const struct {
        const char* what;
        const char* port;
        std::string drivers;  // "drivers.a"
        std::string detail;   // after "No se pudo abrir el puerto serie: "
    } cases[] = {
        {"missing device", "1", "[Serial1]\nDevice=" + work_.Path("no-such-tty") + "\n",
         "Can't open COM1 (" + work_.Path("no-such-tty") + ")"},
        {"empty Device", "9", "[Serial9]\nDevice=\n", "Can't open COM9 (empty Device in drivers.a)"},
        {"blank Device", "9", "[Serial9]\nDevice= \t \n", "Can't open COM9 (empty Device in drivers.a)"},
        {"Device emptied by a later line", "9", "[Serial9]\nDevice=" + sim_->DevicePath() + "\nDevice=\n",
         "Can't open COM9 (empty Device in drivers.a)"},
        {"plain file", "1", "[Serial1]\nDevice=" + work_.Path("plain.txt") + "\n",
         "Can't open COM1 (" + work_.Path("plain.txt") + "): not a serial line"},
        {"directory", "1", "[Serial1]\nDevice=" + work_.Path("folder") + "\n",
         "Can't open COM1 (" + work_.Path("folder") + ")"},
        {"device that is no terminal", "1", "[Serial1]\nDevice=/dev/null\n",
         "Can't open COM1 (/dev/null): not a serial line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::WriteFile(work_.Path("drivers.a"), c.drivers);
        const auto result = Net({"-t", "-f", "-v", "-p", c.port, "1", "plu.f"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "No se pudo abrir el puerto serie: " + c.detail + "\n");
        EXPECT_TRUE(Exists("host.a"));
        EXPECT_EQ(Read("plain.txt"), contents);
    }
    EXPECT_TRUE(sim_->Log().empty());
}

// A register that never answers costs the link's real time-outs.
TEST_F(NetTransmit, SlowSilentNodeIsReportedAndDropped) {
    StartRegisters({1, 2});
    regsim::Faults silent;
    silent.silent = true;
    sim_->SetFaults(2, silent);
    const std::vector<Record> records = PluRecords(10);
    MakeLocalFile(work_.Work(), Filecodes::PLUs, records);

    const auto result = Net({"-t", "-f", "-v", "-e", "errores.txt", "-a", "log.txt", "1_2", "plu.f", "PLU.f"});
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("\tplu.f, nodo 1: OK\n\tplu.f, nodo 2: Tiempo de espera agotado\n"), std::string::npos);
    EXPECT_NE(result.out.find("\tPLU.f, nodo 1: OK\n"), std::string::npos);
    EXPECT_EQ(result.out.find("PLU.f, nodo 2"), std::string::npos);
    EXPECT_EQ(Read("errores.txt"), "2: Tiempo de espera agotado\r\n");
    // Three time-outs per read, two reads, then the link gives up.
    const std::vector<std::string> log = TextLines(Read("log.txt"));
    EXPECT_EQ(std::count(log.begin(), log.end(), "plu.f: Tiempo de espera agotado."), 6);
    EXPECT_EQ(std::count(log.begin(), log.end(), "plu.f: Error: demasiados reintentos."), 1);
    EXPECT_EQ(NodeRecords(1, Filecodes::PLUs), records);
    const auto frames = sim_->Log();
    EXPECT_TRUE(HostFrames(frames, 'M', 0x3).empty());
    EXPECT_EQ(HostFrames(frames, 'E', 0x1).size(), 1u);
    EXPECT_FALSE(Exists("host.a"));
}

}  // namespace
