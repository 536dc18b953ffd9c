// Whole-program tests of the transfer tool: a simulated register network on a
// pseudo-terminal, a work directory whose "drivers.a" points port 1 at it,
// local data files made through the catalogue, and the helpers that read
// what the registers took (records and logged frames).
//
// Thread-safety: the simulator serves on a thread of its own; everything else
// runs on the test thread. The catalogue helpers change the current directory
// for their duration.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/base/error_handling.h"
#include "core/base/plu.h"
#include "core/catalogue/dbutil.h"
#include "support/program.h"
#include "tools/regsim/simulator.h"

namespace nettest {

using Record = regsim::Record;

// An article record whose code is `code`; the other fields follow from it.
inline Record PluRecord(unsigned code) {
    PLU plu(static_cast<double>(code));
    std::snprintf(plu.Descripcion, sizeof plu.Descripcion,
                  "Art\xA1"
                  "culo %u",
                  code);
    plu.Departamento = static_cast<std::uint16_t>(1 + code % 7);
    plu.Precio = code * 1.25;
    plu.IVA = static_cast<std::uint8_t>(code % 3);
    Record bytes(sizeof plu);
    std::memcpy(bytes.data(), &plu, sizeof plu);
    return bytes;
}

// Records with the codes first, first + step, ... (`count` of them).
inline std::vector<Record> PluRecords(unsigned count, unsigned first = 1000, unsigned step = 3) {
    std::vector<Record> records;
    for (unsigned i = 0; i < count; ++i) records.push_back(PluRecord(first + i * step));
    return records;
}

// A record of `size` bytes whose key (its first bytes) is the big-endian
// number `n` after a zero, for files whose key is a plain byte string.
inline Record NumberedRecord(unsigned size, unsigned n) {
    Record r(size, 0);
    for (unsigned i = 0; i < size; ++i) r[i] = static_cast<unsigned char>('a' + (n + i) % 26);
    r[0] = static_cast<unsigned char>(n >> 8);
    r[1] = static_cast<unsigned char>(n);
    return r;
}

// Runs `body` with `dir` as the current directory and a catalogue without
// open stores, as a separate process would find the files; the stores are
// closed again afterwards so the files are complete on disk.
inline void InDirectory(const std::filesystem::path& dir, const std::function<void()>& body) {
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    dbUtil::ResetForTesting();
    body();
    dbUtil::ResetForTesting();
    std::filesystem::current_path(previous);
}

// The local data file of a code made anew with these records.
inline void MakeLocalFile(const std::filesystem::path& dir, Filecodes::Codes code, const std::vector<Record>& records) {
    InDirectory(dir, [&] {
        dbUtil::ClearWithFilecode(code);
        for (Record r : records) ASSERT_NE(dbUtil::UpdateWithFilecode(code, r.data()), 0u);
    });
}

// The local data file of a code made anew with `records`, beside a ".bak"
// backup that holds `backupRecords` instead: the file as it is when it was
// changed after its last backup.
inline void MakeLocalFileAndBackup(const std::filesystem::path& dir, Filecodes::Codes code,
                                   const std::vector<Record>& records, const std::vector<Record>& backupRecords) {
    MakeLocalFile(dir, code, backupRecords);
    // Its open backs the file up as it was; the records then replace it.
    MakeLocalFile(dir, code, records);
}

// Every file of a directory with its bytes, by name, hidden ones included (a
// directory in it stands as "<directory>"): what a run that must change
// nothing is held to.
inline std::map<std::string, std::string> Snapshot(const std::filesystem::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        files[entry.path().filename().string()] =
            entry.is_directory() ? "<directory>" : testsupport::ReadFile(entry.path().string());
    return files;
}

// The names of the files that differ between two snapshots: changed, made
// or gone.
inline std::vector<std::string> Changes(const std::map<std::string, std::string>& before,
                                        const std::map<std::string, std::string>& after) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : before) {
        const auto found = after.find(name);
        if (found == after.end()) {
            names.push_back(name + " (gone)");
        } else if (found->second != bytes) {
            names.push_back(name + " (changed)");
        }
    }
    for (const auto& [name, bytes] : after)
        if (before.count(name) == 0) names.push_back(name + " (made)");
    return names;
}

// The record count in the header of a data file: the rows field access and
// the export take the file to have, and the count the record store keeps of
// its sorted rows. Read it before the catalogue opens the file, as that open
// rewrites it.
inline unsigned HeaderRecordCount(const std::filesystem::path& file) {
    const std::string bytes = testsupport::ReadFile(file.string());
    if (bytes.size() < 8) return ~0u;
    unsigned count = 0;
    for (int i = 7; i >= 4; --i) count = count << 8 | static_cast<unsigned char>(bytes[i]);
    return count;
}

// Whether a keyed read of the local file of a code finds each of the records
// as it is, in a catalogue as a new process opens it.
inline bool FindsEachByKey(const std::filesystem::path& dir, Filecodes::Codes code,
                           const std::vector<Record>& records) {
    bool found = true;
    InDirectory(dir, [&] {
        for (const Record& r : records) {
            Record probe(r.size(), 0);
            std::memcpy(probe.data(), r.data(), dbUtil::GetKeySizeWithFilecode(code));
            if (dbUtil::ReadRecordWithFilecode(code, probe.data()) != r.size() || probe != r) found = false;
        }
    });
    return found;
}

// The records of the local data file of a code, in key order.
inline std::vector<Record> LocalRecords(const std::filesystem::path& dir, Filecodes::Codes code) {
    std::vector<Record> records;
    InDirectory(dir, [&] {
        const unsigned size = dbUtil::GetRecSizeWithFilecode(code);
        Record r(size);
        for (unsigned got = dbUtil::ReadFirstWithFilecode(code, r.data()); got != 0;
             got = dbUtil::ReadNextWithFilecode(code, r.data()))
            records.push_back(r);
    });
    return records;
}

// Frames the host sent with a command letter (retransmissions to one node
// included; status polls only when asked for).
inline std::vector<regsim::LoggedFrame> HostFrames(const std::vector<regsim::LoggedFrame>& log, char command) {
    std::vector<regsim::LoggedFrame> frames;
    for (const auto& f : log)
        if (f.direction == regsim::Direction::HostToSim && f.command == static_cast<unsigned char>(command))
            frames.push_back(f);
    return frames;
}

// The same, only the frames addressed to exactly `mask` (no retransmissions).
inline std::vector<regsim::LoggedFrame> HostFrames(const std::vector<regsim::LoggedFrame>& log, char command,
                                                   unsigned mask) {
    std::vector<regsim::LoggedFrame> frames;
    for (const auto& f : HostFrames(log, command))
        if (f.mask == mask) frames.push_back(f);
    return frames;
}

// Whether any command frame (not a poll, not a link start) reached `node`.
inline bool NodeGotCommandAfter(const std::vector<regsim::LoggedFrame>& log, unsigned node, size_t from = 0) {
    for (size_t i = from; i < log.size(); ++i) {
        const auto& f = log[i];
        if (f.direction == regsim::Direction::HostToSim && f.command != 'S' && f.command != 'N' &&
            (f.mask & (1u << (node - 1))) != 0)
            return true;
    }
    return false;
}

// The text lines of a CR LF text file (without the line ends); fails the test
// on a bare LF.
inline std::vector<std::string> TextLines(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        const size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "unterminated line: " << bytes.substr(start);
            break;
        }
        const std::string line = bytes.substr(start, end - start);
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        lines.push_back(line);
        start = end + 2;
    }
    return lines;
}

// A simulated register network and a work directory whose port 1 leads to it.
class NetLink : public testing::Test {
protected:
    void StartRegisters(std::vector<unsigned> nodes) {
        sim_ = std::make_unique<regsim::Simulator>(std::move(nodes));
        testsupport::WriteFile(work_.Path("drivers.a"), "[Serial1]\nDevice=" + sim_->DevicePath() + "\n");
    }
    testsupport::Result Net(const std::vector<std::string>& args) { return work_.RunProgram("net", args); }
    std::vector<Record> NodeRecords(unsigned node, unsigned code) { return sim_->Node(node).Records(code); }
    void SetNodeRecords(unsigned node, unsigned code, const std::vector<Record>& records) {
        sim_->WithNode(node, [&](regsim::NodeState& s) {
            for (const Record& r : records) ASSERT_TRUE(s.PutRecord(code, r));
        });
    }
    // The node answers its next command with this status, without doing it.
    void FailNextCommand(unsigned node, ErrorHandling::ErrNo status) {
        regsim::Faults fail;
        fail.forcedStatus = status;
        sim_->SetFaults(node, fail);
    }
    // Unplugs the line at the host's `count`-th frame with `command`: the
    // simulator cuts it on its serving thread as it logs that frame (taken,
    // not answered), so the host gets no answer after it, whatever the
    // machine's load.
    void UnplugAt(char command, unsigned count) {
        unplugSeen_ = 0;
        sim_->SetLogListener([this, command, count](const regsim::LoggedFrame& f) {
            if (f.direction == regsim::Direction::HostToSim && f.command == static_cast<unsigned char>(command) &&
                ++unplugSeen_ == count)
                sim_->Disconnect();
        });
    }
    // Sets a node's faults (on the simulator's thread) when the host has sent
    // its `count`-th read of a next record.
    void FaultsFromNextRead(unsigned node, unsigned count, const regsim::Faults& faults) {
        reads_ = 0;
        sim_->SetLogListener([this, node, count, faults](const regsim::LoggedFrame& f) {
            if (f.direction == regsim::Direction::HostToSim && f.command == 'n' && ++reads_ == count)
                sim_->SetFaults(node, faults);
        });
    }
    // The preferences every run reads, made there with their backup, so that
    // a run changes no file it does not transfer.
    void SettlePreferences() {
        for (int open = 0; open < 2; ++open)
            InDirectory(work_.Work(), [] { dbUtil::GetRecSizeWithFilecode(Filecodes::Preferences); });
    }
    std::vector<std::string> Files() const { return testsupport::Listing(work_.Work()); }
    std::string Read(const std::string& name) const { return testsupport::ReadFile(work_.Path(name)); }
    bool Exists(const std::string& name) const { return std::filesystem::exists(work_.Path(name)); }

    testsupport::WorkDir work_;
    // Counters of the log listeners, used on the simulator's serving
    // thread; before sim_, so that they outlive that thread.
    std::atomic<unsigned> reads_{0};
    std::atomic<unsigned> unplugSeen_{0};
    std::unique_ptr<regsim::Simulator> sim_;
};

}  // namespace nettest
