// Pseudo-terminals for the simulated register network: the master side the
// simulator serves, and a plain raw terminal port for tests that play the host
// without the host's own serial layer.
//
// Both sides are put in raw mode (cfmakeraw: no echo, no line editing, no
// translation of any byte), so every byte arrives as it was written.
//
// The master keeps a descriptor of its own slave side open for its whole
// life. Without it, the master would see a hang-up (poll POLLHUP, read EIO)
// every time the host closes the port, which a transfer tool does between
// files; with it, the line simply goes quiet until the host opens it again.
//
// Thread-safety: one reader thread and one writer thread may use an object at
// the same time; Close must not race with them.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace platform {

// A raw byte stream on a terminal descriptor.
class RawTerminal {
public:
    RawTerminal() = default;
    virtual ~RawTerminal();
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;

    // Waits up to timeoutMs for the first byte, then returns what is waiting
    // (at most `size` bytes). 0: time-out. -1: the terminal failed (hung up or
    // closed); errno-free description in LastError().
    long Read(void* buffer, std::size_t size, unsigned timeoutMs);
    // Writes every byte (retrying partial writes and interruptions).
    bool WriteAll(const void* data, std::size_t size);
    bool IsOpen() const { return fd_ >= 0; }
    const std::string& LastError() const { return error_; }
    virtual void Close();

protected:
    int fd_ = -1;
    std::string error_;
};

// The master side of a new pseudo-terminal pair.
class Pty : public RawTerminal {
public:
    // Opens a pair in raw mode; null with `error` set when none can be had.
    static std::unique_ptr<Pty> Open(std::string& error);
    ~Pty() override;

    // The path of the slave side, which the host opens as its serial port.
    const std::string& SlavePath() const { return slavePath_; }
    // Drops the bytes written on the master that the slave side has not read
    // yet (stale answers of a host that has gone away).
    void DiscardUnreadOutput();
    // Closes the master and the kept slave descriptor: from now on the host's
    // port reports a hang-up, as for an unplugged device.
    void Close() override;

private:
    Pty() = default;
    int slaveFd_ = -1;
    std::string slavePath_;
};

// A terminal device opened by path, raw, without becoming the controlling
// terminal: the host's end of the line in tests.
class TerminalPort : public RawTerminal {
public:
    static std::unique_ptr<TerminalPort> Open(const std::string& path, std::string& error);

private:
    TerminalPort() = default;
};

}  // namespace platform
