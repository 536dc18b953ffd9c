// The transfer tool as a program, receiving from a simulated register: whole
// files against updates, an empty remote file, answers that are not the
// file's records, a register that stops answering or vanishes, a local file
// that cannot take the records, and an interrupted run. A reception that
// does not end with the register's end of file leaves the local file and its
// backup as they were.
#include <signal.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/base/error_handling.h"
#include "net_test_util.h"

namespace {

using namespace nettest;

class NetReceive : public NetLink {
protected:
    void SetUp() override { SettlePreferences(); }
    std::filesystem::path Local(const std::string& name) const { return work_.Work() / name; }
    // Removes what the last run left beside the data files.
    void RemoveReports() {
        for (const char* name : {"errores.txt", "host.a"}) std::filesystem::remove(Local(name));
    }
};

// -f: the local file becomes the register's; -u: the register's records
// replace those with the same key and are added, the other local ones stay.
// Either way the file is sorted (its header counts every record, a keyed read
// finds each) and the file it replaced is its backup.
TEST_F(NetReceive, WholeFileAgainstUpdate) {
    StartRegisters({5});
    const std::vector<Record> remote = PluRecords(12, 2000, 7);
    SetNodeRecords(5, Filecodes::PLUs, remote);
    std::vector<Record> local = PluRecords(3, 1);  // codes 1, 4, 7
    Record sameKey = remote[4];
    sameKey[20] ^= 0x33;
    local.push_back(sameKey);

    MakeLocalFile(work_.Work(), Filecodes::PLUs, local);
    std::string before = Read("plu.f");
    auto result = Net({"-r", "-f", "-v", "-a", "log.txt", "5", "plu.f"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(HeaderRecordCount(Local("plu.f")), remote.size());
    EXPECT_EQ(Read("plu.bak"), before);
    EXPECT_TRUE(FindsEachByKey(work_.Work(), Filecodes::PLUs, remote));
    EXPECT_EQ(LocalRecords(work_.Work(), Filecodes::PLUs), remote);
    // Only the link's texts and the report: reception has no percentage.
    EXPECT_EQ(result.out.find('%'), std::string::npos);
    const std::string report = "\n\tplu.f, nodo 5: OK\n";
    ASSERT_GE(result.out.size(), report.size());
    EXPECT_EQ(result.out.substr(result.out.size() - report.size()), report);
    const std::vector<std::string> log = TextLines(Read("log.txt"));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "A transmitir a: 5");
    EXPECT_EQ(log.back(), "plu.f, nodo 5: OK");
    EXPECT_FALSE(Exists("host.a"));
    // One first-record read and one next-record read per record; no end of
    // transmission in receive mode.
    const auto frames = sim_->Log();
    EXPECT_EQ(HostFrames(frames, 'f', 0x10).size(), 1u);
    EXPECT_EQ(HostFrames(frames, 'n', 0x10).size(), 12u);
    EXPECT_TRUE(HostFrames(frames, 'E').empty());

    MakeLocalFile(work_.Work(), Filecodes::PLUs, local);
    before = Read("plu.f");
    result = Net({"-r", "-u", "5", "plu.f"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    std::vector<Record> merged(local.begin(), local.begin() + 3);
    merged.insert(merged.end(), remote.begin(), remote.end());
    EXPECT_EQ(HeaderRecordCount(Local("plu.f")), merged.size());
    EXPECT_EQ(Read("plu.bak"), before);
    EXPECT_TRUE(FindsEachByKey(work_.Work(), Filecodes::PLUs, merged));
    EXPECT_EQ(LocalRecords(work_.Work(), Filecodes::PLUs), merged);
}

// -d pauses after every record received.
TEST_F(NetReceive, DelayPausesAfterEachRecord) {
    StartRegisters({1});
    SetNodeRecords(1, Filecodes::PLUs, PluRecords(3));
    const auto result = Net({"-r", "-f", "-d", "120", "1", "plu.f"});
    EXPECT_EQ(result.status, 0);
    const auto log = sim_->Log();
    std::vector<regsim::LoggedFrame> reads = HostFrames(log, 'f', 0x1);
    const auto next = HostFrames(log, 'n', 0x1);
    reads.insert(reads.end(), next.begin(), next.end());
    ASSERT_EQ(reads.size(), 4u);  // the last read answers "end of file"
    for (size_t i = 1; i < reads.size(); ++i)
        EXPECT_GE(reads[i].time - reads[i - 1].time, std::chrono::milliseconds(120));
}

// An empty remote file answers the first read with "end of file": the node
// is OK and the local file is left empty under -f, untouched under -u.
TEST_F(NetReceive, EmptyRemoteFile) {
    StartRegisters({1});
    MakeLocalFile(work_.Work(), Filecodes::PLUs, PluRecords(3));
    auto result = Net({"-r", "-u", "-v", "1", "plu.f"});
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("\tplu.f, nodo 1: OK\n"), std::string::npos);
    EXPECT_EQ(LocalRecords(work_.Work(), Filecodes::PLUs), PluRecords(3));

    result = Net({"-r", "-f", "-v", "-e", "errores.txt", "1", "plu.f"});
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("\tplu.f, nodo 1: OK\n"), std::string::npos);
    EXPECT_TRUE(LocalRecords(work_.Work(), Filecodes::PLUs).empty());
    EXPECT_EQ(Read("errores.txt"), "");
}

struct BadAnswerCase {
    const char* name;
    regsim::Faults faults;
};

// An answer that is not a record of the file asked for (another file code, a
// record too short or too long, a bare status 0) is an invalid answer: the
// node is reported with it, the local file stays as it was, later files are
// skipped.
TEST_F(NetReceive, AnswerThatIsNotTheFilesRecordFails) {
    StartRegisters({2});
    const std::vector<Record> remote = PluRecords(6);
    SetNodeRecords(2, Filecodes::PLUs, remote);
    std::vector<BadAnswerCase> cases(4);
    cases[0].name = "another file code";
    cases[0].faults.wrongFileCode = 1;
    Record shortAnswer = remote[0];
    shortAnswer.insert(shortAnswer.begin(), Filecodes::PLUs);
    Record longAnswer = shortAnswer;
    shortAnswer.pop_back();
    longAnswer.push_back(0);
    cases[1].name = "short record";
    cases[1].faults.scriptedAnswers = {shortAnswer};
    cases[2].name = "long record";
    cases[2].faults.scriptedAnswers = {longAnswer};
    cases[3].name = "status 0 instead of a record";
    cases[3].faults.scriptedAnswers = {{0}};

    const std::string invalid = ErrorHandling::GetErrorDescription(ErrorHandling::ERR_INVALID_ANSWER);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim_->ClearLog();
        MakeLocalFile(work_.Work(), Filecodes::PLUs, {});
        sim_->SetFaults(2, c.faults);
        const auto result = Net({"-r", "-f", "-v", "-e", "errores.txt", "2", "plu.f", "dtos.f"});
        EXPECT_EQ(result.status, 0);
        EXPECT_NE(result.out.find("\tplu.f, nodo 2: " + invalid + "\n"), std::string::npos);
        EXPECT_EQ(result.out.find("dtos.f"), std::string::npos);
        EXPECT_EQ(Read("errores.txt"), "2: " + invalid + "\r\n");
        // The bad answer came to the first read: nothing was taken.
        EXPECT_TRUE(LocalRecords(work_.Work(), Filecodes::PLUs).empty());
        EXPECT_TRUE(HostFrames(sim_->Log(), 'n').empty());
    }
}

// A reception that fails part-way, for -f and for -u: the local file and its
// backup (which differs from it) keep every byte, and no file of the run is
// left behind.
TEST_F(NetReceive, FailedReceptionLeavesTheFileAndItsBackupAsTheyWere) {
    const std::vector<Record> remote = PluRecords(40, 500, 7);
    const std::string invalid = ErrorHandling::GetErrorDescription(ErrorHandling::ERR_INVALID_ANSWER);
    const std::string writeError = ErrorHandling::GetErrorDescription(ErrorHandling::ERR_WRITE);
    struct Case {
        const char* name;
        std::function<void()> arrange;  // once the registers run
        std::string report;             // the node's report; empty: any error
        long fileSizeLimit = -1;
    };
    const Case cases[] = {
        {"a record of another file midway",
         [&] {
             regsim::Faults wrong;
             wrong.wrongFileCode = 1;
             FaultsFromNextRead(1, 3, wrong);
         },
         invalid},
        {"the line lost midway", [&] { UnplugAt('n', 3); }, ""},
        // Room for the first three blocks of records, as the file grows.
        {"the disk full", [] {}, writeError, 2048},
    };
    for (const Case& c : cases) {
        for (const char* mode : {"-f", "-u"}) {
            SCOPED_TRACE(std::string(c.name) + " " + mode);
            StartRegisters({1});
            SetNodeRecords(1, Filecodes::PLUs, remote);
            MakeLocalFileAndBackup(work_.Work(), Filecodes::PLUs, PluRecords(3, 1), PluRecords(5, 100));
            RemoveReports();
            const auto before = Snapshot(work_.Work());
            ASSERT_NE(before.at("plu.f"), before.at("plu.bak"));
            c.arrange();

            // Not verbose: a file-size limit holds for the captured output too.
            const auto result =
                work_.RunProgram("net", {"-r", mode, "-e", "errores.txt", "1", "plu.f"}, "C", "", c.fileSizeLimit);
            EXPECT_EQ(result.status, 0) << result.err;
            const std::string errors = Read("errores.txt");
            EXPECT_EQ(errors.rfind("1: " + c.report, 0), 0u) << errors;
            EXPECT_EQ(Changes(before, Snapshot(work_.Work())), std::vector<std::string>{"errores.txt (made)"});
        }
    }
}

// Ctrl-C during a reception, for -f and for -u: the run ends with the
// interruption's status, the local file and its backup keep every byte and
// the new version of the file is removed. The register keeps the host busy
// from the third record on, so the run is surely inside the walk.
TEST_F(NetReceive, InterruptedReceptionLeavesTheFileAndItsBackupAsTheyWere) {
    for (const char* mode : {"-f", "-u"}) {
        SCOPED_TRACE(mode);
        StartRegisters({1});
        SetNodeRecords(1, Filecodes::PLUs, PluRecords(20, 500));
        MakeLocalFileAndBackup(work_.Work(), Filecodes::PLUs, PluRecords(3, 1), PluRecords(5, 100));
        RemoveReports();
        const auto before = Snapshot(work_.Work());
        regsim::Faults busy;
        busy.busyPolls = 1000000;
        FaultsFromNextRead(1, 3, busy);

        testsupport::Launch launch;
        launch.program = "net";
        launch.args = {"-r", mode, "1", "plu.f"};
        launch.dir = work_.Work();
        launch.out = (work_.Root() / "stdout").string();
        launch.err = (work_.Root() / "stderr").string();
        const testsupport::Process net = testsupport::Start(launch);
        ASSERT_GT(net, 0);
        const bool walking = sim_->WaitForLog([](const auto& log) { return HostFrames(log, 'n').size() >= 3; },
                                              std::chrono::seconds(30));
        ASSERT_EQ(kill(net, SIGINT), 0);
        EXPECT_EQ(testsupport::Wait(net), 128 + SIGINT);
        ASSERT_TRUE(walking);

        // "host.a" is written before the walk and deleted only at the end of a
        // run.
        EXPECT_EQ(Changes(before, Snapshot(work_.Work())), std::vector<std::string>{"host.a (made)"});
    }
}

// The local store full: the reception stops at the record it cannot take,
// the node is reported with the store's error, never "OK", and the local file
// stays as it was.
TEST_F(NetReceive, LocalStoreFullStopsTheReception) {
    StartRegisters({1});
    unsigned size = 0;
    InDirectory(work_.Work(), [&] { size = dbUtil::GetRecSizeWithFilecode(Filecodes::RecargoDescuento); });
    std::vector<Record> remote;
    for (unsigned i = 1; i <= 12; ++i) remote.push_back(NumberedRecord(size, i));
    // More records than the capacity of the file here (10), in key order.
    sim_->WithNode(1, [&](regsim::NodeState& s) { s.files[Filecodes::RecargoDescuento].records = remote; });
    MakeLocalFileAndBackup(work_.Work(), Filecodes::RecargoDescuento, {NumberedRecord(size, 40)},
                           {NumberedRecord(size, 50)});
    const auto before = Snapshot(work_.Work());

    const auto result = Net({"-r", "-f", "-v", "-e", "errores.txt", "1", "recdesc.f", "plu.f"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.find("nodo 1: OK"), std::string::npos);
    EXPECT_NE(result.out.find("\trecdesc.f, nodo 1: "), std::string::npos);
    EXPECT_EQ(result.out.find("plu.f"), std::string::npos);
    EXPECT_EQ(Read("errores.txt").substr(0, 3), "1: ");
    EXPECT_EQ(Changes(before, Snapshot(work_.Work())), std::vector<std::string>{"errores.txt (made)"});
    // No record was asked for after the one that did not fit.
    EXPECT_EQ(HostFrames(sim_->Log(), 'n').size(), 10u);
}

// The disk full (a file-size limit): the write fails and is reported, and
// the reception stops there; no local file is made.
TEST_F(NetReceive, DiskFullStopsTheReception) {
    StartRegisters({1});
    SetNodeRecords(1, Filecodes::PLUs, PluRecords(40));
    // The limit holds for every file of the run, the captured output too, so
    // not verbose. The new "plu.f" may grow to three blocks of records (27
    // records).
    const auto result = work_.RunProgram("net", {"-r", "-f", "-e", "errores.txt", "1", "plu.f"}, "C", "", 2048);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(Read("errores.txt"), "1: Error de escritura\r\n");
    EXPECT_EQ(Files(), (std::vector<std::string>{"drivers.a", "errores.txt", "prefs.bak", "prefs.f"}));
    EXPECT_EQ(HostFrames(sim_->Log(), 'n').size(), 27u);
}

// A register that stops answering in the middle, for -f and for -u: the
// link's real time-outs, the node reported, later files skipped, and the
// local file and its backup as they were.
TEST_F(NetReceive, SlowReceptionDyingMidway) {
    const std::vector<Record> remote = PluRecords(12);
    for (const char* mode : {"-f", "-u"}) {
        SCOPED_TRACE(mode);
        StartRegisters({1});
        SetNodeRecords(1, Filecodes::PLUs, remote);
        regsim::Faults dying;
        dying.dieAfterFrames = 5;  // the first read and four next reads
        sim_->SetFaults(1, dying);
        MakeLocalFileAndBackup(work_.Work(), Filecodes::PLUs, PluRecords(2, 1), PluRecords(4, 100));
        RemoveReports();
        const auto before = Snapshot(work_.Work());

        const auto result = Net({"-r", mode, "-v", "-e", "errores.txt", "1", "plu.f", "dtos.f"});
        EXPECT_EQ(result.status, 0);
        EXPECT_NE(result.out.find("\tplu.f, nodo 1: Tiempo de espera agotado\n"), std::string::npos);
        EXPECT_EQ(result.out.find("dtos.f"), std::string::npos);
        EXPECT_EQ(Read("errores.txt"), "1: Tiempo de espera agotado\r\n");
        EXPECT_EQ(Changes(before, Snapshot(work_.Work())), std::vector<std::string>{"errores.txt (made)"});
    }
}

}  // namespace
