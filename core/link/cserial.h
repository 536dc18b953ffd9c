// cserial: the serial-port Driver of the register link, over the platform's
// SerialPort. Keeps the link's own codes for rate, stop bits, parity, data
// bits and flow control with their lookup tables, checks and error texts;
// the platform layer only sees the resulting line settings.
//
// A port number n names the device given by the key "Device" of the section
// "Serial<n>" of "drivers.a" in the current directory, and the system's own
// device for it without that section or key (platform::SerialPort::
// DefaultDevice: "\\.\COM<n>" on Windows, "/dev/ttyS<n-1>" on POSIX); a
// "Device" key left empty, or a "drivers.a" that is there but cannot be
// read, names no device, so the port cannot be opened. Its name in messages
// is "COM<n>".
//
// Made by Driver::GetDriverByName, which opens it and applies the host
// settings (ReadSettings); owned by whoever holds that driver.
// Lifecycle: created closed; Open once; SetSerialParams possibly several
// times; the destructor closes. A failed read or write of the line state
// inside SetSerialParams closes the port early; every later read and write
// then fails.
// Thread-safety: none; one user at a time.
#pragma once

#include "core/link/driver.h"
#include "platform/serial_port.h"

#include <optional>
#include <string>

class Config;

class cserial : public Driver {
public:
    enum BaudRates : int {
        BR_110 = 3,
        BR_300 = 7,
        BR_600 = 8,
        BR_1200 = 9,
        BR_2400 = 11,
        BR_4800 = 13,
        BR_9600 = 15,
        BR_14400 = 16,
        BR_19200 = 17,
        BR_38400 = 18,
        BR_57600 = 19,
        BR_115200 = 20,
        BR_230400 = 21,
        BR_NONE = 22,  // end row of the table, result of a failed lookup; never valid
    };

    // StopBits codes: 1 one, 2 one and a half, 3 two. Parity codes: 0 none,
    // 1 even, 2 odd, 3 mark, 4 space. WordLength: 5 to 8. FlowControl: bits
    // 1, 2 and 4 (see SetSerialParams); 0, 3 and 7 are the codes in use.
    struct SerialParams {
        int BaudRate;
        int StopBits;
        int Parity;
        int WordLength;
        int FlowControl;
    };

    struct BaudRateRow {
        int code;
        unsigned rate;
        double value;  // the same rate; 0.0 in the end row
    };
    struct StopBitsRow {
        int code;  // -1 in the end row
        platform::SerialSettings::StopBits value;
    };
    struct ParityRow {
        int code;  // -1 in the end row
        platform::SerialSettings::Parity value;
    };
    struct WordLengthRow {
        int code;  // -1 in the end row
        unsigned value;
    };
    static const BaudRateRow BaudRateTable[14];
    static const StopBitsRow StopBitsTable[4];
    static const ParityRow ParityModesTable[6];
    static const WordLengthRow WordLengthsTable[5];

    cserial();
    ~cserial() override;

    // Opens port `port` exclusively and applies the defaults 9600 baud, one
    // stop bit, no parity, 8 data bits, flow control 3. False with ERR_OPEN
    // when it cannot: "Can't open COM<n> (<device>)" when the device does not
    // open, "Can't open COM<n> (empty Device in drivers.a)", "Can't open
    // COM<n> (drivers.a cannot be read)", and, with the
    // port closed again, "Can't open COM<n> (<device>): not a serial line"
    // when the device has no line state to read (a plain file, a directory,
    // /dev/null) or "...: line settings refused, ErrNo <e>" when it refuses
    // the defaults.
    bool Open(unsigned port);
    void Close();
    bool SetSerialParams(SerialParams& p);
    // Always ERR_DEVICE "GetSerialParams not implemented", false.
    bool GetSerialParams(SerialParams* p);
    // Read time-out of the following reads; nothing happens when unchanged.
    void SetTimeout(unsigned ms);

    bool WriteByte(unsigned char b) override;
    // In RS-485 mode pauses first while the line turns around
    // (LINK_TIMING.turnAroundMs, 1 ms).
    bool WriteString(const char* text, unsigned len) override;
    // Writes until all `len` bytes are out; returns the count written (`len`
    // on success; on failure the bytes before it, ERR_WRITE recorded).
    unsigned WriteBuffer(const unsigned char* data, unsigned len) override;
    bool ReadByte(unsigned char& b, unsigned timeoutMs) override;
    // One read: the bytes already waiting, or the first ones to arrive within
    // `timeoutMs`. 0 with ERR_TIMEOUT when nothing came or the read failed.
    unsigned ReadBuffer(unsigned char* buf, unsigned len, unsigned timeoutMs) override;
    unsigned Peek() override;

    void Set485Mode(bool on) { mode485 = on; }
    bool Get485Mode() const { return mode485; }

    // Rate <-> code through BaudRateTable; a miss gives BR_NONE or 0.0, false.
    static bool GetBaudRate(double rate, BaudRates& code);
    static bool GetBaudRate(BaudRates code, double& rate);

    // The port settings of the host-settings section `section`, each key
    // turned into its code as the factory uses them: "BaudRate" (one of the
    // 13 rates, else 9600), "StopBits" (2 two, 15 one and a half, else one),
    // "Parity" and "FlowControl" (by their first character), "WordLength"
    // (5 to 7, else 8) and "485".
    static void ReadSettings(const Config& settings, const std::string& section, SerialParams& params, bool& mode485);

    // The device a port number names (see above): empty for port 0 without
    // a "Device" key; nothing when "drivers.a" cannot be read or gives the
    // key no value, with `refusal` (when given) saying which.
    static std::optional<std::string> DevicePath(unsigned port, std::string* refusal = nullptr);

protected:
    // The pause WriteString makes in RS-485 mode (platform::Sleep). Virtual
    // so that a test can see where it is taken, not only how long it lasts.
    virtual void TurnAround(unsigned ms);

private:
    bool mode485;
    platform::SerialPort handle;
    unsigned readTimeout;
};
