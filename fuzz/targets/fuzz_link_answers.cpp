// Every command of the link's client over arbitrary register answers: the
// answer checks and the copies out of the answer buffer.
//
// Input: byte 0 chooses the command, byte 1 the nodes asked (1 to 3 of them),
// byte 2 the record length the caller gives (1 to 256); the rest is cut into
// one answer per node, each behind one length byte (answers of up to 255
// bytes; a length byte of 255 stands for a full 1024-byte answer of repeated
// input). Every status poll of a node is answered "received and processed",
// followed by that node's answer as a well-formed frame, however often the
// node is polled.
//
// Properties: no crash and no read or write outside the caller's records and
// texts, each allocated at its exact size (ASan); every node asked is judged
// by its answer as the command's answer check judges it (no answer: time-out;
// one byte: that status; a length the command does not take: an invalid
// answer or a time-out); the reading commands hand out the answer of the last
// node polled: a record read copies the record bytes after the file code, a
// version is the answer's bytes, a next Z number and a Z record are given
// only when the last node gave one and are its bytes, and every text the initial-data request hands out
// is terminated within its field.
//
// Two of them hold by the link's own choices, each tested in
// tests/core/link/client_test.cpp:
// - a record read or an initial-data request succeeds only on an answer of
//   exactly the code and one record, or exactly 120 bytes; a shorter answer
//   would leave stale bytes to copy, a longer one is refused rather than cut,
//   and the node is then judged an invalid answer
//   (ClientTest.RecordReadsCopyOnlyAnExactAnswerOfTheirFile,
//   ClientTest.InitialDataIsCopiedFieldByFieldWithinTheFieldWidths);
// - a text field without a NUL is cut to its width less one, so every text
//   handed out is terminated (the latter test).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "core/base/error_handling.h"
#include "core/link/communications.h"
#include "core/link/driver.h"
#include "core/link/frame.h"
#include "fuzz_util.h"

// The link's pauses between polls cost nothing here: a run tries thousands of
// conversations a second. This definition takes the place of the platform's.
namespace platform {
void Sleep(unsigned long) {}
}  // namespace platform

namespace {

using Bytes = std::vector<unsigned char>;

// Answers each status poll with {P, 0, P} and the polled node's answer frame;
// the written frames themselves are not read.
class AnsweringDriver : public Driver {
public:
    AnsweringDriver() : Driver("Fuzz") {}
    std::vector<Bytes> answers;  // entry n - 1 for node n
    std::deque<unsigned char> pending;
    unsigned polls = 0;

    bool WriteByte(unsigned char) override { return true; }
    bool WriteString(const char* text, unsigned len) override {
        // A status poll is the only frame with command 'S' after the 6 header
        // bytes behind STX (any of them may be escaped); it goes to one node.
        unsigned char header[7];
        unsigned field = 0;
        for (unsigned k = 1; k < len && field < 7; ++k) {
            if (static_cast<unsigned char>(text[k]) == Comm::ESC) ++k;
            if (k < len) header[field++] = static_cast<unsigned char>(text[k]);
        }
        if (field == 7 && header[6] == Comm::StatusPoll) {
            const unsigned mask = header[2] | header[3] << 8 | header[4] << 16 | static_cast<unsigned>(header[5]) << 24;
            Answer(static_cast<unsigned char>(CommUtils::GetNodeFromBit(mask)));
        }
        return true;
    }
    bool ReadByte(unsigned char& b, unsigned timeoutMs) override { return ReadBuffer(&b, 1, timeoutMs) == 1; }
    unsigned ReadBuffer(unsigned char* buf, unsigned len, unsigned) override {
        unsigned n = 0;
        while (n < len && !pending.empty()) {
            buf[n++] = pending.front();
            pending.pop_front();
        }
        return n;
    }
    unsigned Peek() override { return static_cast<unsigned>(pending.size()); }

private:
    // Answers as `node`, the node polled.
    void Answer(unsigned char node) {
        ++polls;
        if (polls > 64) return;  // a client that keeps polling meets silence
        const std::uint8_t packet = Comm::Client::Packet;
        const char status[3] = {static_cast<char>(packet), 0, static_cast<char>(packet)};
        Push(node, status, 3, 0, Comm::StatusPoll);
        if (node < 1 || node > answers.size()) return;  // a node nobody asked stays silent
        const Bytes& answer = answers[node - 1];
        Push(node, answer.data(), static_cast<unsigned>(answer.size()), packet, Comm::ReadRecord);
    }
    void Push(unsigned char node, const void* data, unsigned len, unsigned sequence, Comm::Commands command) {
        std::vector<char> frame(Comm::MaxFrameSize(len));
        const int n = Comm::AddFrame(data, len, sequence, node, 1UL << 31, command, frame.data());
        pending.insert(pending.end(), frame.begin(), frame.begin() + n);
    }
};

using ErrorHandling::ErrNo;

// The answer checks of the commands.
enum class Check { Status, Record, Version, NextZ, ZRecord, InitData };

// How `check` judges an answer of a node.
ErrNo Verdict(Check check, const Bytes& answer) {
    const std::size_t n = answer.size();
    if (n == 0) return ErrorHandling::ERR_TIMEOUT;
    if (check == Check::Version) return ErrorHandling::ERR_NONE;
    if (n == 1) return static_cast<ErrNo>(answer[0]);
    switch (check) {
        case Check::Status: return ErrorHandling::ERR_INVALID_ANSWER;
        case Check::NextZ: return n == 4 ? ErrorHandling::ERR_NONE : ErrorHandling::ERR_TIMEOUT;
        case Check::ZRecord: return n == sizeof(Comm::ZAnswer) ? ErrorHandling::ERR_NONE : ErrorHandling::ERR_TIMEOUT;
        default: return ErrorHandling::ERR_NONE;
    }
}

// A record read that succeeded, against the answer of the last node polled:
// the file code asked for, then exactly the record, copied.
void CheckRecordCopy(const Bytes& answer, unsigned char code, const unsigned char* record, unsigned len) {
    if (answer.size() != 1 + len) fuzz::Fail("a record read succeeded on an answer that is not one record long");
    if (answer[0] != code || std::memcmp(answer.data() + 1, record, len) != 0)
        fuzz::Fail("a record read succeeded with bytes that are not the answer's record");
}

void CheckText(const char* text, unsigned width) {
    if (strnlen(text, width) >= width) fuzz::Fail("a text handed out is not terminated within its field");
}

// Empties the process-wide receive buffer between inputs.
void Drain() {
    AnsweringDriver empty;
    unsigned char b;
    while (Comm::ReadByte(&empty, b, 0)) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const unsigned which = data[0];
    const unsigned nodeCount = data[1] % 3 + 1;
    const unsigned recordLen = data[2] % 256 + 1;
    Drain();

    auto* driver = new AnsweringDriver;
    std::size_t i = 3;
    for (unsigned node = 0; node < nodeCount; ++node) {
        Bytes answer;
        if (i < size) {
            const unsigned len = data[i++];
            if (len == 255) {
                for (unsigned k = 0; k < Comm::BUFFER_SIZE; ++k) answer.push_back(data[(i + k) % size]);
            } else {
                const std::size_t end = std::min(size, i + len);
                answer.assign(data + i, data + end);
                i = end;
            }
        }
        driver->answers.push_back(answer);
    }
    const unsigned mask = (1u << nodeCount) - 1;
    Comm::Client client(driver, mask, nullptr);
    const Bytes& last = driver->answers.back();

    const auto code = static_cast<Filecodes::Codes>(data[2] % 24);
    const auto codeByte = static_cast<unsigned char>(code);
    const std::unique_ptr<unsigned char[]> record(new unsigned char[recordLen]);
    std::memset(record.get(), 0x5A, recordLen);
    Check check = Check::Status;
    switch (which % 17) {
        case 0:
        case 1:
        case 2: {
            check = Check::Record;
            bool read = false;
            if (which % 17 == 0) read = client.Read(code, record.get(), recordLen);
            if (which % 17 == 1) read = client.ReadFirst(code, record.get(), recordLen);
            if (which % 17 == 2) read = client.ReadNext(code, record.get(), recordLen);
            if (read) CheckRecordCopy(last, codeByte, record.get(), recordLen);
            break;
        }
        case 3: client.Update(code, record.get(), recordLen); break;
        case 4: client.MultipleUpdate(code, record.get(), recordLen, 1); break;
        case 5: client.Delete(code, record.get(), recordLen); break;
        case 6: client.InvalidateDataFile(code); break;
        case 7: client.ClearDataFile(code); break;
        case 8: client.EndOfTransmission(); break;
        case 9: client.Boot(); break;
        case 10: {
            check = Check::Version;
            unsigned major = 0, minor = 0;
            // A one-byte answer leaves the minor number to the link.
            if (client.GetVersion(major, minor) &&
                (last.empty() || major != last[0] || (last.size() >= 2 && minor != last[1])))
                fuzz::Fail("a version that is not the answer's");
            break;
        }
        case 11: {
            check = Check::NextZ;
            unsigned long z = 0;
            const bool given = last.size() == 4;  // the last node gave a number
            const unsigned long number =
                given ? last[0] | last[1] << 8 | last[2] << 16 | static_cast<unsigned long>(last[3]) << 24 : 0;
            if (client.GetNextZ(z) && (!given || z != number)) fuzz::Fail("a next Z number that is not the answer's");
            break;
        }
        case 12: {
            check = Check::ZRecord;
            const auto answer = std::make_unique<Comm::ZAnswer>();
            const bool given = last.size() == sizeof *answer;  // the last node gave a record
            if (client.ZReport(7, *answer) && (!given || std::memcmp(answer.get(), last.data(), sizeof *answer) != 0))
                fuzz::Fail("a Z record that is not the answer's");
            break;
        }
        case 13: client.RemoteChangeDateTime("141226", "1305"); break;
        case 14: client.InitEPROM("a", "b", "c", "d", "e", "f", "g", 3); break;
        case 15: client.ChangeEPROMData("f", "g", 3); break;
        case 16: {
            check = Check::InitData;
            // Each text buffer exactly as large as its field.
            static constexpr unsigned widths[7] = {12, 46, 11, 7, 5, 7, 31};
            std::unique_ptr<char[]> texts[7];
            for (unsigned k = 0; k < 7; ++k) texts[k].reset(new char[widths[k]]);
            unsigned number = 0;
            if (client.GetEPROMData(texts[0].get(), texts[1].get(), texts[2].get(), texts[3].get(), texts[4].get(),
                                    texts[5].get(), texts[6].get(), number)) {
                for (unsigned k = 0; k < 7; ++k) CheckText(texts[k].get(), widths[k]);
                if (last.size() != 120 || number != last[119]) fuzz::Fail("initial data that are not the answer's");
            }
            break;
        }
    }
    // Every node asked is judged by its answer; a reading command may, besides,
    // find the last node's answer, which it reads, an invalid answer.
    const bool judgedFurther = check != Check::Status;
    for (unsigned node = 1; node <= nodeCount; ++node) {
        const ErrNo expected = Verdict(check, driver->answers[node - 1]);
        const ErrNo judged = client.NodeStatus[node - 1];
        if (judged != expected && !(judgedFurther && node == nodeCount && expected == ErrorHandling::ERR_NONE &&
                                    judged == ErrorHandling::ERR_INVALID_ANSWER))
            fuzz::Fail("a node judged otherwise than its answer");
    }
    return 0;
}
