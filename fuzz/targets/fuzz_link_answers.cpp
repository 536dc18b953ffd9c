// Every command of the link's client over arbitrary register answers: the
// answer checks and the copies out of the answer buffer.
//
// Input: byte 0 chooses the command, byte 1 the nodes asked (1 to 3 of them),
// byte 2 the record length the caller gives (1 to 256); the rest is cut into
// one answer per node, each behind one length byte (answers of up to 255
// bytes; a length byte of 255 stands for a full 1024-byte answer of repeated
// input). Every status poll is answered "received and processed", followed by
// the node's answer as a well-formed frame.
//
// Properties: no crash and no read or write outside the caller's records and
// texts, each allocated at its exact size (ASan); a call that succeeds for a
// record read copied exactly the record bytes of the answer; every text the
// initial-data request hands out is terminated within its field.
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

// Answers each status poll with {P, 0, P} and the next node's answer frame;
// the written frames themselves are not read.
class AnsweringDriver : public Driver {
public:
    AnsweringDriver() : Driver("Fuzz") {}
    std::vector<Bytes> answers;  // by node, in polling order
    std::size_t nextAnswer = 0;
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
        const Bytes& answer = answers[std::min(nextAnswer, answers.size() - 1)];
        ++nextAnswer;
        Push(node, answer.data(), static_cast<unsigned>(answer.size()), packet, Comm::ReadRecord);
    }
    void Push(unsigned char node, const void* data, unsigned len, unsigned sequence, Comm::Commands command) {
        std::vector<char> frame(Comm::MaxFrameSize(len));
        const int n = Comm::AddFrame(data, len, sequence, node, 1UL << 31, command, frame.data());
        pending.insert(pending.end(), frame.begin(), frame.begin() + n);
    }
};

// The first `n` bytes of a record handed back by a read, compared with the
// answer the last node polled gave.
void CheckRecordCopy(const Bytes& answer, const unsigned char* record, unsigned len) {
    if (answer.size() != 1 + len || std::memcmp(answer.data() + 1, record, len) != 0)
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
    const std::unique_ptr<unsigned char[]> record(new unsigned char[recordLen]);
    std::memset(record.get(), 0x5A, recordLen);
    switch (which % 17) {
        case 0:
            if (client.Read(code, record.get(), recordLen)) CheckRecordCopy(last, record.get(), recordLen);
            break;
        case 1:
            if (client.ReadFirst(code, record.get(), recordLen)) CheckRecordCopy(last, record.get(), recordLen);
            break;
        case 2:
            if (client.ReadNext(code, record.get(), recordLen)) CheckRecordCopy(last, record.get(), recordLen);
            break;
        case 3: client.Update(code, record.get(), recordLen); break;
        case 4: client.MultipleUpdate(code, record.get(), recordLen, 1); break;
        case 5: client.Delete(code, record.get(), recordLen); break;
        case 6: client.InvalidateDataFile(code); break;
        case 7: client.ClearDataFile(code); break;
        case 8: client.EndOfTransmission(); break;
        case 9: client.Boot(); break;
        case 10: {
            unsigned major = 0, minor = 0;
            client.GetVersion(major, minor);
            break;
        }
        case 11: {
            unsigned long z = 0;
            client.GetNextZ(z);
            break;
        }
        case 12: {
            const auto answer = std::make_unique<Comm::ZAnswer>();
            client.ZReport(7, *answer);
            break;
        }
        case 13: client.RemoteChangeDateTime("141226", "1305"); break;
        case 14: client.InitEPROM("a", "b", "c", "d", "e", "f", "g", 3); break;
        case 15: client.ChangeEPROMData("f", "g", 3); break;
        case 16: {
            // Each text buffer exactly as large as its field.
            static constexpr unsigned widths[7] = {12, 46, 11, 7, 5, 7, 31};
            std::unique_ptr<char[]> texts[7];
            for (unsigned k = 0; k < 7; ++k) texts[k].reset(new char[widths[k]]);
            unsigned number = 0;
            if (client.GetEPROMData(texts[0].get(), texts[1].get(), texts[2].get(), texts[3].get(), texts[4].get(),
                                    texts[5].get(), texts[6].get(), number)) {
                for (unsigned k = 0; k < 7; ++k) CheckText(texts[k].get(), widths[k]);
            }
            break;
        }
    }
    // Every node asked has a result, and a failed answer is never success.
    for (unsigned node = 1; node <= nodeCount; ++node) {
        const Bytes& answer = driver->answers[node - 1];
        if (which % 17 <= 8 && answer.empty() && client.NodeStatus[node - 1] == ErrorHandling::ERR_NONE)
            fuzz::Fail("a node without an answer was judged OK");
    }
    return 0;
}
