// The serial port over a pseudo-terminal: exclusive open, raw line settings
// for every rate the link uses, reads with a time-out, whole writes, the
// waiting count and the closed state.
#include "platform/serial_port.h"
#include "support/terminal_read.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/pty.h"
#include "support/files.h"
#include "support/temp_dir.h"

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
    // Reads what the port sent, waiting up to a second for `n` bytes.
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
    // The bytes reach the slave side shortly; the waiting count shows them.
    for (int i = 0; i < 100 && port.Waiting() < 5; ++i) usleep(1000);
    EXPECT_EQ(port.Waiting(), 5u);
    EXPECT_EQ(port.Read(buffer, sizeof buffer), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_EQ(port.Waiting(), 0u);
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
