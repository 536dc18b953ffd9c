// The serial port over a pseudo-terminal: exclusive open, raw line settings
// for every rate the link uses and the line flags of each parity, data bits
// and stop bits, reads with a time-out, whole writes (also past a stalled
// reader and signals), the waiting count and the closed state.
#include "platform/serial_port.h"
#include "support/terminal_read.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/pty.h"
#include "support/files.h"
#include "support/system_call.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace {

// The line state last given to a terminal by this program, and to which
// descriptor. A pseudo-terminal does not keep all of it (it always reads
// back 8 data bits and no parity enable), so what the serial layer asked for
// is seen here.
struct GivenLineState {
    int fd = -1;
    termios tio{};
};
GivenLineState lastGiven;

}  // namespace

// Every tcsetattr of this test program comes here: recorded, then done.
extern "C" int tcsetattr(int fd, int action, const termios* tio) noexcept {
    using Real = int (*)(int, int, const termios*);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "tcsetattr"));
    lastGiven = {fd, *tio};
    return real(fd, action, tio);
}

namespace {

using platform::SerialPort;
using platform::SerialSettings;

class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        pty = platform::Pty::Open(error);
        ASSERT_TRUE(pty) << error;
    }
    // Reads what the port sent, until `n` bytes came.
    std::string ReadFromPort(size_t n) { return testsupport::ReadFromLine(*pty, n); }

    std::unique_ptr<platform::Pty> pty;
};

TEST_F(SerialPortTest, OpenIsExclusiveInThisProcessAndInOthers) {
    SerialPort first;
    ASSERT_TRUE(first.Open(pty->SlavePath()));
    SerialPort second;
    EXPECT_FALSE(second.Open(pty->SlavePath()));
    EXPECT_FALSE(second.IsOpen());
    EXPECT_NE(second.LastError(), 0);

    const pid_t child = fork();
    if (child == 0) {
        SerialPort other;
        _exit(other.Open(pty->SlavePath()) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    first.Close();
    EXPECT_TRUE(second.Open(pty->SlavePath()));
}

TEST_F(SerialPortTest, MissingDeviceDoesNotOpen) {
    SerialPort port;
    EXPECT_FALSE(port.Open("/nonexistent/ttyZ9"));
    EXPECT_FALSE(port.IsOpen());
}

TEST_F(SerialPortTest, EveryLinkRateAndSettingIsAccepted) {
    SerialPort port;
    ASSERT_TRUE(port.Open(pty->SlavePath()));
    for (unsigned rate :
         {110u, 300u, 600u, 1200u, 2400u, 4800u, 9600u, 14400u, 19200u, 38400u, 57600u, 115200u, 230400u}) {
        SerialSettings s;
        s.baudRate = rate;
        ASSERT_TRUE(port.LoadState());
        EXPECT_TRUE(port.Apply(s)) << rate << " errno " << port.LastError();
    }
    // The settings termios cannot express exactly are still accepted.
    SerialSettings odd;
    odd.dataBits = 5;
    odd.parity = SerialSettings::Parity::Mark;
    odd.stopBits = SerialSettings::StopBits::OneAndHalf;
    odd.ctsOutput = odd.dsrOutput = odd.dtrHandshake = odd.rtsHandshake = odd.dsrSensitivity = true;
    odd.xonXoffInput = odd.xonXoffOutput = true;
    ASSERT_TRUE(port.LoadState());
    EXPECT_TRUE(port.Apply(odd));
    odd.baudRate = 0;  // no rate
    EXPECT_FALSE(port.Apply(odd));
}

// Each parity, data bits and stop bits setting, one after another on the
// same port (so a flag left over from the setting before shows), as the flags
// the layer gives the terminal and, for the flags a pseudo-terminal keeps, as
// the terminal reads them back. A pseudo-terminal refuses a change it keeps
// nothing of (EINVAL), so the rate also changes from each case to the next.
TEST_F(SerialPortTest, ParityDataBitsAndStopBitsBecomeTheirLineFlags) {
    using Parity = SerialSettings::Parity;
    using Stop = SerialSettings::StopBits;
#ifdef CMSPAR
    const tcflag_t stick = CMSPAR;
#else
    const tcflag_t stick = 0;
#endif
    struct Case {
        const char* name;
        Parity parity;
        unsigned dataBits;
        Stop stopBits;
        tcflag_t flags;  // of CSIZE, PARENB, PARODD, CMSPAR and CSTOPB
    };
    const Case cases[] = {
        {"no parity", Parity::None, 8, Stop::One, CS8},
        {"odd parity", Parity::Odd, 8, Stop::One, CS8 | PARENB | PARODD},
        {"even parity", Parity::Even, 8, Stop::One, CS8 | PARENB},
#ifdef CMSPAR
        {"mark parity", Parity::Mark, 8, Stop::One, CS8 | PARENB | CMSPAR | PARODD},
        {"space parity", Parity::Space, 8, Stop::One, CS8 | PARENB | CMSPAR},
#endif
        {"7 data bits, even", Parity::Even, 7, Stop::One, CS7 | PARENB},
        {"6 data bits", Parity::None, 6, Stop::One, CS6},
        {"5 data bits, odd, one and a half stop bits", Parity::Odd, 5, Stop::OneAndHalf,
         CS5 | PARENB | PARODD | CSTOPB},
        {"two stop bits", Parity::None, 8, Stop::Two, CS8 | CSTOPB},
        {"one and a half stop bits", Parity::None, 8, Stop::OneAndHalf, CS8 | CSTOPB},
        {"back to one stop bit, no parity", Parity::None, 8, Stop::One, CS8},
    };
    const tcflag_t examined = CSIZE | PARENB | PARODD | stick | CSTOPB;
    const tcflag_t keptByThePty = PARODD | stick | CSTOPB;

    // An earlier user of the port left it dropping bytes with parity errors.
    {
        const int fd = ::open(pty->SlavePath().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        termios left{};
        ASSERT_EQ(tcgetattr(fd, &left), 0);
        left.c_iflag |= IGNPAR;
        ASSERT_EQ(tcsetattr(fd, TCSANOW, &left), 0);
        ::close(fd);
    }

    SerialPort port;
    ASSERT_TRUE(port.Open(pty->SlavePath()));
    unsigned rate = 9600;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SerialSettings settings;
        rate = rate == 9600 ? 19200 : 9600;
        settings.baudRate = rate;
        settings.parity = k.parity;
        settings.dataBits = k.dataBits;
        settings.stopBits = k.stopBits;
        ASSERT_TRUE(port.LoadState());
        lastGiven = {};
        ASSERT_TRUE(port.Apply(settings)) << port.LastError();
        ASSERT_GE(lastGiven.fd, 0);
        EXPECT_EQ(lastGiven.tio.c_cflag & examined, k.flags);
        // Bytes with a parity error are checked with parity on, and neither
        // dropped nor marked.
        EXPECT_EQ(lastGiven.tio.c_iflag & (IGNPAR | PARMRK), 0u);
        if (k.flags & PARENB) {
            EXPECT_NE(lastGiven.tio.c_iflag & INPCK, 0u);
        }
        termios now{};
        ASSERT_EQ(tcgetattr(lastGiven.fd, &now), 0);
        EXPECT_EQ(now.c_cflag & keptByThePty, k.flags & keptByThePty);
    }
}

TEST_F(SerialPortTest, RawLineCarriesEveryByteUnchanged) {
    SerialPort port;
    ASSERT_TRUE(port.Open(pty->SlavePath()));
    ASSERT_TRUE(port.LoadState());
    ASSERT_TRUE(port.Apply(SerialSettings{}));
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    EXPECT_EQ(port.Write(all.data(), static_cast<unsigned>(all.size())), all.size());
    EXPECT_EQ(ReadFromPort(all.size()), all);

    ASSERT_TRUE(pty->WriteAll(all.data(), all.size()));
    std::string back;
    char buffer[512];
    port.SetReadTimeout(1000);
    while (back.size() < all.size()) {
        const long n = port.Read(buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        back.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_EQ(back, all);
}

TEST_F(SerialPortTest, ReadTakesWhatIsWaitingOrTimesOut) {
    SerialPort port;
    ASSERT_TRUE(port.Open(pty->SlavePath()));
    ASSERT_TRUE(port.LoadState());
    ASSERT_TRUE(port.Apply(SerialSettings{}));
    port.SetReadTimeout(150);
    char buffer[1024];

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.Read(buffer, sizeof buffer), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(140));

    ASSERT_TRUE(pty->WriteAll("hello", 5));
    // The bytes reach the slave side a moment later; the waiting count shows them.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return port.Waiting() >= 5; }));
    EXPECT_EQ(port.Waiting(), 5u);
    EXPECT_EQ(port.Read(buffer, sizeof buffer), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_EQ(port.Waiting(), 0u);
}

std::atomic<int> interruptions{0};
void CountInterruption(int) { ++interruptions; }

// A write far larger than the line holds, while the reader stalls: first the
// terminal's output is stopped and a signal ends the blocked write before
// any byte went out (EINTR); then output resumes and, once bytes came
// through, a signal cuts the same write short; then the reader drains the
// line. Every byte must go out, in order, and the count must say so.
TEST_F(SerialPortTest, WriteGetsEveryByteOutPastAStalledReaderAndSignals) {
    SerialPort port;
    ASSERT_TRUE(port.Open(pty->SlavePath()));
    ASSERT_TRUE(port.LoadState());
    ASSERT_TRUE(port.Apply(SerialSettings{}));
    // Without SA_RESTART, a signal ends a blocked write early.
    struct sigaction handler {
    }, previous{};
    handler.sa_handler = CountInterruption;
    sigemptyset(&handler.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &handler, &previous), 0);
    interruptions = 0;
    // A second descriptor of the port's terminal, to stop and resume its output.
    const int control = ::open(pty->SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(control, 0);
    ASSERT_EQ(tcflow(control, TCOOFF), 0);

    std::string data(1 << 20, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
    std::atomic<pid_t> writerId{0};
    std::atomic<bool> finished{false};
    unsigned written = 0;
    std::thread writer([&] {
        writerId = gettid();
        written = port.Write(data.data(), static_cast<unsigned>(data.size()));
        finished = true;
    });
    // Signals the writer and waits until its handler has run.
    auto interrupt = [&](int count) {
        if (finished) return false;
        pthread_kill(writer.native_handle(), SIGUSR1);
        return testsupport::WaitUntil([&] { return interruptions == count; });
    };

    EXPECT_TRUE(
        testsupport::WaitUntil([&] { return writerId != 0 && testsupport::AsleepInSystemCall(writerId, SYS_write); }));
    EXPECT_TRUE(interrupt(1));
    ASSERT_EQ(tcflow(control, TCOON), 0);
    std::string received = testsupport::ReadFromLine(*pty, 1);
    EXPECT_FALSE(received.empty());
    EXPECT_TRUE(interrupt(2));
    received += testsupport::ReadFromLine(*pty, data.size() - received.size());
    writer.join();
    sigaction(SIGUSR1, &previous, nullptr);
    ::close(control);

    EXPECT_EQ(written, data.size());
    ASSERT_EQ(received.size(), data.size());
    EXPECT_TRUE(received == data) << "first difference at byte "
                                  << std::mismatch(data.begin(), data.end(), received.begin()).first - data.begin();
}

TEST_F(SerialPortTest, LostDeviceFailsReadsAtOnce) {
    SerialPort port;
    ASSERT_TRUE(port.Open(pty->SlavePath()));
    pty->Close();
    port.SetReadTimeout(SerialPort::WAIT_FOREVER);
    char buffer[16];
    EXPECT_EQ(port.Read(buffer, sizeof buffer), -1);
}

TEST_F(SerialPortTest, ClosedPortReachesNothing) {
    SerialPort port;
    ASSERT_TRUE(port.Open(pty->SlavePath()));
    port.Close();
    EXPECT_FALSE(port.IsOpen());
    char buffer[4];
    EXPECT_EQ(port.Read(buffer, sizeof buffer), -1);
    EXPECT_EQ(port.Write("x", 1), 0u);
    EXPECT_EQ(port.Waiting(), 0u);
    EXPECT_FALSE(port.LoadState());
    port.Close();  // again: nothing happens
}

TEST(SerialPortFile, FileWithoutLineStateOpensButHasNoSettings) {
    testsupport::TempDir dir;
    const std::string path = dir.file("plain");
    testsupport::WriteFile(path, "");
    SerialPort port;
    ASSERT_TRUE(port.Open(path));
    EXPECT_FALSE(port.LoadState());
    EXPECT_FALSE(port.Apply(SerialSettings{}));
}

}  // namespace
