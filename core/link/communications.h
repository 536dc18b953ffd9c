// The conversation layer of the register link and its commands.
//
// Comm::Client is one conversation between this host and a set of registers
// ("nodes" 1 to 32, a 32-bit node mask, bit n-1 for node n). Its constructor
// opens the serial driver named in the host settings and sends the
// link-start frame; each command goes out once in one frame addressed to the
// whole mask, then every node of the mask is polled in ascending order with
// status polls until it has received and processed that packet (with
// retransmission to a node that missed it and patient waiting on a busy
// one), and its answer is judged by an answer check into NodeStatus. How
// long and how often it waits is the table of link_timing.h.
//
// Ownership: a client owns its Driver and deletes it (closing the port) when
// destroyed. The packet counter and the command and answer buffers are
// process-wide and outlive every client; the receive buffer of the frame
// reader too (frame.h).
// Thread-safety: none, and nothing is locked. Clients may coexist (each
// holds its port exclusively, so no two of them share one), but they share
// the process-wide buffers and packet counter: one command at a time per
// process, on one thread. The status function is called synchronously from
// inside.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/base/error_handling.h"
#include "core/catalogue/filecodes.h"
#include "core/link/driver.h"
#include "core/link/frame.h"
#include "core/link/node_mask.h"

namespace Comm {

inline constexpr char COMMUNICATIONS_SECTION[] = "Communications";

// The most data one command may carry: what the command buffer holds in the
// worst case of escaping (every byte escaped).
inline constexpr unsigned MAX_COMMAND_DATA = BUFFER_SIZE;

// Command letters, one byte in the frame's command field.
enum Commands : unsigned char {
    ReadRecord = 'R',
    ReadFirstRecord = 'f',
    ReadNextRecord = 'n',
    UpdateRecord = 'U',
    MultipleUpdateRecords = 'M',
    DeleteRecord = 'D',
    InvalidateFile = 'F',
    ClearFile = 'c',
    EndTransmission = 'E',
    BootRegister = 'B',
    VersionRequest = 'V',
    NextZRequest = 'z',
    ZReportRequest = 'Z',
    ChangeDateTime = 'T',
    InitData = 'I',
    ChangeInitData = 'C',
    InitDataRequest = 'i',
    LinkStart = 'N',
    StatusPoll = 'S',
};

// Status function: printf-style; the link passes only fixed texts.
using StatusFunction = void (*)(const char* format, ...);

// The 72-byte answer record of a daily closing request, exactly the bytes of
// the answer. The registers define what the values mean; this system only
// carries them (ZelbrinComm_Zeta hands out value1 to value13).
struct ZAnswer {
    std::int32_t header;
    std::uint8_t value1;
    std::uint8_t value2;
    std::uint16_t value3;
    std::int32_t value4;
    std::int32_t value5;
    double value6;
    double value7;
    double value8;
    std::int32_t value9;
    std::int32_t value10;
    double value11;
    double value12;
    double value13;
};
static_assert(sizeof(ZAnswer) == 72);

// Sizes of the command records.
inline constexpr unsigned DATE_TIME_SIZE = 14;  // date text at 0, time text at 7
inline constexpr unsigned MAX_DATE_TIME_TEXT = 6;
inline constexpr unsigned INIT_DATA_SIZE = 120;  // initial data record
inline constexpr unsigned INIT_DATA_CHANGE_SIZE = 39;

class Client {
public:
    using Check = ErrorHandling::ErrNo (Client::*)(unsigned);

    // Reads "Driver" and "Node" of the section "Communications" of
    // Global::HostSettings, creates the driver and sends the link-start frame
    // to `nodeMask`. Ends the process through ErrorHandling::Abort when no
    // driver can be created (the name is not a serial driver's, or the port
    // cannot be opened, also because another client holds it).
    Client(unsigned nodeMask, StatusFunction statusFunction);
    // The same over a driver the caller already has (not null); the client
    // takes it over. The node number is read as above.
    Client(Driver* driver, unsigned nodeMask, StatusFunction statusFunction);
    // A client as the first constructor makes it, or null when no driver can
    // be created: never ends the process, for callers that live inside a
    // host program (the comm library). Nothing is sent when it gives null.
    static std::unique_ptr<Client> Connect(unsigned nodeMask, StatusFunction statusFunction);
    // The driver name the host settings select ("Driver" of the section
    // "Communications", default "Serial1"), as the constructors read it.
    static std::string ConfiguredDriverName();
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Sends one command to the mask and polls every node of it; true only
    // when every node's check returned 0 (also for an empty mask). Advances
    // the packet counter. A command with more than MAX_COMMAND_DATA bytes is
    // not sent: every node of the mask gets ERR_INVALID_PARAMETER.
    bool SendCommandReadAnswer(const void* data, unsigned len, Commands command, Check check);
    // Polls the node of `nodeBit` for its answer to the current packet;
    // returns its data length (the data in AnswerBuffer), 0 when none came.
    // `data`, `len` and `command` are the command's, for a retransmission.
    unsigned GetAnswer(unsigned nodeBit, const void* data, unsigned len, Commands command);

    // Answer checks: the answer's data length (0 for none) to the node's
    // status; 0 accepts it.
    ErrorHandling::ErrNo caIOCommand(unsigned length);
    ErrorHandling::ErrNo caReadRecord(unsigned length);
    ErrorHandling::ErrNo caGetInitData(unsigned length);
    ErrorHandling::ErrNo caGetNextZ(unsigned length);
    ErrorHandling::ErrNo caZReport(unsigned length);
    ErrorHandling::ErrNo caGetVersion(unsigned length);
    ErrorHandling::ErrNo caBoot(unsigned length);

    // Record reads: `record` receives the `len` bytes of the record. False
    // unless the answer is exactly the code of the file and `len` record bytes
    // (a wrong code or length sets the node's status to ERR_INVALID_ANSWER).
    // Meant for a mask of one node: with several, the last one polled counts.
    bool Read(Filecodes::Codes code, void* record, unsigned len);
    bool ReadFirst(Filecodes::Codes code, void* record, unsigned len);
    bool ReadNext(Filecodes::Codes code, void* record, unsigned len);
    bool Update(Filecodes::Codes code, const void* record, unsigned len);
    bool MultipleUpdate(Filecodes::Codes code, const void* records, unsigned len, unsigned count);
    bool Delete(Filecodes::Codes code, const void* key, unsigned len);
    bool InvalidateDataFile(Filecodes::Codes code);
    bool ClearDataFile(Filecodes::Codes code);
    bool EndOfTransmission();
    bool Boot();
    bool GetVersion(unsigned& major, unsigned& minor);
    bool GetNextZ(unsigned long& z);
    bool ZReport(unsigned long z, ZAnswer& answer);
    // Texts of at most 6 characters each; a null or longer text is refused
    // (ERR_INVALID_PARAMETER, nothing sent).
    bool RemoteChangeDateTime(const char* date, const char* time);
    bool InitEPROM(const char* text1, const char* text2, const char* text3, const char* text4, const char* text5,
                   const char* text6, const char* text7, unsigned number);
    bool ChangeEPROMData(const char* text6, const char* text7, unsigned number);
    // Each buffer at least as large as its field (12, 46, 11, 7, 5, 7, 31).
    bool GetEPROMData(char* text1, char* text2, char* text3, char* text4, char* text5, char* text6, char* text7,
                      unsigned& number);

    // The mask the commands go to. Narrowing it leaves NodeStatus as it is;
    // the nodes taken out are simply no longer addressed or polled.
    unsigned GetNodeMask() const { return nodeMask; }
    void SetNodeMask(unsigned mask) { nodeMask = mask; }

    // One result per node, entry n-1 for node n; 0 after construction. A
    // command sets the entries of the nodes in the mask.
    ErrorHandling::ErrNo NodeStatus[MAX_NODES];

    // Process-wide: the packet counter (1 when the process starts, 8 bits,
    // never reset) and the command and answer buffers. The command buffer
    // holds the largest command frame in the worst case of escaping.
    static std::uint8_t Packet;
    static char CommandBuffer[MaxFrameSize(MAX_COMMAND_DATA)];
    static char AnswerBuffer[BUFFER_SIZE];

private:
    // The polling of one node by GetAnswer (communications.cpp).
    class AnswerPoll;

    // The driver ConfiguredDriverName names; ends the process through
    // ErrorHandling::Abort when none can be created.
    static Driver* ConfiguredDriverOrAbort();
    void Start();
    bool RecordRead(Commands command, Filecodes::Codes code, void* record, unsigned len);
    bool RecordWrite(Commands command, Filecodes::Codes code, const void* bytes, unsigned len, const unsigned* count);
    // Marks every node of the mask with `code`, records it and returns false.
    bool Refuse(ErrorHandling::ErrNo code, const char* text);
    // Marks the node polled last with ERR_INVALID_ANSWER and returns false.
    bool RejectAnswer(const char* what);
    void Report(const char* text) const;
    void SendFrame(char* buffer, const void* data, unsigned len, unsigned sequence, unsigned mask, Commands command);

    Driver* driver;
    const void* recordAnswer = nullptr;
    const void* versionAnswer = nullptr;
    const void* nextZAnswer = nullptr;
    const void* initDataAnswer = nullptr;
    const void* zAnswer = nullptr;
    std::uint32_t nodeMask;
    std::int32_t localNode;
    StatusFunction statusFunction;
    // Data length of the answer of the node polled last, and that node.
    unsigned answerLength = 0;
    unsigned lastNode = 0;
};

}  // namespace Comm
