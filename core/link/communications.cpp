#include "core/link/communications.h"

#include <cstring>
#include <vector>

#include "core/base/globals.h"
#include "core/base/little_endian.h"
#include "platform/sleep.h"

namespace Comm {

std::uint8_t Client::Packet = 1;
char Client::CommandBuffer[MaxFrameSize(MAX_COMMAND_DATA)];
char Client::AnswerBuffer[BUFFER_SIZE];

namespace {

using ErrorHandling::ErrNo;

// The link's own name for the node-bit rule.
unsigned GetBitFromNode(unsigned node) { return CommUtils::GetNodeBit(node); }

// The one-byte status answer in the answer buffer.
ErrNo StatusByte() { return static_cast<ErrNo>(static_cast<unsigned char>(Client::AnswerBuffer[0])); }

// One field of the initial data records.
struct TextField {
    unsigned offset;
    unsigned width;
};
constexpr TextField InitDataFields[7] = {{0, 12}, {12, 46}, {58, 11}, {69, 7}, {76, 5}, {81, 7}, {88, 31}};
constexpr unsigned INIT_DATA_NUMBER = 119;
constexpr TextField ChangeDataFields[2] = {{0, 7}, {7, 31}};
constexpr unsigned CHANGE_DATA_NUMBER = 38;

// Puts `text` (null counts as empty) in its field: at most width - 1
// characters, the rest NUL.
void PutText(unsigned char* record, TextField field, const char* text) {
    std::memset(record + field.offset, 0, field.width);
    if (text == nullptr) return;
    const size_t n = strnlen(text, field.width - 1);
    std::memcpy(record + field.offset, text, n);
}

// Copies a field up to its NUL (at most width - 1 characters) and terminates.
void GetText(const unsigned char* record, TextField field, char* text) {
    const auto* start = reinterpret_cast<const char*>(record + field.offset);
    const size_t n = strnlen(start, field.width - 1);
    std::memcpy(text, start, n);
    text[n] = '\0';
}

}  // namespace

Client::Client(unsigned nodeMask, StatusFunction statusFunction)
    : Client(ConfiguredDriverOrAbort(), nodeMask, statusFunction) {}

Client::Client(Driver* driver, unsigned nodeMask, StatusFunction statusFunction)
    : driver(driver), nodeMask(nodeMask), statusFunction(statusFunction) {
    localNode = Global::HostSettings.GetInt(COMMUNICATIONS_SECTION, "Node", 32);
    Start();
}

Client::~Client() { delete driver; }

std::string Client::ConfiguredDriverName() {
    char name[BUFFER_SIZE];
    Global::HostSettings.GetString(COMMUNICATIONS_SECTION, "Driver", "Serial1", name, sizeof name);
    return name;
}

Driver* Client::ConfiguredDriverOrAbort() {
    const std::string name = ConfiguredDriverName();
    Driver* driver = Driver::GetDriverByName(name.c_str());
    if (driver == nullptr)
        ErrorHandling::Abort(
            "Driver '%s' inv\xA0"
            "lido",
            name.c_str());
    return driver;
}

std::unique_ptr<Client> Client::Connect(unsigned nodeMask, StatusFunction statusFunction) {
    Driver* driver = Driver::GetDriverByName(ConfiguredDriverName().c_str());
    if (driver == nullptr) return nullptr;
    return std::make_unique<Client>(driver, nodeMask, statusFunction);
}

void Client::Start() {
    for (ErrNo& status : NodeStatus) status = ErrorHandling::ERR_NONE;
    const int length =
        AddFrame(nullptr, 0, Packet++, static_cast<unsigned char>(localNode), nodeMask, LinkStart, CommandBuffer);
    driver->WriteString(CommandBuffer, static_cast<unsigned>(length));
    // The number after the link-start frame's is never used.
    ++Packet;
}

void Client::Report(const char* text) const {
    if (statusFunction != nullptr) statusFunction(text);
}

void Client::SendFrame(char* buffer, const void* data, unsigned len, unsigned sequence, unsigned mask,
                       Commands command) {
    const int length = AddFrame(data, len, sequence, static_cast<unsigned char>(localNode), mask, command, buffer);
    // A failed write shows up as missing answers.
    driver->WriteString(buffer, static_cast<unsigned>(length));
}

bool Client::SendCommandReadAnswer(const void* data, unsigned len, Commands command, Check check) {
    if (len > MAX_COMMAND_DATA) return Refuse(ErrorHandling::ERR_INVALID_PARAMETER, "Command data too long");
    recordAnswer = versionAnswer = nextZAnswer = initDataAnswer = zAnswer = nullptr;
    answerLength = 0;
    lastNode = 0;

    SendFrame(CommandBuffer, data, len, Packet, nodeMask, command);
    bool result = true;
    CommUtils::ForEachNode(nodeMask, [&](unsigned node) {
        // Only the node polled last is read from the answer buffer: the
        // answer of an earlier node must not stand for it.
        recordAnswer = versionAnswer = nextZAnswer = initDataAnswer = zAnswer = nullptr;
        answerLength = GetAnswer(GetBitFromNode(node), data, len, command);
        lastNode = node;
        NodeStatus[node - 1] = (this->*check)(answerLength);
        if (NodeStatus[node - 1] != ErrorHandling::ERR_NONE) result = false;
    });
    ++Packet;
    return result;
}

// The polling of one node for its answer to the current packet P, state by
// state as the protocol goes. After a 30 ms pause and "Esperando
// respuesta...":
//
//   Poll        send the status poll {P} to the node            -> Status
//   Status      read its status answer {received, -, processed}:
//                 no frame                                      -> a failed read
//                 not 3 bytes                                   -> a counted attempt
//                 received is not P                             -> Retransmit
//                 processed is not P                            -> Busy
//                 both are P                                    -> Answer
//   Answer      read the answer frame:
//                 sequence P                                    -> Answered
//                 no frame, or another sequence                 -> a failed read
//   Retransmit  send the command again to this node alone       -> a counted attempt
//   Busy        "Caja procesando...", a pause; past the busy
//               answers tolerated                               -> GiveUp, else Poll
//
// A failed read ends the polling when it is the last one tolerated, else it
// is a counted attempt; a counted attempt ends it when it is the last one,
// else the node is polled again. Answered reports "Respuesta recibida." and
// gives the answer's length; GiveUp reports "Error: demasiados reintentos."
// and gives 0. The limits are LINK_TIMING's.
class Client::AnswerPoll {
public:
    AnswerPoll(Client& client, unsigned nodeBit, const void* data, unsigned len, Commands command)
        : client(client),
          nodeBit(nodeBit),
          node(CommUtils::GetNodeFromBit(nodeBit)),
          data(data),
          len(len),
          command(command),
          packet(Packet) {
        const char pollData = static_cast<char>(packet);
        pollLength = static_cast<unsigned>(
            AddFrame(&pollData, 1, 0, static_cast<unsigned char>(client.localNode), nodeBit, StatusPoll, poll));
    }

    // The answer's data length (the data in AnswerBuffer), 0 for none.
    unsigned Run() {
        platform::Sleep(LINK_TIMING.pollPauseMs);
        client.Report("Esperando respuesta...");
        State state = State::Poll;
        for (;;) {
            switch (state) {
                case State::Poll: state = Poll(); break;
                case State::Status: state = Status(); break;
                case State::Answer: state = Answer(); break;
                case State::Retransmit: state = Retransmit(); break;
                case State::Busy: state = Busy(); break;
                case State::Answered: client.Report("Respuesta recibida."); return length;
                case State::GiveUp: client.Report("Error: demasiados reintentos."); return 0;
            }
        }
    }

private:
    enum class State { Poll, Status, Answer, Retransmit, Busy, Answered, GiveUp };

    State Poll() {
        client.driver->WriteString(poll, pollLength);
        return State::Status;
    }

    State Status() {
        if (!ReadNodeFrame()) return FailedRead();
        if (length != 3) return CountedAttempt();
        if (static_cast<std::uint8_t>(AnswerBuffer[0]) != packet) return State::Retransmit;
        if (static_cast<std::uint8_t>(AnswerBuffer[2]) != packet) return State::Busy;
        return State::Answer;
    }

    State Answer() {
        if (!ReadNodeFrame() || sequence != packet) return FailedRead();
        return State::Answered;
    }

    State Retransmit() {
        client.Report("Comando no recibido: retransmitiendo...");
        client.SendFrame(CommandBuffer, data, len, packet, nodeBit, command);
        return CountedAttempt();
    }

    State Busy() {
        client.Report("Caja procesando...");
        platform::Sleep(LINK_TIMING.pollPauseMs);
        return ++busyAnswers > LINK_TIMING.busyAnswers ? State::GiveUp : State::Poll;
    }

    State FailedRead() { return ++failedReads == LINK_TIMING.failedReads ? State::GiveUp : CountedAttempt(); }

    State CountedAttempt() { return ++attempts == LINK_TIMING.attempts ? State::GiveUp : State::Poll; }

    // The next frame of the polled node into AnswerBuffer. A frame from
    // another node (the late answer of a node given up before) is not this
    // node's answer: taken for it, it would judge this node by what another
    // one did. False when none came.
    bool ReadNodeFrame() {
        for (unsigned stray = 0; stray <= LINK_TIMING.strayFrames; ++stray) {
            if (!ReadPacket(client.driver, AnswerBuffer, LINK_TIMING.firstByteMs, client.localNode, sequence, source,
                            answerCommand, length, client.statusFunction))
                return false;
            if (source == node) return true;
        }
        return false;
    }

    Client& client;
    const unsigned nodeBit;
    const unsigned node;
    // The command, for a retransmission.
    const void* const data;
    const unsigned len;
    const Commands command;
    const std::uint8_t packet;
    char poll[MaxFrameSize(1)];
    unsigned pollLength;
    unsigned attempts = 0;
    unsigned failedReads = 0;
    unsigned busyAnswers = 0;
    // The frame read last.
    unsigned char sequence = 0;
    unsigned source = 0;
    Commands answerCommand{};
    unsigned length = 0;
};

unsigned Client::GetAnswer(unsigned nodeBit, const void* data, unsigned len, Commands command) {
    return AnswerPoll(*this, nodeBit, data, len, command).Run();
}

bool Client::Refuse(ErrNo code, const char* text) {
    CommUtils::ForEachNode(nodeMask, [&](unsigned node) { NodeStatus[node - 1] = code; });
    return ErrorHandling::Return(code, "%s", text);
}

bool Client::RejectAnswer(const char* what) {
    if (lastNode != 0) NodeStatus[lastNode - 1] = ErrorHandling::ERR_INVALID_ANSWER;
    return ErrorHandling::Return(ErrorHandling::ERR_INVALID_ANSWER, "Node %u: %s (%u bytes)", lastNode, what,
                                 answerLength);
}

// Answer checks.

ErrNo Client::caIOCommand(unsigned length) {
    if (length == 0) return ErrorHandling::ERR_TIMEOUT;
    if (length == 1) return StatusByte();
    return ErrorHandling::ERR_INVALID_ANSWER;
}

ErrNo Client::caReadRecord(unsigned length) {
    if (length == 0) return ErrorHandling::ERR_TIMEOUT;
    if (length == 1) return StatusByte();
    recordAnswer = AnswerBuffer;
    return ErrorHandling::ERR_NONE;
}

ErrNo Client::caGetInitData(unsigned length) {
    if (length == 0) return ErrorHandling::ERR_TIMEOUT;
    if (length == 1) return StatusByte();
    initDataAnswer = AnswerBuffer;
    return ErrorHandling::ERR_NONE;
}

ErrNo Client::caGetNextZ(unsigned length) {
    if (length == 1) return StatusByte();
    if (length != 4) return ErrorHandling::ERR_TIMEOUT;
    nextZAnswer = AnswerBuffer;
    return ErrorHandling::ERR_NONE;
}

ErrNo Client::caZReport(unsigned length) {
    if (length == 1) return StatusByte();
    if (length != sizeof(ZAnswer)) return ErrorHandling::ERR_TIMEOUT;
    zAnswer = AnswerBuffer;
    return ErrorHandling::ERR_NONE;
}

ErrNo Client::caGetVersion(unsigned length) {
    if (length == 0) return ErrorHandling::ERR_TIMEOUT;
    versionAnswer = AnswerBuffer;
    return ErrorHandling::ERR_NONE;
}

ErrNo Client::caBoot(unsigned) { return ErrorHandling::ERR_NONE; }

// Commands.

bool Client::RecordRead(Commands command, Filecodes::Codes code, void* record, unsigned len) {
    const char request[2] = {static_cast<char>(code), 0};
    if (!SendCommandReadAnswer(request, sizeof request, command, &Client::caReadRecord)) return false;
    if (recordAnswer == nullptr) return false;  // nobody asked
    if (static_cast<unsigned char>(AnswerBuffer[0]) != static_cast<unsigned char>(code))
        return RejectAnswer("record of another file");
    // Exactly the code and one record: anything else would copy stale bytes.
    if (answerLength != 1 + len) return RejectAnswer("record of the wrong length");
    std::memcpy(record, AnswerBuffer + 1, len);
    return true;
}

bool Client::Read(Filecodes::Codes code, void* record, unsigned len) {
    return RecordRead(ReadRecord, code, record, len);
}

bool Client::ReadFirst(Filecodes::Codes code, void* record, unsigned len) {
    return RecordRead(ReadFirstRecord, code, record, len);
}

bool Client::ReadNext(Filecodes::Codes code, void* record, unsigned len) {
    return RecordRead(ReadNextRecord, code, record, len);
}

bool Client::RecordWrite(Commands command, Filecodes::Codes code, const void* bytes, unsigned len,
                         const unsigned* count) {
    // The code, the count (16 bits, when there is one), the caller's bytes and
    // the spare byte.
    std::vector<char> request;
    request.reserve(len + 4);
    request.push_back(static_cast<char>(code));
    if (count != nullptr) {
        unsigned char field[2];
        LittleEndian::Encode(field, *count, 2);
        request.insert(request.end(), field, field + 2);
    }
    const auto* b = static_cast<const char*>(bytes);
    request.insert(request.end(), b, b + len);
    request.push_back(0);
    return SendCommandReadAnswer(request.data(), static_cast<unsigned>(request.size()), command, &Client::caIOCommand);
}

bool Client::Update(Filecodes::Codes code, const void* record, unsigned len) {
    return RecordWrite(UpdateRecord, code, record, len, nullptr);
}

bool Client::MultipleUpdate(Filecodes::Codes code, const void* records, unsigned len, unsigned count) {
    return RecordWrite(MultipleUpdateRecords, code, records, len, &count);
}

bool Client::Delete(Filecodes::Codes code, const void* key, unsigned len) {
    return RecordWrite(DeleteRecord, code, key, len, nullptr);
}

bool Client::InvalidateDataFile(Filecodes::Codes code) {
    const char request = static_cast<char>(code);
    return SendCommandReadAnswer(&request, 1, InvalidateFile, &Client::caIOCommand);
}

bool Client::ClearDataFile(Filecodes::Codes code) {
    const char request = static_cast<char>(code);
    return SendCommandReadAnswer(&request, 1, ClearFile, &Client::caIOCommand);
}

bool Client::EndOfTransmission() { return SendCommandReadAnswer(nullptr, 0, EndTransmission, &Client::caIOCommand); }

bool Client::Boot() { return SendCommandReadAnswer(nullptr, 0, BootRegister, &Client::caIOCommand); }

bool Client::GetVersion(unsigned& major, unsigned& minor) {
    if (!SendCommandReadAnswer(nullptr, 0, VersionRequest, &Client::caGetVersion) || versionAnswer == nullptr)
        return false;
    major = static_cast<unsigned char>(AnswerBuffer[0]);
    // A one-byte answer carries the major number only.
    minor = answerLength >= 2 ? static_cast<unsigned char>(AnswerBuffer[1]) : 0;
    return true;
}

bool Client::GetNextZ(unsigned long& z) {
    if (!SendCommandReadAnswer(nullptr, 0, NextZRequest, &Client::caGetNextZ) || nextZAnswer == nullptr) return false;
    z = static_cast<unsigned long>(LittleEndian::Decode(reinterpret_cast<const unsigned char*>(AnswerBuffer), 4));
    return true;
}

bool Client::ZReport(unsigned long z, ZAnswer& answer) {
    unsigned char request[4];
    LittleEndian::Encode(request, static_cast<std::uint32_t>(z), 4);
    if (!SendCommandReadAnswer(request, sizeof request, ZReportRequest, &Client::caZReport) || zAnswer == nullptr)
        return false;
    std::memcpy(&answer, AnswerBuffer, sizeof answer);
    return true;
}

bool Client::RemoteChangeDateTime(const char* date, const char* time) {
    // A register's clock is never set from a cut text.
    if (date == nullptr || time == nullptr || strnlen(date, MAX_DATE_TIME_TEXT + 1) > MAX_DATE_TIME_TEXT ||
        strnlen(time, MAX_DATE_TIME_TEXT + 1) > MAX_DATE_TIME_TEXT)
        return Refuse(ErrorHandling::ERR_INVALID_PARAMETER, "Date and time: texts of at most 6 characters");
    char record[DATE_TIME_SIZE] = {};
    std::memcpy(record, date, std::strlen(date) + 1);
    std::memcpy(record + 7, time, std::strlen(time) + 1);
    return SendCommandReadAnswer(record, sizeof record, ChangeDateTime, &Client::caIOCommand);
}

bool Client::InitEPROM(const char* text1, const char* text2, const char* text3, const char* text4, const char* text5,
                       const char* text6, const char* text7, unsigned number) {
    unsigned char record[INIT_DATA_SIZE];
    const char* texts[7] = {text1, text2, text3, text4, text5, text6, text7};
    for (unsigned i = 0; i < 7; ++i) PutText(record, InitDataFields[i], texts[i]);
    record[INIT_DATA_NUMBER] = static_cast<unsigned char>(number & 0xFF);
    return SendCommandReadAnswer(record, sizeof record, InitData, &Client::caIOCommand);
}

bool Client::ChangeEPROMData(const char* text6, const char* text7, unsigned number) {
    unsigned char record[INIT_DATA_CHANGE_SIZE];
    PutText(record, ChangeDataFields[0], text6);
    PutText(record, ChangeDataFields[1], text7);
    record[CHANGE_DATA_NUMBER] = static_cast<unsigned char>(number & 0xFF);
    return SendCommandReadAnswer(record, sizeof record, ChangeInitData, &Client::caIOCommand);
}

bool Client::GetEPROMData(char* text1, char* text2, char* text3, char* text4, char* text5, char* text6, char* text7,
                          unsigned& number) {
    if (!SendCommandReadAnswer(nullptr, 0, InitDataRequest, &Client::caGetInitData) || initDataAnswer == nullptr)
        return false;
    if (answerLength != INIT_DATA_SIZE) return RejectAnswer("initial data of the wrong length");
    const auto* record = reinterpret_cast<const unsigned char*>(AnswerBuffer);
    char* texts[7] = {text1, text2, text3, text4, text5, text6, text7};
    for (unsigned i = 0; i < 7; ++i) GetText(record, InitDataFields[i], texts[i]);
    number = record[INIT_DATA_NUMBER];
    return true;
}

}  // namespace Comm
