// The transfer tool against a noisy line: two files transmitted to six
// simulated registers, then received back from one, while a seeded generator
// sets random faults on the nodes as the host's frames go by (missed
// packets, lost polls, busy spells, noise, damaged, split and wrong answers,
// frames for other nodes) and one node goes silent for good part-way.
//
// Invariants of every round: each node is reported for the first file; a
// node reported "OK" for a file holds exactly its records, and every other
// one is in the errors file; a received file reported "OK" is whole and in
// key order, otherwise its node is in the errors file; the run ends within
// the time the link's retries and time-outs allow.
//
// One short round runs in the suite. A long run (scripts/soak SEED SECONDS)
// sets ZELBRIN_SOAK_SEED and ZELBRIN_SOAK_SECONDS: rounds with seeds SEED,
// SEED + 1, ... until the time is up.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "net_test_util.h"

namespace {

using namespace nettest;
using Clock = std::chrono::steady_clock;

constexpr unsigned kNodes = 6;

unsigned long EnvNumber(const char* name, unsigned long fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoul(text, nullptr, 10) : fallback;
}

// Sets a random fault on the nodes a host frame goes to, for their frames
// after it, from a seeded generator: cheap faults (answered at once or after a short pause) often,
// those that cost the host a full read time-out seldom.
class FaultInjector {
public:
    FaultInjector(regsim::Simulator& sim, unsigned seed) : sim_(sim), random_(seed) {}

    void OnFrame(const regsim::LoggedFrame& f) {
        if (f.direction != regsim::Direction::HostToSim) return;
        ++frames_;
        for (unsigned node = 1; node <= kNodes; ++node) {
            if ((f.mask & (1u << (node - 1))) == 0) continue;
            regsim::Faults faults = sim_.GetFaults(node);
            faults.splitPauseMs = 0;
            if (Chance(0.25)) {
                ++injected_;
                switch (random_() % 8) {
                    case 0: faults.dropCommands = 1; break;  // only command frames count
                    case 1: faults.busyPolls = 1 + random_() % 4; break;
                    case 2: faults.noise = 1 + random_() % 2; break;
                    case 3: faults.foreignFrame = 1; break;
                    case 4: faults.splitPauseMs = 1 + random_() % 40; break;
                    case 5: faults.wrongLength = 1; break;
                    case 6:
                        faults.noiseBytes = 1 + random_() % 40;
                        faults.noise = 1;
                        break;
                    default: faults.answerDelayMs = random_() % 2 == 0 ? 0 : random_() % 200; break;
                }
            }
            if (Chance(0.012)) {
                ++injected_;
                switch (random_() % 3) {
                    case 0: faults.badChecksum = 1; break;
                    case 1: faults.dropPolls = 1; break;
                    default: faults.wrongSequence = 1; break;
                }
            }
            sim_.SetFaults(node, faults);
        }
    }
    unsigned Frames() const { return frames_; }
    unsigned Injected() const { return injected_; }
    std::mt19937& Random() { return random_; }

private:
    bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }

    regsim::Simulator& sim_;
    std::mt19937 random_;
    unsigned frames_ = 0;
    unsigned injected_ = 0;
};

// "file, nodo N: result" lines of a log file, by file and node.
std::map<std::string, std::map<unsigned, std::string>> NodeReports(const std::vector<std::string>& log) {
    std::map<std::string, std::map<unsigned, std::string>> reports;
    for (const std::string& line : log) {
        const size_t at = line.find(", nodo ");
        if (at == std::string::npos) continue;
        const size_t colon = line.find(": ", at);
        if (colon == std::string::npos) continue;
        const unsigned node = static_cast<unsigned>(std::stoul(line.substr(at + 7, colon - at - 7)));
        reports[line.substr(0, at)][node] = line.substr(colon + 2);
    }
    return reports;
}

bool ListsNode(const std::string& errors, unsigned node) {
    for (const std::string& line : TextLines(errors))
        if (line.rfind(std::to_string(node) + ": ", 0) == 0) return true;
    return false;
}

// The longest a command may take for one node: three attempts of two reads,
// each ending after three one-second time-outs, plus the pauses; a generous
// bound, meant to catch a hang, not to time the link.
constexpr double kSecondsPerCommandAndNode = 20.0;

class SlowSoak : public NetLink {
protected:
    // One round: transmit, then receive from a node that took both files.
    void Round(unsigned seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        for (const auto& entry : std::filesystem::directory_iterator(work_.Work()))
            std::filesystem::remove_all(entry.path());
        std::vector<unsigned> nodes;
        for (unsigned n = 1; n <= kNodes; ++n) nodes.push_back(n);
        StartRegisters(nodes);
        FaultInjector faults(*sim_, seed);
        sim_->KeepLog(false);
        sim_->SetLogListener([&](const regsim::LoggedFrame& f) { faults.OnFrame(f); });

        // One node dies after a few commands.
        const unsigned dying = 1 + faults.Random()() % kNodes;
        regsim::Faults death;
        death.dieAfterFrames = static_cast<int>(faults.Random()() % 5);
        sim_->SetFaults(dying, death);

        const std::vector<Record> plus = PluRecords(30 + faults.Random()() % 20);
        unsigned dtoSize = 0;
        InDirectory(work_.Work(), [&] { dtoSize = dbUtil::GetRecSizeWithFilecode(Filecodes::Departamentos); });
        std::vector<Record> dtos;
        for (unsigned i = 1; i <= 10; ++i) dtos.push_back(NumberedRecord(dtoSize, i * 7));
        MakeLocalFile(work_.Work(), Filecodes::PLUs, plus);
        MakeLocalFile(work_.Work(), Filecodes::Departamentos, dtos);
        const std::map<std::string, std::pair<Filecodes::Codes, const std::vector<Record>*>> sent = {
            {"plu.f", {Filecodes::PLUs, &plus}}, {"dtos.f", {Filecodes::Departamentos, &dtos}}};

        // Transmission.
        auto start = Clock::now();
        auto result = Net({"-t", "-f", "-e", "errores.txt", "-a", "log.txt", "1_6", "plu.f", "dtos.f"});
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        ASSERT_EQ(result.status, 0) << result.err;
        // Commands per file: clear, the blocks (of at most 512 bytes), and
        // the end of transmission.
        const unsigned commands = 2 + 1 + static_cast<unsigned>(plus.size() * plus[0].size() / 256 + 1) +
                                  static_cast<unsigned>(dtos.size() * dtos[0].size() / 256 + 1);
        EXPECT_LT(seconds, commands * kNodes * kSecondsPerCommandAndNode);

        auto reports = NodeReports(TextLines(Read("log.txt")));
        const std::string errors = Read("errores.txt");
        std::vector<unsigned> complete;
        for (unsigned node = 1; node <= kNodes; ++node) {
            SCOPED_TRACE("node " + std::to_string(node));
            EXPECT_EQ(reports["plu.f"].count(node), 1u) << "every node is reported for the first file";
            bool allOk = true;
            for (const auto& [file, what] : sent) {
                const auto report = reports[file].find(node);
                const bool ok = report != reports[file].end() && report->second == "OK";
                allOk = allOk && ok;
                if (ok) {
                    EXPECT_EQ(NodeRecords(node, what.first), *what.second) << file << " reported OK";
                }
            }
            if (allOk) {
                complete.push_back(node);
                EXPECT_FALSE(ListsNode(errors, node));
            } else {
                EXPECT_TRUE(ListsNode(errors, node)) << "a node not OK is in the errors file";
            }
        }
        ++transmitted_;
        okNodes_ += static_cast<unsigned>(complete.size());
        if (complete.empty()) {
            Tally(faults);
            return;
        }

        // Reception from one node that took both files, into the files sent
        // (emptied first: -f).
        const unsigned from = complete[faults.Random()() % complete.size()];
        start = Clock::now();
        result = Net({"-r", "-f", "-e", "errores2.txt", "-a", "log2.txt", std::to_string(from), "plu.f", "dtos.f"});
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_LT(seconds, (plus.size() + dtos.size() + 2) * kSecondsPerCommandAndNode);
        reports = NodeReports(TextLines(Read("log2.txt")));
        const std::string errors2 = Read("errores2.txt");
        bool allOk = true;
        for (const auto& [file, what] : sent) {
            const auto report = reports[file].find(from);
            if (report == reports[file].end()) {
                allOk = false;  // not asked: an earlier file failed
                continue;
            }
            if (report->second == "OK") {
                EXPECT_EQ(LocalRecords(work_.Work(), what.first), *what.second) << file << " received OK";
            } else {
                allOk = false;
            }
        }
        EXPECT_EQ(ListsNode(errors2, from), !allOk);
        if (allOk) ++received_;
        Tally(faults);
    }

    void Tally(const FaultInjector& faults) {
        sim_->SetLogListener(nullptr);
        frames_ += faults.Frames();
        injected_ += faults.Injected();
    }

    unsigned transmitted_ = 0, okNodes_ = 0, received_ = 0, frames_ = 0, injected_ = 0;
};

TEST_F(SlowSoak, NoisyLineTransmitThenReceive) {
    const unsigned seed = static_cast<unsigned>(EnvNumber("ZELBRIN_SOAK_SEED", 20261214));
    const auto duration = std::chrono::seconds(EnvNumber("ZELBRIN_SOAK_SECONDS", 0));
    const auto start = Clock::now();
    unsigned rounds = 0;
    do {
        Round(seed + rounds);
        ++rounds;
        if (HasFailure()) break;
    } while (Clock::now() - start < duration);
    std::printf(
        "soak: seed %u, %u rounds in %.0f s: %u host frames, %u faults set, %u of %u nodes took both files, "
        "%u of %u receptions whole\n",
        seed, rounds, std::chrono::duration<double>(Clock::now() - start).count(), frames_, injected_, okNodes_,
        transmitted_ * kNodes, received_, transmitted_);
}

}  // namespace
