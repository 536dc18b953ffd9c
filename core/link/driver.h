// Driver: the abstract byte-stream device under the register link. The frame
// reader and Comm::Client reach the registers only through it; cserial (the
// serial port) is the one device, and Driver::GetDriverByName is the factory
// that makes it from the host settings.
//
// The base versions of WriteString, WriteBuffer and ReadBuffer are built on
// the byte operations, so a device need only provide WriteByte, ReadByte and
// Peek. Time-outs are in milliseconds; Comm::WAIT_FOREVER (link_timing.h)
// waits without a limit.
//
// Ownership: whoever obtains a driver from the factory owns it and deletes it
// through the virtual destructor (in this system a Comm::Client).
// Thread-safety: none; one user at a time.
#pragma once

class Driver {
public:
    // Size of the name field: at most 29 characters are kept.
    static constexpr unsigned NAME_SIZE = 30;

    explicit Driver(const char* deviceName);
    virtual ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    virtual bool WriteByte(unsigned char b) = 0;
    // Writes `len` bytes of `text` (its NUL-terminated length when `len` is
    // 0) through WriteBuffer; true only when every byte went out.
    virtual bool WriteString(const char* text, unsigned len);
    // Writes the bytes one by one through WriteByte, stopping at the first
    // failure; returns the count written (`len` when all went out).
    virtual unsigned WriteBuffer(const unsigned char* data, unsigned len);
    virtual bool ReadByte(unsigned char& b, unsigned timeoutMs) = 0;
    // Reads up to `len` bytes one by one through ReadByte, each waiting
    // without a limit (`timeoutMs` is not used here); stops at the first
    // failure and returns the count read.
    virtual unsigned ReadBuffer(unsigned char* buf, unsigned len, unsigned timeoutMs);
    // Number of received bytes waiting.
    virtual unsigned Peek() = 0;

    // A new driver for a name of the host settings ("Serial1" and the like,
    // see SerialPortNumber), opened and configured from the section of
    // Global::HostSettings named exactly `name`; the caller owns it. Null
    // when the name is not a serial driver's or the port cannot be opened,
    // which includes a device that is no serial line (the open failure is
    // then the last error).
    static Driver* GetDriverByName(const char* name);
    // The serial port a driver name selects: true when its first six
    // characters are "serial" in any case, with `port` the decimal number
    // that follows them, read as atoi reads it ("Serial" and "Serialx" give 0,
    // "Serial-1" gives 4294967295).
    static bool SerialPortNumber(const char* name, unsigned& port);

    // The device name given to the constructor, cut to 29 characters.
    char name[NAME_SIZE];
};
