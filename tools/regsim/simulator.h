// A simulated register network for the tests and the demo: any set of nodes
// 1 to 32 answering the register link protocol on one pseudo-terminal, served
// by a thread of its own. The host side opens DevicePath() as its serial port.
//
// Each node keeps what a register keeps for the link: its data files (records
// by file code, of the catalogue's record length, kept in key order, an equal
// key replacing the record), its program version, next daily closing (Z)
// number and the Z answer records, its date and time texts and its initial
// data record. It answers commands and status polls as a register does:
//   - a command frame addressed to the node (alone or with others) is taken
//     and executed at once; its answer is kept for the polls;
//   - a status poll {P} addressed to the node alone is answered with the
//     three bytes {last received packet, x, last processed packet}, where x
//     is not interpreted by the host (0 unless statusByte1 is set); when both
//     equal P, the command's answer follows as a separate frame whose
//     sequence is P (again after every such poll, so a lost answer can be
//     fetched anew);
//   - a command repeated with the packet number of the last one received is
//     not executed again (its kept answer stands);
//   - link start "N" awaits nothing: it begins a new conversation, so the
//     packet numbers of an earlier host process are forgotten, and answers an
//     earlier host left unread on the line are discarded.
// Frames sent carry the node's number as source and the bit of the polling
// host's node as mask; a status answer has sequence 0 and command "S", a
// command's answer the packet's sequence and the command's letter.
// Status bytes the node answers with: 0 done, 7 no further record, 13 a code
// that is not a data file, 16 an unknown Z number, 20 a full file, 21 an
// unknown command letter, 23 command data of the wrong length.
//
// Faults are scripted per node (Faults); counters are consumed as they fire.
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

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tools/regsim/frame_codec.h"

namespace platform {
class Pty;
}

namespace regsim {

inline constexpr unsigned MAX_NODES = 32;
inline constexpr unsigned INIT_DATA_SIZE = 120;
inline constexpr unsigned Z_ANSWER_SIZE = 72;

// One register's misbehaviour. Counters count down as the fault fires; a
// zero counter (or -1 for the int fields) means the fault is off.
struct Faults {
    // Ignore the next k command frames addressed to the node (status polls
    // and link start excluded): a missed packet, which the host retransmits.
    unsigned dropCommands = 0;
    // Ignore the next k status polls addressed to the node: a lost poll.
    unsigned dropPolls = 0;
    // Answer the next k polls for the last received packet with "received but
    // not processed" ({P, 0, P - 1}); the command's answer waits meanwhile.
    unsigned busyPolls = 0;
    // Take nothing and answer nothing, for as long as it is set.
    bool silent = false;
    // The next k frames the node sends (status or command answers) go out
    // with a wrong checksum.
    unsigned badChecksum = 0;
    // The next k command answers carry another sequence than the packet's.
    unsigned wrongSequence = 0;
    // The next k status answers carry 2 data bytes instead of 3.
    unsigned wrongLength = 0;
    // -1: none. Otherwise the next command is not executed and its answer is
    // this one status byte.
    int forcedStatus = -1;
    // The next commands are not executed; each is answered with the next of
    // these data instead (exact bytes, any length; empty = an answer frame
    // without data).
    std::deque<std::vector<unsigned char>> scriptedAnswers;
    // The next k record-read answers carry the file code plus one.
    unsigned wrongFileCode = 0;
    // Before each of the next k frames the node sends, noiseBytes bytes of
    // seeded pseudo-random noise go out (never 0x02, 0x03 or 0x1B, so the
    // noise cannot start, end or escape a frame).
    unsigned noise = 0;
    unsigned noiseBytes = 8;
    // Before each of the next k frames the node sends, a well-formed frame
    // addressed to another node (not the host) goes out.
    unsigned foreignFrame = 0;
    // Before each of the next k frames the node sends, the first half of
    // that same frame (its start and header, never its end) goes out: a
    // frame broken off, which the next start byte must make the host drop.
    unsigned brokenFrames = 0;
    // When not 0, every frame the node sends is written in two parts with
    // this pause (milliseconds) between them.
    unsigned splitPauseMs = 0;
    // Pause (milliseconds) before each frame the node sends.
    unsigned answerDelayMs = 0;
    // -1: none. Otherwise the node executes n more command frames and then
    // goes silent for good (from the (n+1)-th command frame on, it takes and
    // answers nothing; polls for the n-th are still answered).
    int dieAfterFrames = -1;
};

// The record length, key length, key order and capacity of one catalogued
// data file, by file code.
struct RecordLayout {
    unsigned code;
    unsigned recordSize;
    unsigned keySize;
    bool (*keyLess)(const unsigned char* a, const unsigned char* b);
    std::uint32_t capacity;
};
// The layout of a catalogued file code; null for any other code.
const RecordLayout* FindLayout(unsigned code);

using Record = std::vector<unsigned char>;

// One data file held by a node: records in key order.
struct NodeFile {
    std::vector<Record> records;
    // Position of the next record that "n" delivers; "f" sets it to 1.
    std::size_t cursor = 0;
    // Set by "F" (invalidate); cleared when the file is cleared or written.
    bool invalid = false;
};

// What one simulated register keeps.
struct NodeState {
    unsigned node = 0;
    std::map<unsigned, NodeFile> files;  // by file code
    unsigned char versionMajor = 1;
    unsigned char versionMinor = 0;
    std::uint32_t nextZ = 1;
    std::map<std::uint32_t, std::array<unsigned char, Z_ANSWER_SIZE>> zRecords;
    std::string date;  // texts of the last "T" command
    std::string time;
    std::array<unsigned char, INIT_DATA_SIZE> initData{};
    // How many end-of-transmission and boot commands were executed.
    unsigned endOfTransmissions = 0;
    unsigned boots = 0;
    // Commands executed (repeats and dropped frames excluded), by letter.
    std::map<unsigned char, unsigned> executed;

    // Byte 1 of the node's status answers, which the host does not look at.
    unsigned char statusByte1 = 0;

    // Link state: packet numbers of the last command received and processed,
    // and the answer data of the last processed command.
    unsigned char lastReceived = 0;
    unsigned char lastProcessed = 0;
    bool hasAnswer = false;
    unsigned char answerCommand = 0;
    std::vector<unsigned char> answer;

    // Record helpers (by file code; false for an uncatalogued code, a record
    // of the wrong size or a full file). PutRecord replaces the record with an
    // equal key or inserts it in key order.
    bool PutRecord(unsigned code, const Record& record);
    bool DeleteRecord(unsigned code, const unsigned char* key);
    // The records of a file in key order (empty when the node has none).
    std::vector<Record> Records(unsigned code) const;
};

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
    struct NodeSlot;
    struct Outgoing;
    void Serve();
    void HandleFrame(const Frame& frame, bool checksumOk);
    void TakeCommand(NodeSlot& slot, const Frame& frame);
    void AnswerPoll(NodeSlot& slot, const Frame& frame, std::vector<Outgoing>& out);
    void QueueFrame(NodeSlot& slot, const Frame& frame, std::vector<Outgoing>& out);
    void Send(Outgoing& outgoing);
    void AddToLog(LoggedFrame frame);
    NodeSlot& SlotOf(unsigned node) const;

    mutable std::mutex mutex_;
    mutable std::condition_variable logChanged_;
    std::vector<unsigned> nodes_;
    std::map<unsigned, std::unique_ptr<NodeSlot>> nodeStates_;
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
