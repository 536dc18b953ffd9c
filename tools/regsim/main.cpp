// regsim: a simulated register network on a pseudo-terminal, for scripts and
// the demo. See options.h for the command line and README.md for its use.
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "platform/stop_request.h"
#include "tools/regsim/node_files.h"
#include "tools/regsim/options.h"
#include "tools/regsim/simulator.h"

namespace {

// Exit statuses.
constexpr int EXIT_USAGE = 1;
constexpr int EXIT_START = 2;  // no pseudo-terminal, unreadable log or data file
constexpr int EXIT_DUMP = 3;

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

void Fail(const std::string& error) { std::fprintf(stderr, "regsim: %s\n", error.c_str()); }

// The network of the options' nodes on a new pseudo-terminal, each node
// holding the records of the files loaded for it; null, with the fault told
// on standard error, when there is no pseudo-terminal or a file cannot be
// loaded.
std::unique_ptr<regsim::Simulator> StartNetwork(const regsim::Options& options) {
    std::unique_ptr<regsim::Simulator> simulator;
    try {
        simulator = std::make_unique<regsim::Simulator>(options.nodes);
    } catch (const std::exception& e) {
        Fail(e.what());
        return nullptr;
    }
    for (const auto& [nodes, file] : options.loads) {
        for (unsigned n : nodes) {
            bool loaded = false;
            std::string error;
            simulator->WithNode(n,
                                [&](regsim::NodeState& state) { loaded = regsim::LoadDataFile(state, file, error); });
            if (!loaded) {
                Fail(error);
                return nullptr;
            }
        }
    }
    return simulator;
}

// Frames go to the log file only, a line each, written out at once.
void LogFrames(regsim::Simulator& simulator, std::FILE* log) {
    simulator.KeepLog(false);
    if (log == nullptr) return;
    const auto origin = simulator.Started();
    simulator.SetLogListener([log, origin](const regsim::LoggedFrame& frame) {
        std::fprintf(log, "%s\n", regsim::FormatLoggedFrame(frame, origin).c_str());
        std::fflush(log);
    });
}

// Each node's files under `dir`/<node>/; false, with each fault told on
// standard error, when one cannot be written.
bool DumpNodes(const regsim::Simulator& simulator, const std::string& dir) {
    bool dumped = true;
    for (unsigned n : simulator.Nodes()) {
        const regsim::NodeState state = simulator.Node(n);
        std::string error;
        if (!regsim::DumpDataFiles(state, dir + "/" + std::to_string(n), error)) {
            Fail(error);
            dumped = false;
        }
    }
    return dumped;
}

// Serves the network the options describe until a stop request; the exit
// status.
int Run(const regsim::Options& options) {
    File log(nullptr, std::fclose);
    if (!options.logPath.empty()) {
        log.reset(std::fopen(options.logPath.c_str(), "w"));
        if (!log) {
            Fail("cannot open log file " + options.logPath);
            return EXIT_START;
        }
    }
    // Whoever started regsim may stop it as soon as it has its device line,
    // or has exchanged frames on the device.
    platform::CatchStopSignals();
    const std::unique_ptr<regsim::Simulator> simulator = StartNetwork(options);
    if (simulator == nullptr) return EXIT_START;
    LogFrames(*simulator, log.get());

    std::printf("%s\n", simulator->DevicePath().c_str());
    std::fflush(stdout);
    platform::WaitForStopRequest();
    simulator->Stop();
    simulator->SetLogListener(nullptr);

    if (!options.dumpDir.empty() && !DumpNodes(*simulator, options.dumpDir)) return EXIT_DUMP;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    regsim::Options options;
    std::string error;
    if (!regsim::ParseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "regsim: %s\n%s", error.c_str(), regsim::USAGE);
        return EXIT_USAGE;
    }
    if (options.help) {
        std::fputs(regsim::USAGE, stdout);
        return 0;
    }
    return Run(options);
}
