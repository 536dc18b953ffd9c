// A serial line opened for the register link: exclusive open of a device,
// line settings (rate, data bits, parity, stop bits, flow control) in the
// neutral terms below, reads with a time-out, writes that block until every
// byte is out, the count of bytes waiting, close.
//
// One implementation per system: POSIX (termios on a terminal device) and
// Win32 (a communications device such as "\\.\COM1").
//
// The line is always raw: binary, no echo, no signal or editing characters,
// no output processing; on POSIX also modem lines ignored (CLOCAL), receiver
// on. Settings a device cannot express are brought as close as it allows
// (see Apply).
//
// Exclusive: on POSIX, Open takes a non-blocking exclusive lock on the
// device, so a second open of the same device, in this process or another,
// fails while the first one holds it (whoever the user is); on Windows the
// device is opened without sharing.
//
// Thread-safety: one object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

struct SerialSettings {
    enum class Parity { None, Even, Odd, Mark, Space };
    enum class StopBits { One, OneAndHalf, Two };

    unsigned baudRate = 9600;  // bits per second
    unsigned dataBits = 8;     // 5 to 8
    Parity parity = Parity::None;
    StopBits stopBits = StopBits::One;
    // Flow control, one flag per mechanism.
    bool ctsOutput = false;       // send only while CTS is on
    bool dsrOutput = false;       // send only while DSR is on
    bool dsrSensitivity = false;  // ignore input while DSR is off
    bool dtrHandshake = false;    // DTR follows the input queue
    bool rtsHandshake = false;    // RTS follows the input queue
    bool xonXoffOutput = false;   // stop sending on XOFF, resume on XON
    bool xonXoffInput = false;    // send XOFF/XON as the input queue fills and drains
    bool continueOnXoff = true;   // keep sending after XOFF was sent
};

class SerialPort {
public:
    // Largest time-out: wait without a limit.
    static constexpr unsigned WAIT_FOREVER = 0xFFFFFFFFu;

    // The device a port number names when nothing else is configured: the
    // communications device "\\.\COM<n>" on Windows, "/dev/ttyS<n-1>" on
    // POSIX (empty for port 0, which has no such device).
    static std::string DefaultDevice(unsigned port);

    SerialPort();
    ~SerialPort();  // closes
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens an existing device for reading and writing, exclusively. False
    // when it does not exist, cannot be opened or is held by someone else.
    bool Open(const std::string& path);
    bool IsOpen() const { return handle_ != NO_HANDLE; }
    // Releases the device; the object is closed afterwards (idempotent).
    void Close();

    // Reads the device's current line settings, which Apply then changes
    // (everything Apply does not set keeps the device's values). False when
    // the device has none (not a terminal) or is closed.
    bool LoadState();
    // Puts `settings` into the state read by LoadState (raw mode included) and
    // programs the device. False when the device refuses it or no state was
    // loaded. On Windows every setting is given to the device as it stands.
    // On POSIX some are not expressible and are left at the nearest setting:
    // one and a half stop bits (two are used: never a shorter stop than the
    // far end expects, and a UART sends exactly one and a half with 5 data
    // bits), mark and space parity where the system lacks stick parity (no
    // parity), DSR output control, DSR sensitivity and the DTR handshake (a
    // terminal has no such modes; RTS/CTS stands for the hardware handshake
    // as a whole).
    bool Apply(const SerialSettings& settings);

    // Time-out of the reads that follow; WAIT_FOREVER waits without a limit.
    void SetReadTimeout(unsigned ms) { readTimeout_ = ms; }
    unsigned ReadTimeout() const { return readTimeout_; }
    // Takes at once the bytes already waiting (up to `len`); when none is
    // waiting, waits up to the read time-out for the first ones. Returns the
    // count read, 0 when nothing arrived in time, -1 on failure (a closed or
    // lost device).
    long Read(void* buffer, unsigned len);
    // Writes all `len` bytes, retrying partial writes and interruptions.
    // Returns the count written: `len` on success, less on failure.
    unsigned Write(const void* data, unsigned len);
    // Number of received bytes waiting to be read (0 when closed).
    unsigned Waiting() const;

    // System error code of the last failure (errno; GetLastError on Windows).
    int LastError() const { return lastError_; }

private:
    // The open device: a descriptor on POSIX, a HANDLE on Windows. -1 is the
    // closed value of both (INVALID_HANDLE_VALUE is -1 as a pointer-sized
    // integer).
    static constexpr std::intptr_t NO_HANDLE = -1;
    std::intptr_t handle_ = NO_HANDLE;
    unsigned readTimeout_ = 0;
    int lastError_ = 0;
    struct State;
    std::unique_ptr<State> state_;  // system-specific state (line state read by LoadState)
};

}  // namespace platform
