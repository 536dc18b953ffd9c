// The transfer tool against the floor its protocol sets: a "plu.f" of a few
// thousand records transmitted whole (-t -f) to simulated registers over an
// unpaced pseudo-terminal. The link pauses 30 ms before polling each node
// for each command and after each busy answer, and the tool pauses -d
// milliseconds after each block; the sum of those pauses, counted from the
// simulator's log of the run, is the floor. Printed: the run's time, the
// floor, their ratio (goal: within 1.2), and the bytes on the wire per byte
// of records sent.
//
//   net_pauses [records [nodes [delay]]]   (defaults 2000, 8, 10)
//
// `net` of the same build runs in a temporary directory of its own.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/plu.h"
#include "core/catalogue/dbutil.h"
#include "core/link/link_timing.h"
#include "core/link/transfer.h"
#include "support/program.h"
#include "tools/regsim/frame_codec.h"
#include "tools/regsim/simulator.h"

namespace {

// Before each node's polling and after each busy answer.
constexpr double kPollPauseMs = Comm::LINK_TIMING.pollPauseMs;
constexpr unsigned kBlockSize = TRANSMIT_BLOCK_SIZE;

unsigned Arg(int argc, char** argv, int i, unsigned def) {
    return argc > i ? static_cast<unsigned>(std::strtoul(argv[i], nullptr, 10)) : def;
}

unsigned Nodes(std::uint32_t mask) { return static_cast<unsigned>(__builtin_popcount(mask)); }

}  // namespace

int main(int argc, char** argv) {
    const unsigned records = Arg(argc, argv, 1, 2000);
    const unsigned nodeCount = Arg(argc, argv, 2, 8);
    const unsigned delay = Arg(argc, argv, 3, 10);
    if (nodeCount < 1 || nodeCount > 32) {
        std::fprintf(stderr, "usage: net_pauses [records [nodes (1 to 32) [delay]]]\n");
        return 1;
    }

    testsupport::TempDir dir;
    std::filesystem::current_path(dir.path());

    // The file, in key order through the catalogue as the tool reads it.
    unsigned recordSize = 0;
    for (unsigned i = 0; i < records; ++i) {
        PLU plu(static_cast<double>(100000 + 7 * i));
        std::snprintf(plu.Descripcion, sizeof plu.Descripcion, "Articulo %u", i);
        plu.Precio = i * 1.5;
        recordSize = dbUtil::UpdateNoSortWithFilecode(Filecodes::PLUs, &plu);
        if (recordSize == 0) return 2;
    }
    dbUtil::SortWithFilecode(Filecodes::PLUs);
    dbUtil::CloseAllDatabases();

    std::vector<unsigned> nodes;
    for (unsigned n = 1; n <= nodeCount; ++n) nodes.push_back(n);
    regsim::Simulator sim(nodes);
    testsupport::WriteFile("drivers.a", "[Serial1]\nDevice=" + sim.DevicePath() + "\n");

    testsupport::Launch launch;
    launch.program = "net";
    launch.dir = dir.path();
    launch.out = "/dev/null";
    launch.err = "/dev/null";
    const std::string list = "1_" + std::to_string(nodeCount);
    launch.args = {"-t", "-f", "-d", std::to_string(delay), nodeCount == 1 ? "1" : list, "plu.f"};

    const auto start = std::chrono::steady_clock::now();
    const int status = testsupport::Wait(testsupport::Start(launch));
    const double runMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (status != 0) {
        std::fprintf(stderr, "net ended with status %d\n", status);
        return 3;
    }

    // The pauses the protocol made the run take, from what crossed the line.
    double pollings = 0;
    double busyAnswers = 0;
    unsigned blocks = 0;
    unsigned long long hostBytes = 0;
    unsigned long long registerBytes = 0;
    int lastSequence = -1;
    // Where the time between frames goes: the registers' turns (a frame of
    // the host to the register's answer) and the host's turns (the register's
    // answer to the next frame of the host, pauses included).
    double registerMs = 0;
    double hostMs = 0;
    const std::vector<regsim::LoggedFrame> log = sim.Log();
    for (std::size_t i = 1; i < log.size(); ++i) {
        const double gap = std::chrono::duration<double, std::milli>(log[i].time - log[i - 1].time).count();
        (log[i].direction == regsim::Direction::SimToHost ? registerMs : hostMs) += gap;
    }
    for (const regsim::LoggedFrame& f : log) {
        regsim::Frame frame{f.sequence, f.source, f.mask, f.command, f.data};
        const std::size_t wire = regsim::EncodeFrame(frame).size();
        if (f.direction == regsim::Direction::SimToHost) {
            registerBytes += wire;
            if (f.command == 'S' && f.data.size() == 3 && f.data[0] != f.data[2]) ++busyAnswers;
            continue;
        }
        hostBytes += wire;
        if (f.command == 'S' || f.command == 'N') continue;
        if (f.sequence == lastSequence) continue;  // a retransmission to one node
        lastSequence = f.sequence;
        pollings += Nodes(f.mask);
        if (f.command == 'M') ++blocks;
    }
    const unsigned perBlock = kBlockSize / recordSize;
    const unsigned passes = blocks + (records % perBlock == 0 ? 1 : 0);
    const double floorMs = (pollings + busyAnswers) * kPollPauseMs + passes * static_cast<double>(delay);
    const double payload = static_cast<double>(records) * recordSize;

    std::printf("net -t -f -d %u %s plu.f: %u records of %u bytes, %u blocks, %u nodes\n", delay,
                launch.args[4].c_str(), records, recordSize, blocks, nodeCount);
    std::printf("run time          %10.0f ms\n", runMs);
    std::printf(
        "protocol pauses   %10.0f ms  (%.0f pollings x %.0f ms, %.0f busy answers x %.0f ms, %u passes x %u ms)\n",
        floorMs, pollings, kPollPauseMs, busyAnswers, kPollPauseMs, passes, delay);
    std::printf("ratio             %10.3f  (goal: within 1.2)\n", runMs / floorMs);
    std::printf(
        "between frames    %10.0f ms  (host's turns %.0f ms: %.0f beyond the pauses; registers' turns %.0f ms)\n",
        hostMs + registerMs, hostMs, hostMs - floorMs, registerMs);
    std::printf("bytes on the wire %10llu  (host %llu, registers %llu)\n", hostBytes + registerBytes, hostBytes,
                registerBytes);
    std::printf("per payload byte  %10.3f  (payload: %.0f bytes of records)\n", (hostBytes + registerBytes) / payload,
                payload);
    std::filesystem::current_path("/");
    return 0;
}
