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

    std::unique_ptr<std::FILE, int (*)(std::FILE*)> log(nullptr, std::fclose);
    if (!options.logPath.empty()) {
        log.reset(std::fopen(options.logPath.c_str(), "w"));
        if (!log) {
            std::fprintf(stderr, "regsim: cannot open log file %s\n", options.logPath.c_str());
            return EXIT_START;
        }
    }

    std::unique_ptr<regsim::Simulator> simulator;
    try {
        simulator = std::make_unique<regsim::Simulator>(options.nodes);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "regsim: %s\n", e.what());
        return EXIT_START;
    }
    for (const auto& [nodes, file] : options.loads)
        for (unsigned n : nodes) {
            bool loaded = false;
            simulator->WithNode(n,
                                [&](regsim::NodeState& state) { loaded = regsim::LoadDataFile(state, file, error); });
            if (!loaded) {
                std::fprintf(stderr, "regsim: %s\n", error.c_str());
                return EXIT_START;
            }
        }
    simulator->KeepLog(false);  // frames go to the log file only
    if (log) {
        std::FILE* f = log.get();
        const auto origin = simulator->Started();
        simulator->SetLogListener([f, origin](const regsim::LoggedFrame& frame) {
            std::fprintf(f, "%s\n", regsim::FormatLoggedFrame(frame, origin).c_str());
            std::fflush(f);
        });
    }

    std::printf("%s\n", simulator->DevicePath().c_str());
    std::fflush(stdout);

    platform::WaitForStopRequest();
    simulator->Stop();
    simulator->SetLogListener(nullptr);

    int status = 0;
    if (!options.dumpDir.empty()) {
        for (unsigned n : simulator->Nodes()) {
            const regsim::NodeState state = simulator->Node(n);
            if (!regsim::DumpDataFiles(state, options.dumpDir + "/" + std::to_string(n), error)) {
                std::fprintf(stderr, "regsim: %s\n", error.c_str());
                status = EXIT_DUMP;
            }
        }
    }
    return status;
}
