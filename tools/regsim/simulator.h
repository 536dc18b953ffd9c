// A simulated register network for the tests and the demo: the registers of
// register_network.h served on one pseudo-terminal by a thread of its own.
// The host side opens DevicePath() as its serial port.
//
// The serving thread decodes the host's frames, hands each to the nodes and
// sends what they answer, making the pauses their faults ask for (a late
// answer, a frame in two parts) in real time. A frame broken off and
// followed by a second of silence is dropped.
//
// Every frame seen on the line and every frame sent is logged with a
// timestamp: a frame from the host once the nodes have acted on it (so a
// command found in the log has been taken, a link start has discarded the
// stale answers), a frame sent just before its bytes go out.
//
// Thread-safety: all public members may be called from any thread; the
// serving thread and the callers share the node states, the faults and the
// log under one mutex. WithNode runs its function under that mutex, so the
// function must not call back into the simulator.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/regsim/frame_codec.h"
#include "tools/regsim/register_network.h"

namespace platform {
class Pty;
}

namespace regsim {

enum class Direction { HostToSim, SimToHost };

// A frame seen on the line (time: when it was complete; logged after the
// nodes acted on it) or sent (time: just before its bytes went out, so a
// frame the host has read is always logged). Noise bytes are not frames and
// are not logged.
struct LoggedFrame {
    Direction direction;
    unsigned char sequence;
    unsigned char source;
    std::uint32_t mask;
    unsigned char command;
    std::vector<unsigned char> data;
    std::chrono::steady_clock::time_point time;
    bool checksumOk;
};

// One line of text for a logged frame, e.g.
// "12.345678 host>sim seq=3 src=32 mask=00000003 cmd=M len=58 ok 0b 09 00 ...".
std::string FormatLoggedFrame(const LoggedFrame& frame, std::chrono::steady_clock::time_point origin);

class Simulator {
public:
    // Opens a pseudo-terminal pair and starts serving the given nodes (1 to
    // 32, no repeats). Throws std::runtime_error when the list is invalid or
    // no pseudo-terminal can be opened.
    explicit Simulator(std::vector<unsigned> nodes);
    // Stops serving and closes the pseudo-terminal.
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // The pseudo-terminal slave path the host opens as its serial port.
    const std::string& DevicePath() const;
    const std::vector<unsigned>& Nodes() const;

    // Replaces the node's faults; GetFaults reads what is left of them.
    // An unknown node number throws std::out_of_range.
    void SetFaults(unsigned node, const Faults& faults);
    Faults GetFaults(unsigned node) const;

    // Runs `f` on the node's state under the simulator's lock.
    void WithNode(unsigned node, const std::function<void(NodeState&)>& f);
    // A copy of the node's state.
    NodeState Node(unsigned node) const;

    std::vector<LoggedFrame> Log() const;
    void ClearLog();
    // Waits until `done` holds for the log (checked after every logged frame)
    // or the time-out passes; returns whether it holds.
    bool WaitForLog(const std::function<bool(const std::vector<LoggedFrame>&)>& done,
                    std::chrono::milliseconds timeout) const;
    // Called (on the serving thread, outside the lock) for every frame logged,
    // a host frame after the nodes acted on it: faults the listener sets then
    // apply from the next frame on. The listener may call the simulator's
    // other members.
    void SetLogListener(std::function<void(const LoggedFrame&)> listener);
    // Whether Log() keeps the frames (the default); a long-running program
    // that only writes them out through the listener turns it off.
    void KeepLog(bool keep);
    // The time the simulator started, origin of FormatLoggedFrame.
    std::chrono::steady_clock::time_point Started() const;

    // The lost device: stops serving and closes the pseudo-terminal's master
    // side, so the host's reads and writes on the port fail from now on.
    // Called from the log listener, it cuts the line at that very frame: a
    // host frame has been taken but is not answered, a frame for the host
    // does not go out, and nothing later is taken.
    void Disconnect();
    // Stops serving (the pseudo-terminal stays open until destruction).
    void Stop();

private:
    void Serve();
    void HandleFrame(const DecodedFrame& frame);
    void Send(Transmission& transmission);
    void AddToLog(LoggedFrame frame);

    mutable std::mutex mutex_;
    mutable std::condition_variable logChanged_;
    RegisterNetwork network_;
    std::vector<LoggedFrame> log_;
    std::function<void(const LoggedFrame&)> listener_;
    bool keepLog_ = true;
    std::chrono::steady_clock::time_point started_;
    std::unique_ptr<platform::Pty> pty_;
    std::string devicePath_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace regsim
