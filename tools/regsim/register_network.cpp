/*
 * Simulates the registers' side of the link. RegisterNetwork::Take routes each host frame that
 * arrived with a good checksum to the nodes it addresses. Commands go through TakeCommand, which
 * applies the node's faults, runs Execute and keeps the answer in NodeState. Polls go through
 * AnswerPoll, which reports the packet numbers and resends that kept answer. Every outgoing frame
 * passes through Send, where the transmission faults are attached. Execute's file commands work
 * through PutRecord and DeleteRecord, which keep each file sorted by the key order FindLayout
 * gives for its code. Fault counters drop as they fire, so the order of frames decides which one
 * is affected.
 */
#include "tools/regsim/register_network.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "core/base/error_handling.h"
#include "core/catalogue/catalogued_types.h"
#include "core/catalogue/dbutil.h"
#include "core/catalogue/record_info.h"

namespace regsim {

namespace {

using namespace ErrorHandling;

// Command letters of the link, as the register knows them.
enum Letter : unsigned char {
    LinkStart = 'N',
    StatusPoll = 'S',
    Read = 'R',
    ReadFirst = 'f',
    ReadNext = 'n',
    Update = 'U',
    MultipleUpdate = 'M',
    Delete = 'D',
    InvalidateDataFile = 'F',
    ClearDataFile = 'c',
    EndOfTransmission = 'E',
    Boot = 'B',
    GetVersion = 'V',
    GetNextZ = 'z',
    ZReport = 'Z',
    RemoteChangeDateTime = 'T',
    InitEPROM = 'I',
    ChangeEPROMData = 'C',
    GetEPROMData = 'i',
};

// Fields of the initial data record carried by the change record "C".
constexpr unsigned CHANGE_RECORD_SIZE = 39;
// 81 + 39 = 120, INIT_DATA_SIZE, so the change record overwrites exactly the tail of the initial
// data record.
constexpr unsigned CHANGE_FIELDS_OFFSET = 81;  // text 6, text 7 and the number
// A "T" command carries two 7-byte text fields, the date then the time.
constexpr unsigned DATE_TIME_SIZE = 14;
constexpr unsigned DATE_TIME_FIELD = 7;

// One layout per catalogued type, with capacity taken from the catalogue's file information (the
// last matching entry wins). A type with no entry keeps capacity 0, so PutRecord can replace
// nothing and insert nothing there.
std::vector<RecordLayout> BuildLayouts() {
    std::vector<RecordLayout> layouts;
#define REGSIM_LAYOUT(T) \
    layouts.push_back({dbUtil::RecordInfo<T>::code, sizeof(T), dbUtil::RecordInfo<T>::keySize, &T::KeyLess, 0});
    ZELBRIN_FOR_EACH_CATALOGUED_TYPE(REGSIM_LAYOUT)
#undef REGSIM_LAYOUT
    for (RecordLayout& layout : layouts)
        for (const dbUtil::FileInfo& info : dbUtil::FileInfos)
            if (info.getFilecode() == layout.code) layout.capacity = info.maxRecords;
    return layouts;
}

std::vector<unsigned char> Status(ErrNo code) { return {static_cast<unsigned char>(code)}; }

std::string TextField(const unsigned char* p, unsigned width) {
    // Stops at the first zero byte, or takes all `width` bytes when there is none: "AB\0\0\0\0\0"
    // gives "AB".
    const unsigned char* end = static_cast<const unsigned char*>(std::memchr(p, 0, width));
    return std::string(reinterpret_cast<const char*>(p), end ? static_cast<std::size_t>(end - p) : width);
}

// Index of the first record whose key does not order before `key`.
std::size_t LowerBound(const RecordLayout& layout, const std::vector<Record>& records, const unsigned char* key) {
    // Valid only because PutRecord keeps `records` sorted by the same keyLess.
    auto it = std::lower_bound(records.begin(), records.end(), key,
                               [&](const Record& r, const unsigned char* k) { return layout.keyLess(r.data(), k); });
    return static_cast<std::size_t>(it - records.begin());
}

bool SameKeyAt(const RecordLayout& layout, const std::vector<Record>& records, std::size_t i,
               const unsigned char* key) {
    // LowerBound already ensures record i's key is not less than `key`; if `key` is not less than
    // it either, the two keys are equal under keyLess.
    return i < records.size() && !layout.keyLess(key, records[i].data());
}

std::vector<unsigned char> RecordAnswer(unsigned code, const Record& record) {
    std::vector<unsigned char> answer;
    answer.reserve(1 + record.size());
    // A record answer is the file code byte followed by the whole record.
    answer.push_back(static_cast<unsigned char>(code));
    answer.insert(answer.end(), record.begin(), record.end());
    return answer;
}

// Executes one command on a node and gives the data of its answer: the
// command's answer data, or the one status byte.
std::vector<unsigned char> Execute(NodeState& node, const Frame& frame) {
    const std::vector<unsigned char>& d = frame.data;
    switch (frame.command) {
        case EndOfTransmission: ++node.endOfTransmissions; return Status(ERR_NONE);
        case Boot: ++node.boots; return Status(ERR_NONE);
        case GetVersion: return {node.versionMajor, node.versionMinor};
        case GetNextZ:
            // Little-endian: nextZ 0x01020304 goes out as 04 03 02 01.
            return {static_cast<unsigned char>(node.nextZ), static_cast<unsigned char>(node.nextZ >> 8),
                    static_cast<unsigned char>(node.nextZ >> 16), static_cast<unsigned char>(node.nextZ >> 24)};
        case ZReport: {
            if (d.size() != 4) return Status(ERR_INVALID_COMMAND);
            // The top byte is widened before shifting so a value of 0x80 or more does not shift
            // into int's sign bit.
            const std::uint32_t z = d[0] | d[1] << 8 | d[2] << 16 | static_cast<std::uint32_t>(d[3]) << 24;
            auto it = node.zRecords.find(z);
            if (it == node.zRecords.end()) return Status(ERR_Z_NUMBER);
            return {it->second.begin(), it->second.end()};
        }
        case RemoteChangeDateTime:
            if (d.size() != DATE_TIME_SIZE) return Status(ERR_INVALID_COMMAND);
            node.date = TextField(d.data(), DATE_TIME_FIELD);
            node.time = TextField(d.data() + DATE_TIME_FIELD, DATE_TIME_FIELD);
            return Status(ERR_NONE);
        case InitEPROM:
            if (d.size() != INIT_DATA_SIZE) return Status(ERR_INVALID_COMMAND);
            std::copy(d.begin(), d.end(), node.initData.begin());
            return Status(ERR_NONE);
        case ChangeEPROMData:
            if (d.size() != CHANGE_RECORD_SIZE) return Status(ERR_INVALID_COMMAND);
            std::copy(d.begin(), d.end(), node.initData.begin() + CHANGE_FIELDS_OFFSET);
            return Status(ERR_NONE);
        case GetEPROMData: return {node.initData.begin(), node.initData.end()};
        case Read:
        case ReadFirst:
        case ReadNext:
        case Update:
        case MultipleUpdate:
        case Delete:
        case InvalidateDataFile:
        // These leave the switch for the shared file-command handling below.
        case ClearDataFile: break;
        default: return Status(ERR_UNKNOWN_COMMAND);
    }

    // The file commands: the first data byte is the file code.
    if (d.empty()) return Status(ERR_INVALID_COMMAND);
    const unsigned code = d[0];
    const RecordLayout* layout = FindLayout(code);
    if (!layout) return Status(ERR_INVALID_PARAMETER);
    const unsigned size = layout->recordSize;
    // operator[] creates an empty file for a catalogued code never written, so reads on it answer
    // end of file.
    NodeFile& file = node.files[code];
    switch (frame.command) {
        case Read:
            // The cursor sits one past the last record delivered, so "R" repeats it: after "f" the
            // cursor is 1 and "R" gives records[0]; with nothing delivered yet (cursor 0) the
            // answer is end of file.
            if (file.cursor == 0 || file.cursor > file.records.size()) return Status(ERR_END_OF_FILE);
            return RecordAnswer(code, file.records[file.cursor - 1]);
        // "f" is a rewind followed by an "n".
        case ReadFirst: file.cursor = 0; [[fallthrough]];
        case ReadNext:
            if (file.cursor >= file.records.size()) return Status(ERR_END_OF_FILE);
            return RecordAnswer(code, file.records[file.cursor++]);
        case Update:
            // The data is the code byte, the record and one more byte that is not read; for a
            // 10-byte record that is 12 bytes.
            if (d.size() != size + 2) return Status(ERR_INVALID_COMMAND);
            return Status(node.PutRecord(code, Record(d.begin() + 1, d.begin() + 1 + size)) ? ERR_NONE
                                                                                            : ERR_WORK_MEMORY);
        case MultipleUpdate: {
            if (d.size() < 4) return Status(ERR_INVALID_COMMAND);
            // The count is 16 bits little-endian in bytes 1 and 2. Records start at byte 3, and
            // one unread byte follows them: 3 records of 10 bytes make 4 + 30 = 34.
            const std::size_t count = d[1] | d[2] << 8;
            if (d.size() != 4 + count * size) return Status(ERR_INVALID_COMMAND);
            for (std::size_t i = 0; i < count; ++i) {
                auto from = d.begin() + 3 + static_cast<std::ptrdiff_t>(i * size);
                // Records stored before a full file stops the loop stay stored.
                if (!node.PutRecord(code, Record(from, from + size))) return Status(ERR_WORK_MEMORY);
            }
            return Status(ERR_NONE);
        }
        case Delete:
            // Needs the code byte, the key and at least one more byte; a key that is not present
            // is still answered with status 0, since DeleteRecord's result is not used.
            if (d.size() < layout->keySize + 2) return Status(ERR_INVALID_COMMAND);
            node.DeleteRecord(code, d.data() + 1);
            return Status(ERR_NONE);
        case InvalidateDataFile: file.invalid = true; return Status(ERR_NONE);
        // Resets records, cursor and the invalid flag together.
        case ClearDataFile: file = NodeFile{}; return Status(ERR_NONE);
        default: return Status(ERR_UNKNOWN_COMMAND);
    }
}

bool IsRecordRead(unsigned char command) { return command == Read || command == ReadFirst || command == ReadNext; }

}  // namespace

const RecordLayout* FindLayout(unsigned code) {
    // Built once on first use and never changed, so the returned pointers stay valid.
    static const std::vector<RecordLayout> layouts = BuildLayouts();
    for (const RecordLayout& layout : layouts)
        if (layout.code == code) return &layout;
    return nullptr;
}

bool NodeState::PutRecord(unsigned code, const Record& record) {
    const RecordLayout* layout = FindLayout(code);
    if (!layout || record.size() != layout->recordSize) return false;
    NodeFile& file = files[code];
    const std::size_t i = LowerBound(*layout, file.records, record.data());
    if (SameKeyAt(*layout, file.records, i, record.data())) {
        // An equal key replaces in place without the capacity check, so a full file still takes
        // replacements.
        file.records[i] = record;
    } else {
        if (file.records.size() >= layout->capacity) return false;
        file.records.insert(file.records.begin() + static_cast<std::ptrdiff_t>(i), record);
        // Keeps "n" on the same record: with cursor 2, an insert at index 0 moves the cursor to 3,
        // still the record that was records[2].
        if (i < file.cursor) ++file.cursor;
    }
    file.invalid = false;
    return true;
}

bool NodeState::DeleteRecord(unsigned code, const unsigned char* key) {
    const RecordLayout* layout = FindLayout(code);
    if (!layout) return false;
    auto found = files.find(code);
    if (found == files.end()) return false;
    NodeFile& file = found->second;
    const std::size_t i = LowerBound(*layout, file.records, key);
    if (!SameKeyAt(*layout, file.records, i, key)) return false;
    file.records.erase(file.records.begin() + static_cast<std::ptrdiff_t>(i));
    // A removal below the cursor shifts it back so the next "n" still delivers the record it would
    // have.
    if (i < file.cursor) --file.cursor;
    return true;
}

std::vector<Record> NodeState::Records(unsigned code) const {
    auto found = files.find(code);
    // Returns a copy of the records.
    return found == files.end() ? std::vector<Record>{} : found->second.records;
}

// ---- RegisterNetwork ---------------------------------------------------

RegisterNetwork::RegisterNetwork(std::vector<unsigned> nodes) : nodes_(std::move(nodes)) {
    // Sorting puts any repeated number next to its twin, where the loop below finds it.
    std::sort(nodes_.begin(), nodes_.end());
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        if (nodes_[i] < 1 || nodes_[i] > MAX_NODES)
            throw std::runtime_error("node " + std::to_string(nodes_[i]) + " is not between 1 and 32");
        if (i > 0 && nodes_[i] == nodes_[i - 1])
            throw std::runtime_error("node " + std::to_string(nodes_[i]) + " given twice");
    }
    for (unsigned n : nodes_) {
        Slot& slot = slots_[n];
        slot.state.node = n;
        // Seeding with the node number makes the noise bytes the same from run to run.
        slot.noise.seed(n);
    }
}

RegisterNetwork::Slot& RegisterNetwork::SlotOf(unsigned node) {
    // Shares the lookup and its out_of_range throw with the const overload; it is only reached
    // through a non-const object.
    return const_cast<Slot&>(static_cast<const RegisterNetwork&>(*this).SlotOf(node));
}

const RegisterNetwork::Slot& RegisterNetwork::SlotOf(unsigned node) const {
    auto it = slots_.find(node);
    if (it == slots_.end()) throw std::out_of_range("the simulator has no node " + std::to_string(node));
    return it->second;
}

NodeState& RegisterNetwork::Node(unsigned node) { return SlotOf(node).state; }
const NodeState& RegisterNetwork::Node(unsigned node) const { return SlotOf(node).state; }
Faults& RegisterNetwork::FaultsOf(unsigned node) { return SlotOf(node).faults; }
const Faults& RegisterNetwork::FaultsOf(unsigned node) const { return SlotOf(node).faults; }

RegisterNetwork::Reply RegisterNetwork::Take(const DecodedFrame& decoded) {
    Reply reply;
    // A damaged frame changes no state and sends nothing.
    if (!decoded.checksumOk) return reply;
    const Frame& frame = decoded.frame;
    if (frame.command == StatusPoll) {
        // Only the one polled node answers; a poll for several nodes at
        // once would make them talk over each other, so none does.
        for (auto& [n, slot] : slots_)
            if (frame.mask == NodeBit(n)) AnswerPoll(slot, frame, reply.sent);
        return reply;
    }
    for (auto& [n, slot] : slots_) {
        if (!(frame.mask & NodeBit(n))) continue;
        // Only a node that is not silent reports the new conversation.
        if (frame.command == LinkStart && !slot.faults.silent) reply.newConversation = true;
        TakeCommand(slot, frame);
    }
    return reply;
}

void RegisterNetwork::TakeCommand(Slot& slot, const Frame& frame) {
    Faults& f = slot.faults;
    NodeState& s = slot.state;
    if (f.silent) return;
    if (frame.command == LinkStart) {
        // A new host conversation: packet numbers start afresh.
        s.lastReceived = s.lastProcessed = frame.sequence;
        s.hasAnswer = false;
        s.answer.clear();
        return;
    }
    // The counter reached 0 on an earlier command, so this command frame is the (n+1)-th; -1 stops
    // the countdown for good.
    if (f.dieAfterFrames == 0) {
        f.silent = true;
        f.dieAfterFrames = -1;
        return;
    }
    if (f.dropCommands > 0) {
        // A dropped command leaves lastReceived unchanged, so the host's retransmission is
        // executed.
        --f.dropCommands;
        return;
    }
    // Checked before the countdown, so repeats do not use up dieAfterFrames; after a link start
    // hasAnswer is false, so the same number is executed.
    if (s.hasAnswer && frame.sequence == s.lastReceived) return;  // a repeat: executed once only
    if (f.dieAfterFrames > 0) --f.dieAfterFrames;

    s.lastReceived = frame.sequence;
    // Scripted answers come before a forced status, which comes before real execution; only real
    // execution counts in `executed`, but answerCommand is set in every case.
    if (!f.scriptedAnswers.empty()) {
        s.answer = std::move(f.scriptedAnswers.front());
        f.scriptedAnswers.pop_front();
    } else if (f.forcedStatus >= 0) {
        s.answer = {static_cast<unsigned char>(f.forcedStatus)};
        f.forcedStatus = -1;
    } else {
        s.answer = Execute(s, frame);
        ++s.executed[frame.command];
        // Only a record answer (code byte plus record) has its code bumped; a one-byte status such
        // as end of file is left alone.
        if (IsRecordRead(frame.command) && s.answer.size() > 1 && f.wrongFileCode > 0) {
            --f.wrongFileCode;
            ++s.answer[0];
        }
    }
    s.answerCommand = frame.command;
    s.hasAnswer = true;
    s.lastProcessed = frame.sequence;
}

void RegisterNetwork::AnswerPoll(Slot& slot, const Frame& frame, std::vector<Transmission>& out) {
    Faults& f = slot.faults;
    NodeState& s = slot.state;
    if (f.silent) return;
    if (f.dropPolls > 0) {
        --f.dropPolls;
        return;
    }
    const bool asked = !frame.data.empty();
    // An empty poll asks for no packet, so only the status goes out.
    const unsigned char packet = asked ? frame.data[0] : 0;
    Frame status;
    status.sequence = 0;
    status.source = static_cast<unsigned char>(s.node);
    status.mask = NodeBit(frame.source);
    status.command = StatusPoll;
    bool answerFollows = false;
    if (!f.scriptedStatus.empty()) {
        status.data = std::move(f.scriptedStatus.front());
        f.scriptedStatus.pop_front();
    } else {
        status.data = {s.lastReceived, s.statusByte1, s.lastProcessed};
        // With lastReceived and lastProcessed both 5, a poll {5} gets status {5, x, 5} and then
        // the answer frame with sequence 5.
        answerFollows = asked && s.hasAnswer && packet == s.lastReceived && packet == s.lastProcessed;
        if (answerFollows && f.busyPolls > 0) {
            --f.busyPolls;
            // Wraps in unsigned char: for packet 0 the status reports 255 as processed.
            status.data[2] = static_cast<unsigned char>(s.lastReceived - 1);
            answerFollows = false;
        }
        if (f.wrongLength > 0) {
            --f.wrongLength;
            status.data.pop_back();
            answerFollows = false;
        }
    }
    Send(slot, std::move(status), out);
    // replyDelayMs delays only the status frame; the answer behind it has just its own
    // answerDelayMs.
    out.back().delayMs += f.replyDelayMs;
    if (!answerFollows) return;

    Frame answer;
    answer.sequence = packet;
    if (f.wrongSequence > 0) {
        --f.wrongSequence;
        // Wraps as well: packet 255 goes out as 0.
        answer.sequence = static_cast<unsigned char>(packet + 1);
    }
    answer.source = static_cast<unsigned char>(s.node);
    answer.mask = NodeBit(frame.source);
    answer.command = s.answerCommand;
    answer.data = s.answer;
    Send(slot, std::move(answer), out);
}

void RegisterNetwork::Send(Slot& slot, Frame frame, std::vector<Transmission>& out) {
    Faults& f = slot.faults;
    Transmission t;
    t.delayMs = f.answerDelayMs;
    t.splitPauseMs = f.splitPauseMs;
    if (f.noise > 0) {
        --f.noise;
        for (unsigned i = 0; i < f.noiseBytes;) {
            const unsigned char b = static_cast<unsigned char>(slot.noise());
            // A start, end or escape byte is drawn again; `i` counts only accepted bytes, so
            // exactly noiseBytes go out.
            if (b == STX || b == ETX || b == ESC) continue;
            t.before.push_back(b);
            ++i;
        }
    }
    if (f.foreignFrame > 0) {
        --f.foreignFrame;
        // A status answer from this node to some other node than the host.
        Frame foreign = frame;
        // The host is the node whose bit is the mask; if no single bit matches, host stays 0 and
        // the foreign frame goes to node 1.
        unsigned host = 0;
        for (unsigned n = 1; n <= MAX_NODES; ++n)
            if (frame.mask == NodeBit(n)) host = n;
        // The next node up, wrapping: host 32 gives 32 % 32 + 1 = 1.
        foreign.mask = NodeBit(host % MAX_NODES + 1);
        const std::vector<unsigned char> bytes = EncodeFrame(foreign);
        t.before.insert(t.before.end(), bytes.begin(), bytes.end());
        t.framesBefore.push_back({std::move(foreign), true});
    }
    const bool damaged = f.badChecksum > 0;
    if (damaged) --f.badChecksum;
    // A damaged frame is encoded with a forged checksum and recorded below with checksumOk false.
    t.bytes = EncodeFrame(frame, damaged ? 0x5A5A : 0);
    if (f.brokenFrames > 0) {
        --f.brokenFrames;
        // Half of a frame of at least 12 bytes holds its start and header
        // but never its end byte.
        t.before.insert(t.before.end(), t.bytes.begin(), t.bytes.begin() + t.bytes.size() / 2);
    }
    t.frame = {std::move(frame), !damaged};
    out.push_back(std::move(t));
}

}  // namespace regsim
