// The serial line over the Win32 communications functions: CreateFileA
// without sharing, the port state (DCB) read with GetCommState and written
// with SetCommState, read time-outs through SetCommTimeouts, ReadFile and
// WriteFile without overlapped I/O, ClearCommError for the input queue.
#include "platform/serial_port.h"

#include <windows.h>

#include <algorithm>

namespace platform {

namespace {

HANDLE Handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// How the next ReadFile is to wait.
enum class ReadWait {
    Unset,     // the time-outs the device had when it was opened
    None,      // return at once with what is waiting
    FirstByte  // wait up to the read time-out (or without a limit) for the buffer to fill
};

// Programs the read time-outs for `wait` (and `ms` for FirstByte) unless the
// device has them already. Writes never time out: they wait until done.
bool SetWait(HANDLE h, ReadWait& current, unsigned& currentMs, ReadWait wait, unsigned ms, int& lastError) {
    if (current == wait && (wait != ReadWait::FirstByte || currentMs == ms)) return true;
    COMMTIMEOUTS t{};
    if (wait == ReadWait::None) {
        // The documented "return at once with what has been received".
        t.ReadIntervalTimeout = MAXDWORD;
    } else if (ms != SerialPort::WAIT_FOREVER) {
        t.ReadTotalTimeoutConstant = ms;  // all zero would mean no limit
    }
    if (!::SetCommTimeouts(h, &t)) {
        lastError = static_cast<int>(::GetLastError());
        current = ReadWait::Unset;
        return false;
    }
    current = wait;
    currentMs = ms;
    return true;
}

// The count of received bytes waiting in the device's input queue.
bool Queued(HANDLE h, unsigned& count, int& lastError) {
    DWORD errors = 0;
    COMSTAT status{};
    // Also clears the device's error state, which would otherwise stop reads.
    if (!::ClearCommError(h, &errors, &status)) {
        lastError = static_cast<int>(::GetLastError());
        return false;
    }
    count = status.cbInQue;
    return true;
}

}  // namespace

std::string SerialPort::DefaultDevice(unsigned port) { return "\\\\.\\COM" + std::to_string(port); }

struct SerialPort::State {
    bool loaded = false;  // dcb holds the device's state (LoadState)
    DCB dcb{};
    // The time-outs last given to the device, so that they are programmed
    // only when they change.
    ReadWait wait = ReadWait::Unset;
    unsigned waitMs = 0;
};

SerialPort::SerialPort() = default;
SerialPort::~SerialPort() { Close(); }

bool SerialPort::Open(const std::string& path) {
    Close();
    // No sharing: a second open of the device fails while this one holds it.
    const HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        lastError_ = static_cast<int>(::GetLastError());
        return false;
    }
    handle_ = reinterpret_cast<std::intptr_t>(h);
    state_ = std::make_unique<State>();
    readTimeout_ = 0;
    // From here on every time-out setting leaves the write time-outs at 0:
    // writes wait until done. A device without time-outs (not a
    // communications device: a plain file, NUL) fails later, at LoadState:
    // it has no port state to read.
    int ignored = 0;
    SetWait(h, state_->wait, state_->waitMs, ReadWait::None, 0, ignored);
    return true;
}

void SerialPort::Close() {
    if (IsOpen()) {
        ::CloseHandle(Handle(handle_));
        handle_ = NO_HANDLE;
    }
    state_.reset();
}

bool SerialPort::LoadState() {
    if (!IsOpen()) {
        lastError_ = ERROR_INVALID_HANDLE;
        return false;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(Handle(handle_), &dcb)) {
        lastError_ = static_cast<int>(::GetLastError());
        return false;
    }
    state_->dcb = dcb;
    state_->loaded = true;
    return true;
}

bool SerialPort::Apply(const SerialSettings& s) {
    if (!IsOpen() || !state_->loaded) {
        lastError_ = ERROR_INVALID_HANDLE;
        return false;
    }
    DCB dcb = state_->dcb;
    dcb.BaudRate = s.baudRate;
    dcb.fBinary = TRUE;
    dcb.fParity = TRUE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    dcb.ByteSize = static_cast<BYTE>(s.dataBits);
    switch (s.parity) {
        case SerialSettings::Parity::None: dcb.Parity = NOPARITY; break;
        case SerialSettings::Parity::Even: dcb.Parity = EVENPARITY; break;
        case SerialSettings::Parity::Odd: dcb.Parity = ODDPARITY; break;
        case SerialSettings::Parity::Mark: dcb.Parity = MARKPARITY; break;
        case SerialSettings::Parity::Space: dcb.Parity = SPACEPARITY; break;
    }
    switch (s.stopBits) {
        case SerialSettings::StopBits::One: dcb.StopBits = ONESTOPBIT; break;
        case SerialSettings::StopBits::OneAndHalf: dcb.StopBits = ONE5STOPBITS; break;
        case SerialSettings::StopBits::Two: dcb.StopBits = TWOSTOPBITS; break;
    }
    dcb.fOutxCtsFlow = s.ctsOutput;
    dcb.fOutxDsrFlow = s.dsrOutput;
    dcb.fDsrSensitivity = s.dsrSensitivity;
    dcb.fDtrControl = s.dtrHandshake ? DTR_CONTROL_HANDSHAKE : DTR_CONTROL_DISABLE;
    dcb.fRtsControl = s.rtsHandshake ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_DISABLE;
    dcb.fTXContinueOnXoff = s.continueOnXoff;
    dcb.fOutX = s.xonXoffOutput;
    dcb.fInX = s.xonXoffInput;
    if (!::SetCommState(Handle(handle_), &dcb)) {
        lastError_ = static_cast<int>(::GetLastError());
        return false;
    }
    state_->dcb = dcb;
    return true;
}

// A read never asks the device for more bytes than it has waiting, and waits
// only for a single byte. Windows' own "return what has arrived, or wait for
// the first byte up to the total time-out" setting (interval time-out and
// multiplier both MAXDWORD) would do this in one call, but Wine waits with it
// for the whole time-out even when bytes are waiting, unless the buffer
// fills; a read sized to the queue, or of one byte, fills its buffer on both.
long SerialPort::Read(void* buffer, unsigned len) {
    if (!IsOpen()) {
        lastError_ = ERROR_INVALID_HANDLE;
        return -1;
    }
    if (len == 0) return 0;
    const HANDLE h = Handle(handle_);
    auto* out = static_cast<unsigned char*>(buffer);

    // Takes up to `want` bytes that are known to be waiting.
    auto takeWaiting = [&](unsigned char* to, unsigned want, DWORD& got) {
        got = 0;
        if (!SetWait(h, state_->wait, state_->waitMs, ReadWait::None, 0, lastError_)) return false;
        if (!::ReadFile(h, to, want, &got, nullptr)) {
            lastError_ = static_cast<int>(::GetLastError());
            return false;
        }
        return true;
    };

    unsigned waiting = 0;
    if (!Queued(h, waiting, lastError_)) return -1;
    DWORD got = 0;
    if (waiting > 0) {
        if (!takeWaiting(out, std::min(waiting, len), got)) return -1;
        return static_cast<long>(got);
    }
    if (readTimeout_ == 0) return 0;

    // Nothing waiting: wait for the first byte, then take what came with it.
    if (!SetWait(h, state_->wait, state_->waitMs, ReadWait::FirstByte, readTimeout_, lastError_)) return -1;
    if (!::ReadFile(h, out, 1, &got, nullptr)) {
        lastError_ = static_cast<int>(::GetLastError());
        return -1;
    }
    if (got == 0) return 0;  // the time-out passed
    if (len > 1 && Queued(h, waiting, lastError_) && waiting > 0) {
        DWORD more = 0;
        if (takeWaiting(out + 1, std::min(waiting, len - 1), more)) got += more;
    }
    return static_cast<long>(got);
}

unsigned SerialPort::Write(const void* data, unsigned len) {
    if (!IsOpen()) {
        lastError_ = ERROR_INVALID_HANDLE;
        return 0;
    }
    // Writes carry no time-out (see Open); a device may still take part of
    // the bytes in one call.
    const auto* p = static_cast<const unsigned char*>(data);
    unsigned done = 0;
    while (done < len) {
        DWORD n = 0;
        if (!::WriteFile(Handle(handle_), p + done, len - done, &n, nullptr)) {
            lastError_ = static_cast<int>(::GetLastError());
            break;
        }
        if (n == 0) {
            lastError_ = ERROR_WRITE_FAULT;
            break;
        }
        done += n;
    }
    return done;
}

unsigned SerialPort::Waiting() const {
    unsigned count = 0;
    int ignored = 0;
    if (!IsOpen() || !Queued(Handle(handle_), count, ignored)) return 0;
    return count;
}

}  // namespace platform
