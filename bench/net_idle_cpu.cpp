// What the transfer tool costs in processor time while it waits on the line:
// `net -t -f` of a small "plu.f" to simulated registers where one node never
// answers, and again where the line disappears part-way (the pseudo-terminal's
// far end closed, as a pulled adapter leaves the port). The host waits for
// answers asleep in poll, and a lost line makes its reads fail at once rather
// than return ready forever, so in both runs the processor time (user +
// system, of the `net` process) must stay a small fraction of the wall time;
// a wait that spins shows as a ratio near 1. Printed: wall time, processor
// time and their ratio per run. Goals: below 0.05 for the silent node (six
// seconds of waiting); below 0.5 for the lost line, a run of a fraction of a
// second whose processor time is mostly the program's start.
//
//   net_idle_cpu [records]   (default 40)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/base/plu.h"
#include "core/catalogue/dbutil.h"
#include "support/program.h"
#include "tools/regsim/simulator.h"

namespace {

double ChildrenCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

// Runs net against the simulator; `during` runs on a thread of its own
// meanwhile. Prints the figures; false when the ratio misses the goal.
bool Measure(const char* what, double goal, const std::filesystem::path& dir, regsim::Simulator& sim,
             const std::function<void()>& during) {
    testsupport::WriteFile((dir / "drivers.a").string(), "[Serial1]\nDevice=" + sim.DevicePath() + "\n");
    testsupport::Launch launch;
    launch.program = "net";
    launch.dir = dir;
    launch.out = "/dev/null";
    launch.err = "/dev/null";
    launch.args = {"-t", "-f", "-e", "errores.txt", "1_2", "plu.f"};
    std::thread side(during);
    const double cpuBefore = ChildrenCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const int status = testsupport::Wait(testsupport::Start(launch));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = ChildrenCpuSeconds() - cpuBefore;
    side.join();
    const double ratio = cpu / wall;
    std::printf("%-34s status %d  wall %7.3f s  cpu %7.3f s  cpu/wall %.4f  (goal: below %.2f)\n", what, status, wall,
                cpu, ratio, goal);
    return status == 0 && ratio < goal;
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned records = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 40;
    testsupport::TempDir dir;
    std::filesystem::current_path(dir.path());
    for (unsigned i = 0; i < records; ++i) {
        PLU plu(static_cast<double>(100000 + 7 * i));
        std::snprintf(plu.Descripcion, sizeof plu.Descripcion, "Articulo %u", i);
        if (dbUtil::UpdateNoSortWithFilecode(Filecodes::PLUs, &plu) == 0) return 2;
    }
    dbUtil::SortWithFilecode(Filecodes::PLUs);
    dbUtil::CloseAllDatabases();

    bool ok = true;
    {
        regsim::Simulator sim({1, 2});
        regsim::Faults silent;
        silent.silent = true;
        sim.SetFaults(2, silent);
        ok &= Measure("node 2 silent", 0.05, dir.path(), sim, [] {});
    }
    {
        regsim::Simulator sim({1, 2});
        ok &= Measure("line lost after the first block", 0.5, dir.path(), sim, [&sim] {
            sim.WaitForLog(
                [](const std::vector<regsim::LoggedFrame>& log) {
                    for (const auto& f : log)
                        if (f.command == 'M') return true;
                    return false;
                },
                std::chrono::seconds(30));
            sim.Disconnect();
        });
    }
    std::filesystem::current_path("/");
    return ok ? 0 : 1;
}
