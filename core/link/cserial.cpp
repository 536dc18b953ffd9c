/*
 * Implements the serial-port Driver for the link: it finds the device for a numbered port, opens
 * it through a platform serial handle, sets the line and the read time-out, and moves bytes.
 * ReadSettings turns host-setting texts and numbers into the codes of SerialParams, and
 * SetSerialParams maps those codes through the tables ending in -1 or 0.0 into platform settings.
 * Open first applies fixed defaults to check that the device is a serial line. The read time-out
 * is cached in readTimeout, so a read reprograms the port only when its time-out differs from the
 * last one. With mode485 set, each string write is preceded by the link's turn-around pause.
 */
#include "core/link/cserial.h"

#include <cctype>
#include <cerrno>
#include <optional>

#include "core/base/error_handling.h"
#include "core/base/rwconfig.h"
#include "core/catalogue/filecodes.h"
#include "core/link/link_timing.h"
#include "platform/crt_io.h"
#include "platform/sleep.h"

using Stop = platform::SerialSettings::StopBits;
using ParityMode = platform::SerialSettings::Parity;

// Each row pairs a code with its rate as an integer and as a double; the BR_NONE row with value
// 0.0 ends the table, and every search stops there, so BR_NONE is never matched.
const cserial::BaudRateRow cserial::BaudRateTable[14] = {
    {BR_110, 110, 110.0},          {BR_300, 300, 300.0},       {BR_600, 600, 600.0},
    {BR_1200, 1200, 1200.0},       {BR_2400, 2400, 2400.0},    {BR_4800, 4800, 4800.0},
    {BR_9600, 9600, 9600.0},       {BR_14400, 14400, 14400.0}, {BR_19200, 19200, 19200.0},
    {BR_38400, 38400, 38400.0},    {BR_57600, 57600, 57600.0}, {BR_115200, 115200, 115200.0},
    {BR_230400, 230400, 230400.0}, {BR_NONE, 0, 0.0},
};

// Codes 1, 2 and 3 select one, one and a half and two stop bits; the row with code -1 only ends
// the table.
const cserial::StopBitsRow cserial::StopBitsTable[4] = {
    {1, Stop::One}, {2, Stop::OneAndHalf}, {3, Stop::Two}, {-1, Stop::One}};

const cserial::ParityRow cserial::ParityModesTable[6] = {{0, ParityMode::None},  {1, ParityMode::Even},
                                                         {2, ParityMode::Odd},   {3, ParityMode::Mark},
                                                         {4, ParityMode::Space}, {-1, ParityMode::None}};

// Word lengths 5 to 8 map to themselves, and no other code is accepted.
const cserial::WordLengthRow cserial::WordLengthsTable[5] = {{5, 5}, {6, 6}, {7, 7}, {8, 8}, {-1, 0}};

namespace {

// The row of `code` in a table ending with the code -1, or null.
template <typename Row, unsigned N>
const Row* Lookup(const Row (&table)[N], int code) {
    for (const Row& row : table) {
        // The end row is never returned, so asking for code -1 gives null.
        if (row.code == -1) break;
        if (row.code == code) return &row;
    }
    return nullptr;
}

// The read time-out of a port just opened (the port is given it too): a
// first read asking for 0 ms programs nothing.
const unsigned TIMEOUT_UNSET = 0;

}  // namespace

cserial::cserial() : Driver("Serial"), mode485(false), readTimeout(TIMEOUT_UNSET) {}

cserial::~cserial() { Close(); }

namespace {

// Whether "drivers.a" is there but cannot be read (a directory of that name,
// a file the user may not read): what it says of the ports is then unknown.
bool DriversFileUnreadable() {
    const int fd = crt::open(Filenames::Drivers, crt::RDONLY);
    // A missing file counts as readable because it names no device; any other open failure makes
    // the file's content unknown.
    if (fd < 0) return errno != ENOENT;
    char first;
    // Opening a directory can succeed, so only a read shows that the file cannot be read.
    const bool unreadable = crt::read(fd, &first, 1) < 0;
    crt::close(fd);
    return unreadable;
}

}  // namespace

std::optional<std::string> cserial::DevicePath(unsigned port, std::string* refusal) {
    const std::string section = "Serial" + std::to_string(port);
    // The system's own port stands in only where "drivers.a" is known to
    // name no device for this port, never where it cannot be read or gives
    // the key no value (a script whose variable was empty).
    if (DriversFileUnreadable()) {
        if (refusal != nullptr) *refusal = std::string(Filenames::Drivers) + " cannot be read";
        return std::nullopt;
    }
    Config drivers;
    if (drivers.Open(Filenames::Drivers)) {
        // This is checked before GetString because an empty value would otherwise fall through to
        // the platform default.
        if (drivers.GivenWithoutValue(section, "Device")) {
            if (refusal != nullptr) *refusal = std::string("empty Device in ") + Filenames::Drivers;
            return std::nullopt;
        }
        std::string device = drivers.GetString(section, "Device", "");
        if (!device.empty()) return device;
    }
    // An absent "drivers.a", or one with no Device for this port, selects the platform's own
    // device.
    return platform::SerialPort::DefaultDevice(port);
}

bool cserial::Open(unsigned port) {
    using ErrorHandling::ERR_OPEN;
    std::string refusal;
    const std::optional<std::string> device = DevicePath(port, &refusal);
    if (!device) return ErrorHandling::Return(ERR_OPEN, "Can't open COM%u (%s)", port, refusal.c_str());
    // Only the platform default can be empty here, because a configured Device is returned only
    // when it is not empty.
    if (device->empty()) return ErrorHandling::Return(ERR_OPEN, "Can't open COM%u", port);
    if (!handle.Open(*device)) return ErrorHandling::Return(ERR_OPEN, "Can't open COM%u (%s)", port, device->c_str());
    // A device whose line state cannot be read or set is no serial line (a
    // plain file, /dev/null): frames written to it would reach no register,
    // and the run would only see every node time out. The defaults are valid
    // settings, so their failure is the device's.
    SerialParams defaults{BR_9600, 1, 0, 8, 3};
    if (!SetSerialParams(defaults)) {
        // SetSerialParams has closed the port.
        const bool noLineState = ErrorHandling::GetLastError()->code == ERR_OPEN;
        if (noLineState)
            return ErrorHandling::Return(ERR_OPEN, "Can't open COM%u (%s): not a serial line", port, device->c_str());
        return ErrorHandling::Return(ERR_OPEN, "Can't open COM%u (%s): line settings refused, ErrNo %d", port,
                                     device->c_str(), handle.LastError());
    }
    // The cache and the port are reset together, so the next read that asks for a nonzero time-out
    // programs it.
    readTimeout = TIMEOUT_UNSET;
    handle.SetReadTimeout(TIMEOUT_UNSET);
    return true;
}

void cserial::Close() { handle.Close(); }

bool cserial::SetSerialParams(SerialParams& p) {
    using ErrorHandling::ERR_INVALID_PARAMETER;
    if (!handle.LoadState()) {
        // The port is closed on this failure, and Open relies on that.
        Close();
        return ErrorHandling::Return(ErrorHandling::ERR_OPEN, "Can't GetCommState");
    }
    platform::SerialSettings settings;

    // The 13 rate rows only; the end row's code is no rate.
    const BaudRateRow* rate = nullptr;
    for (const BaudRateRow& row : BaudRateTable) {
        if (row.value == 0.0) break;
        // There is no break on a match, so the scan always runs to the end row.
        if (row.code == p.BaudRate) rate = &row;
    }
    // An invalid code returns without closing the port, unlike a failure of the handle.
    if (rate == nullptr) return ErrorHandling::Return(ERR_INVALID_PARAMETER, "Invalid BaudRate (%d)", p.BaudRate);
    settings.baudRate = rate->rate;

    const WordLengthRow* bits = Lookup(WordLengthsTable, p.WordLength);
    if (bits == nullptr) return ErrorHandling::Return(ERR_INVALID_PARAMETER, "Invalid WordLength (%d)", p.WordLength);
    settings.dataBits = bits->value;

    const ParityRow* parity = Lookup(ParityModesTable, p.Parity);
    if (parity == nullptr) return ErrorHandling::Return(ERR_INVALID_PARAMETER, "Invalid Parity (%d)", p.Parity);
    settings.parity = parity->value;

    const StopBitsRow* stop = Lookup(StopBitsTable, p.StopBits);
    if (stop == nullptr) return ErrorHandling::Return(ERR_INVALID_PARAMETER, "Invalid StopBits (%d)", p.StopBits);
    settings.stopBits = stop->value;

    // Traced per value: fc 7 turns on every handshake and XON/XOFF in both directions and clears
    // continueOnXoff; fc 3 does the same except CTS and DSR output, which need bit 4; fc 0 clears
    // everything and keeps continueOnXoff.
    const int fc = p.FlowControl;
    settings.ctsOutput = (fc & 4) != 0;
    settings.dsrOutput = (fc & 2) != 0 && (fc & 4) != 0;
    settings.dsrSensitivity = (fc & 7) != 0;
    settings.dtrHandshake = (fc & 1) != 0 || (fc & 4) != 0;
    settings.rtsHandshake = (fc & 1) != 0 || (fc & 2) != 0;
    settings.continueOnXoff = (fc & 2) == 0;
    settings.xonXoffOutput = (fc & 2) != 0;
    settings.xonXoffInput = (fc & 1) != 0;

    if (!handle.Apply(settings)) {
        // The error number is taken before Close, so it is Apply's own.
        const int error = handle.LastError();
        Close();
        return ErrorHandling::Return(ERR_INVALID_PARAMETER, "Error setting serial params, ErrNo %d", error);
    }
    return true;
}

bool cserial::GetSerialParams(SerialParams*) {
    return ErrorHandling::Return(ErrorHandling::ERR_DEVICE, "GetSerialParams not implemented");
}

void cserial::SetTimeout(unsigned ms) {
    // Every read passes its time-out, so this check keeps the port from being reprogrammed on
    // every byte.
    if (ms == readTimeout) return;
    handle.SetReadTimeout(ms);
    readTimeout = ms;
}

bool cserial::WriteByte(unsigned char b) {
    if (handle.Write(&b, 1) == 1) return true;
    return ErrorHandling::Return(ErrorHandling::ERR_WRITE, "Error writing. ErrNo %d", handle.LastError());
}

bool cserial::WriteString(const char* text, unsigned len) {
    // Each frame written through WriteString first sleeps for LINK_TIMING.turnAroundMs when
    // mode485 is set.
    if (mode485) TurnAround(Comm::LINK_TIMING.turnAroundMs);
    return Driver::WriteString(text, len);
}

void cserial::TurnAround(unsigned ms) { platform::Sleep(ms); }

unsigned cserial::WriteBuffer(const unsigned char* data, unsigned len) {
    const unsigned done = handle.Write(data, len);
    // A short write records ERR_WRITE but still returns the count written, so callers must compare
    // it with len.
    if (done != len) ErrorHandling::Return(ErrorHandling::ERR_WRITE, "Error writing. ErrNo %d", handle.LastError());
    return done;
}

bool cserial::ReadByte(unsigned char& b, unsigned timeoutMs) {
    SetTimeout(timeoutMs);
    if (handle.Read(&b, 1) == 1) return true;
    return ErrorHandling::Return(ErrorHandling::ERR_TIMEOUT, "Timeout reading from Serial Port");
}

unsigned cserial::ReadBuffer(unsigned char* buf, unsigned len, unsigned timeoutMs) {
    SetTimeout(timeoutMs);
    const long n = handle.Read(buf, len);
    // Zero bytes and a read error (negative count) are both reported as a time-out, with 0
    // returned.
    if (n > 0) return static_cast<unsigned>(n);
    ErrorHandling::Return(ErrorHandling::ERR_TIMEOUT, "Timeout reading from Serial Port");
    return 0;
}

unsigned cserial::Peek() { return handle.Waiting(); }

bool cserial::GetBaudRate(double rate, BaudRates& code) {
    for (const BaudRateRow& row : BaudRateTable) {
        if (row.value == 0.0) break;
        // Exact comparison works because every table value is a whole number: 19200.0 gives
        // BR_19200, while 19201.0 gives BR_NONE and false.
        if (row.value == rate) {
            code = static_cast<BaudRates>(row.code);
            return true;
        }
    }
    code = BR_NONE;
    return false;
}

bool cserial::GetBaudRate(BaudRates code, double& rate) {
    for (const BaudRateRow& row : BaudRateTable) {
        if (row.value == 0.0) break;
        if (row.code == code) {
            rate = row.value;
            return true;
        }
    }
    rate = 0.0;
    return false;
}

void cserial::ReadSettings(const Config& settings, const std::string& section, SerialParams& params, bool& mode485) {
    BaudRates rate;
    // The integer setting becomes a double; an unsupported rate such as 10000 falls back to
    // BR_9600.
    params.BaudRate = GetBaudRate(settings.GetInt(section, "BaudRate", 9600), rate) ? rate : BR_9600;

    // Setting 2 gives code 3 (two stop bits), 15 gives code 2 (one and a half), and any other
    // value gives one stop bit.
    switch (settings.GetInt(section, "StopBits", 1)) {
        case 2: params.StopBits = 3; break;
        case 15: params.StopBits = 2; break;
        default: params.StopBits = 1; break;
    }

    // Only the first character of the two text values matters; they are read
    // as at most 9 characters.
    char text[10];
    settings.GetString(section.c_str(), "Parity", "None", text, sizeof text);
    // Only the first letter counts, case-insensitively, so "even" and "E" both give 1; an empty
    // text or "None" gives 0.
    switch (std::toupper(static_cast<unsigned char>(text[0]))) {
        case 'E': params.Parity = 1; break;
        case 'O': params.Parity = 2; break;
        case 'M': params.Parity = 3; break;
        case 'S': params.Parity = 4; break;
        default: params.Parity = 0; break;
    }

    const int wordLength = settings.GetInt(section, "WordLength", 8);
    // Any value outside 5 to 7, including 8 itself, becomes 8.
    params.WordLength = wordLength >= 5 && wordLength <= 7 ? wordLength : 8;

    settings.GetString(section.c_str(), "FlowControl", "None", text, sizeof text);
    switch (std::toupper(static_cast<unsigned char>(text[0]))) {
        // A text starting with D or R selects flow-control code 7, one starting with X selects 3,
        // and any other selects 0; SetSerialParams shows what each code turns on.
        case 'D':
        case 'R': params.FlowControl = 7; break;
        case 'X': params.FlowControl = 3; break;
        default: params.FlowControl = 0; break;
    }

    // This writes the reference argument, which need not be the member of the same name.
    mode485 = settings.GetBoolean(section, "485", false);
}
