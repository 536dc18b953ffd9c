// The simulated registers themselves, without a line or a clock: any set of
// nodes 1 to 32 that take the host's frames one at a time and give back the
// frames they send in answer. The pseudo-terminal server (simulator.h) and
// the link tests' in-memory driver both carry these frames; neither knows
// what a register does.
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
//     earlier host left unread on the line are to be discarded.
// Frames sent carry the node's number as source and the bit of the polling
// host's node as mask; a status answer has sequence 0 and command "S", a
// command's answer the packet's sequence and the command's letter.
// Status bytes the node answers with: 0 done, 7 no further record, 13 a code
// that is not a data file, 16 an unknown Z number, 20 a full file, 21 an
// unknown command letter, 23 command data of the wrong length.
//
// Faults are scripted per node (Faults); counters are consumed as they fire.
// The faults that take time (a late answer, a frame in two parts) do not
// wait here: they travel with the frame sent (Transmission) and the line
// that carries it makes the pause.
//
// Thread-safety: none. The owner makes every call from one thread at a time
// (the pseudo-terminal server under its mutex).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tools/regsim/frame_codec.h"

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
    // The next status answers carry these data instead of the node's three
    // bytes (exact bytes, any length), one per poll answered; no command
    // answer follows them.
    std::deque<std::vector<unsigned char>> scriptedStatus;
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
    // Pause (milliseconds) before the node answers a poll: its status answer
    // and the command's answer behind it then go out together.
    unsigned replyDelayMs = 0;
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

// One frame a node sends, with what goes out before it and the pauses the
// line is to make: first `delayMs` of silence, then the bytes `before`, then
// the frame's bytes (in two halves `splitPauseMs` apart when that is not 0).
struct Transmission {
    unsigned delayMs = 0;
    // Noise, a frame for another node, the first half of a frame broken off.
    std::vector<unsigned char> before;
    // The whole frames among `before` (one for another node), as sent.
    std::vector<DecodedFrame> framesBefore;
    // The frame, escaped, and as sent (checksumOk false for one forged
    // with a wrong checksum).
    std::vector<unsigned char> bytes;
    DecodedFrame frame;
    unsigned splitPauseMs = 0;

    // Where `bytes` are cut for the split-frame pause: the length of the
    // first piece, the rest going `splitPauseMs` later; 0 when they go whole.
    std::size_t SplitAt() const { return splitPauseMs > 0 && bytes.size() > 1 ? bytes.size() / 2 : 0; }
};

class RegisterNetwork {
public:
    // The given nodes (1 to 32, no repeats), each in its initial state and
    // without faults. Throws std::runtime_error when the list is invalid.
    explicit RegisterNetwork(std::vector<unsigned> nodes);

    // The node numbers in ascending order.
    const std::vector<unsigned>& Nodes() const { return nodes_; }

    // A node's state and what is left of its faults. An unknown node number
    // throws std::out_of_range.
    NodeState& Node(unsigned node);
    const NodeState& Node(unsigned node) const;
    Faults& FaultsOf(unsigned node);
    const Faults& FaultsOf(unsigned node) const;

    // What the nodes do about one frame from the host.
    struct Reply {
        // A node took a link start: what the line still holds for the host
        // (answers an earlier host left unread) is stale and goes.
        bool newConversation = false;
        // The frames the nodes send, in the order they go out.
        std::vector<Transmission> sent;
    };
    // Acts on one frame from the host; a damaged one is taken by nobody.
    Reply Take(const DecodedFrame& frame);

private:
    struct Slot {
        NodeState state;
        Faults faults;
        std::minstd_rand noise;  // seeded with the node number: runs repeat
    };
    Slot& SlotOf(unsigned node);
    const Slot& SlotOf(unsigned node) const;
    void TakeCommand(Slot& slot, const Frame& frame);
    void AnswerPoll(Slot& slot, const Frame& frame, std::vector<Transmission>& out);
    void Send(Slot& slot, Frame frame, std::vector<Transmission>& out);

    std::vector<unsigned> nodes_;
    std::map<unsigned, Slot> slots_;
};

}  // namespace regsim
