// Driver's base operations, the port number a driver name selects,
// cserial's settings, checks and error texts, and the driver factory, over
// pseudo-terminals and the devices and files named in "drivers.a".
#include "core/link/cserial.h"
#include "support/terminal_read.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "core/base/error_handling.h"
#include "core/base/globals.h"
#include "core/base/rwconfig.h"
#include "core/link/link_timing.h"
#include "platform/crt_io.h"
#include "platform/pty.h"
#include "support/fresh_catalogue.h"
#include "support/unreadable_file.h"
#include "support/wait.h"

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

// A driver over a string: reads serve its bytes, writes fail from a given
// count on. Only the byte operations are its own; the rest is the base.
class ByteDriver : public Driver {
public:
    explicit ByteDriver(const char* name = "Bytes") : Driver(name) {}
    // Bytes ReadByte hands out from the front, one per call. Each byte read is erased, so Peek
    // always reports what is still unread.
    std::string input;
    // Every byte WriteByte accepted, in order. A refused byte is never appended.
    std::string written;
    // WriteByte refuses once `written` holds this many bytes. The default, npos, is never reached,
    // so writes never fail.
    size_t failAt = std::string::npos;
    bool WriteByte(unsigned char b) override {
        // With failAt = 2, the first two calls append their bytes. The third sees size 2 >= 2 and
        // fails, as does every later call.
        if (written.size() >= failAt) return false;
        written.push_back(static_cast<char>(b));
        return true;
    }
    bool ReadByte(unsigned char& b, unsigned timeoutMs) override {
        // The time-out is kept so a test can see which limit the base ReadBuffer passed down.
        lastTimeout = timeoutMs;
        // An empty input stands for a read that found nothing. It returns false and leaves `b` as
        // it was.
        if (input.empty()) return false;
        b = static_cast<unsigned char>(input[0]);
        input.erase(0, 1);
        return true;
    }
    unsigned Peek() override { return static_cast<unsigned>(input.size()); }
    unsigned lastTimeout = 0;
};

// ByteDriver gets only the name from this constructor; the base Driver keeps a copy of it, cut to
// 29 characters as the first test below expects.
TEST(DriverBase, KeepsTheFirst29CharactersOfTheName) {
    const std::string forty(40, 'n');
    ByteDriver d(forty.c_str());
    // The 40-character name must come back as its first 29 characters.
    EXPECT_EQ(std::string(d.name), forty.substr(0, 29));
}

TEST(DriverBase, WriteBufferStopsAtTheFirstFailure) {
    ByteDriver d;
    d.failAt = 2;
    const unsigned char data[5] = {1, 2, 3, 4, 5};
    // Five bytes offered with failAt = 2: the count returned is the two bytes written before the
    // first refusal.
    EXPECT_EQ(d.WriteBuffer(data, 5), 2u);
    EXPECT_EQ(d.written, std::string("\x01\x02", 2));
}

TEST(DriverBase, WriteStringSucceedsOnlyWhenEveryByteWentOut) {
    ByteDriver whole;
    // A length of 0 is expected to send the whole NUL-terminated text, here all five letters.
    EXPECT_TRUE(whole.WriteString("frame", 0));
    EXPECT_EQ(whole.written, "frame");

    ByteDriver cut;
    cut.failAt = 3;
    // With failAt = 3 only "fra" goes out. WriteString then reports failure instead of a partial
    // count.
    EXPECT_FALSE(cut.WriteString("frame", 5));
    EXPECT_EQ(cut.written, "fra");
    // A null text gives false, even with a length of 0.
    EXPECT_FALSE(whole.WriteString(nullptr, 0));
}

TEST(DriverBase, ReadBufferReadsByteByByteWithoutATimeLimit) {
    ByteDriver d;
    d.input = "0123456789abc";
    unsigned char buffer[10];
    // Thirteen bytes wait and the buffer holds ten: the first call fills all ten from the front of
    // the input.
    EXPECT_EQ(d.ReadBuffer(buffer, 10, 5), 10u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 10), "0123456789");
    // The 5 ms passed to ReadBuffer is not handed on. Each ReadByte gets WAIT_FOREVER, so only
    // running out of input ends the read.
    EXPECT_EQ(d.lastTimeout, Comm::WAIT_FOREVER);
    // Only three bytes are left. The read stops at the first failed ReadByte and returns that
    // count.
    EXPECT_EQ(d.ReadBuffer(buffer, 10, 5), 3u);
}

TEST(DriverName, SerialNamesGiveTheNumberAfterThemAsAtoiReadsIt) {
    struct Case {
        const char* name;
        bool serial;
        unsigned port;
    };
    // The prefix "serial" is matched in any case, and the rest is read as atoi reads it: leading
    // blanks, then an optional sign, then digits up to the first other character. For example,
    // "Serial1x" gives 1, "Serial 3" gives 3, and "serialserial2" gives 0. "Serial-1" is the int
    // -1 stored in an unsigned, 4294967295. Names that lack the full prefix, like "Seria", are not
    // serial at all.
    const Case cases[] = {
        {"Serial1", true, 1},
        {"SERIAL12", true, 12},
        {"serial007", true, 7},
        {"Serial", true, 0},
        {"Serialx", true, 0},
        {"serialserial2", true, 0},
        {"Serial1x", true, 1},
        {"Serial1 2", true, 1},
        {"Serial0x10", true, 0},
        {"Serial 3", true, 3},
        {"Serial\t\n\v\f\r4", true, 4},
        {"Serial\xA0"
         "5",
         true, 0},  // a code page 850 letter is no blank
        {"Serial+5", true, 5},
        {"Serial-1", true, 4294967295u},
        {"Serial-0", true, 0},
        {"Serial--1", true, 0},
        {"Serial+-1", true, 0},
        {"Serial- 1", true, 0},
        {"Serial2147483647", true, 2147483647u},
        {"Serial-2147483648", true, 2147483648u},
        // Beyond the range of int the number saturates, as TextNumbers reads
        // every number of the system.
        {"Serial99999999999", true, 2147483647u},
        {"Seria", false, 0},
        {"com1", false, 0},
        {"parallel1", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        // The port is preset to 12345 so the check below can prove that a non-serial name leaves
        // it untouched.
        unsigned port = 12345;
        EXPECT_EQ(Driver::SerialPortNumber(c.name, port), c.serial) << c.name;
        EXPECT_EQ(port, c.serial ? c.port : 12345u) << c.name;
    }
    unsigned port = 12345;
    // A null name counts as no serial name and writes nothing to `port`.
    EXPECT_FALSE(Driver::SerialPortNumber(nullptr, port));
    EXPECT_EQ(port, 12345u);
}

TEST(SerialSettings, HostSettingsKeysBecomeCodes) {
    struct Case {
        const char* key;
        const char* value;
        int cserial::SerialParams::*field;
        int code;
    };
    using P = cserial::SerialParams;
    // Each value becomes the code of its table entry. An unknown rate such as 19201, 0 or "fast"
    // falls back to 15, the code the defaults below give for 9600. StopBits "2" gives 3, "15"
    // gives 2, and anything else gives 1. Parity names match in any case, and unknown text gives
    // 0. WordLength keeps 5 to 8 and turns anything else into 8. Both "DTR" and "RTS" give 7,
    // while unknown flow control gives 0.
    const Case cases[] = {
        {"BaudRate", "19200", &P::BaudRate, 17},
        {"BaudRate", "230400", &P::BaudRate, 21},
        {"BaudRate", "19201", &P::BaudRate, 15},
        {"BaudRate", "0", &P::BaudRate, 15},
        {"BaudRate", "fast", &P::BaudRate, 15},
        {"StopBits", "2", &P::StopBits, 3},
        {"StopBits", "15", &P::StopBits, 2},
        {"StopBits", "3", &P::StopBits, 1},
        {"Parity", "even", &P::Parity, 1},
        {"Parity", "Odd", &P::Parity, 2},
        {"Parity", "mark", &P::Parity, 3},
        {"Parity", "Space", &P::Parity, 4},
        {"Parity", "None", &P::Parity, 0},
        {"Parity", "", &P::Parity, 0},
        {"WordLength", "7", &P::WordLength, 7},
        {"WordLength", "5", &P::WordLength, 5},
        {"WordLength", "4", &P::WordLength, 8},
        {"WordLength", "9", &P::WordLength, 8},
        {"FlowControl", "DTR", &P::FlowControl, 7},
        {"FlowControl", "RTS", &P::FlowControl, 7},
        {"FlowControl", "XonXoff", &P::FlowControl, 3},
        {"FlowControl", "None", &P::FlowControl, 0},
        {"FlowControl", "Hardware", &P::FlowControl, 0},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh Config, so only its own key is set in section "Serial3".
        Config settings;
        settings.PutString("Serial3", c.key, c.value);
        P params{};
        // mode485 starts out true, to show that ReadSettings sets it to false when the section has
        // no "485" key.
        bool mode485 = true;
        cserial::ReadSettings(settings, "Serial3", params, mode485);
        EXPECT_EQ(params.*(c.field), c.code) << c.key << "=" << c.value;
        EXPECT_FALSE(mode485);
    }
    // Defaults: 9600, one stop bit, no parity, 8 bits, no flow control.
    Config empty;
    P params{};
    bool mode485 = true;
    cserial::ReadSettings(empty, "Serial1", params, mode485);
    EXPECT_EQ(params.BaudRate, 15);
    EXPECT_EQ(params.StopBits, 1);
    EXPECT_EQ(params.Parity, 0);
    EXPECT_EQ(params.WordLength, 8);
    EXPECT_EQ(params.FlowControl, 0);
    EXPECT_FALSE(mode485);
    // The same params are read again. Only the "485" key has changed, and it sets mode485.
    empty.PutBoolean("Serial1", "485", true);
    cserial::ReadSettings(empty, "Serial1", params, mode485);
    EXPECT_TRUE(mode485);
}

TEST(SerialSettings, BaudRateLookupsBothWays) {
    cserial::BaudRates code = cserial::BR_110;
    // GetBaudRate is overloaded: a double rate gives its table code, and a code gives its rate.
    EXPECT_TRUE(cserial::GetBaudRate(57600.0, code));
    EXPECT_EQ(code, cserial::BR_57600);
    // On failure the output is overwritten, with BR_NONE here and 0.0 for the reverse lookup,
    // instead of being left as it was.
    EXPECT_FALSE(cserial::GetBaudRate(0.0, code));
    EXPECT_EQ(code, cserial::BR_NONE);
    EXPECT_FALSE(cserial::GetBaudRate(57601.0, code));
    EXPECT_EQ(code, cserial::BR_NONE);
    double rate = 1;
    EXPECT_TRUE(cserial::GetBaudRate(cserial::BR_14400, rate));
    EXPECT_EQ(rate, 14400.0);
    EXPECT_FALSE(cserial::GetBaudRate(cserial::BR_NONE, rate));
    EXPECT_EQ(rate, 0.0);
    // Code 4 has no table row, so the lookup fails. The same code is refused as "Invalid BaudRate
    // (4)" further down.
    EXPECT_FALSE(cserial::GetBaudRate(static_cast<cserial::BaudRates>(4), rate));
}

// Each test works in its own directory, where "drivers.a" points ports at
// pseudo-terminals or files, with empty host settings.
class SerialDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        // HostSettings is process-wide. Emptying it here and in TearDown keeps one test's keys
        // from reaching the next.
        Global::HostSettings = Config();
        std::string error;
        pty = platform::Pty::Open(error);
        // A failed assertion in SetUp stops the test, so every test body may use `pty` freely.
        ASSERT_TRUE(pty) << error;
    }
    void TearDown() override { Global::HostSettings = Config(); }

    // Points port `port` at `device` through the "Device" key of section Serial<port>, in the
    // test's own "drivers.a".
    static void PointPort(unsigned port, const std::string& device) {
        Config drivers;
        drivers.Open("drivers.a");
        drivers.PutString("Serial" + std::to_string(port), "Device", device);
        ASSERT_TRUE(drivers.Write());
    }
    static std::string LastContext() { return ErrorHandling::GetLastError()->context; }
    static ErrorHandling::ErrNo LastCode() { return ErrorHandling::GetLastError()->code; }
    // Reads what reached the other end of the line within a second.
    std::string Line(size_t n) { return testsupport::ReadFromLine(*pty, n); }

    // Declared before `pty`, so the pseudo-terminal is destroyed before the directory goes.
    testsupport::FreshCatalogue dir;
    std::unique_ptr<platform::Pty> pty;
};

TEST_F(SerialDriverTest, DriverNamesInAnyCaseOpenTheirPortAndReadTheirOwnSection) {
    PointPort(2, pty->SlavePath());
    for (const char* name : {"serial2", "Serial2", "SERIAL2"}) {
        // HostSettings is emptied each round, so only the spelling under test carries the "485"
        // key.
        Global::HostSettings = Config();
        Global::HostSettings.PutBoolean(name, "485", true);
        std::unique_ptr<Driver> d(Driver::GetDriverByName(name));
        ASSERT_TRUE(d) << name << ": " << LastContext();
        auto* serial = dynamic_cast<cserial*>(d.get());
        ASSERT_NE(serial, nullptr);
        // Whatever case the name was given in, the driver's own name is "Serial".
        EXPECT_STREQ(d->name, "Serial");
        EXPECT_TRUE(serial->Get485Mode()) << name;
    }
    // The section is the name as given: "Serial2" keys do not serve "serial2".
    Global::HostSettings = Config();
    Global::HostSettings.PutBoolean("Serial2", "485", true);
    std::unique_ptr<Driver> d(Driver::GetDriverByName("serial2"));
    ASSERT_TRUE(d);
    // Section lookup is case-sensitive: a "Serial2" key does not reach a driver opened as
    // "serial2".
    EXPECT_FALSE(dynamic_cast<cserial*>(d.get())->Get485Mode());
}

TEST_F(SerialDriverTest, NamesWithoutANumberOpenPortZero) {
    PointPort(0, pty->SlavePath());
    // Neither name has a number after the prefix, so both read as port 0 and open the device set
    // for Serial0.
    for (const char* name : {"Serial", "Serialx"}) {
        std::unique_ptr<Driver> d(Driver::GetDriverByName(name));
        EXPECT_TRUE(d) << name;
    }
}

TEST_F(SerialDriverTest, OtherNamesGiveNoDriverAndOpenNothing) {
    PointPort(1, pty->SlavePath());
    for (const char* name : {"com1", "parallel1", "seria1", ""}) {
        // The last error is set to a marker first. If the marker survives, no open was tried and
        // no error was reported.
        ErrorHandling::Return(ErrorHandling::ERR_NONE, "untouched");
        EXPECT_EQ(Driver::GetDriverByName(name), nullptr) << name;
        EXPECT_EQ(LastContext(), "untouched");
    }
    // A null name also gives no driver.
    EXPECT_EQ(Driver::GetDriverByName(nullptr), nullptr);
}

// Every way a port number names no usable device gives no driver, with a
// text that names the port and what "drivers.a" made of it: a device that is
// not there, a "Device" key left empty or blank (never the system's own port
// in its place), and a device that is no serial line (no line state to read),
// which is left as it was. Port 9's own device is never reached.
TEST_F(SerialDriverTest, PortThatCannotBeOpenedNamesTheComPortAndTheDevice) {
    const std::string contents = "not a line";
    WriteFile("plain.txt", contents);
    std::filesystem::create_directory("folder");
    // Each case is a full "drivers.a" and the text the failed open must leave. Every case fails
    // with ERR_OPEN.
    const struct {
        const char* what;
        std::string drivers;  // "drivers.a"
        const char* context;
    } cases[] = {
        {"missing device", "[Serial9]\nDevice=/nonexistent/ttyZ9\n", "Can't open COM9 (/nonexistent/ttyZ9)"},
        {"empty Device", "[Serial9]\nDevice=\n", "Can't open COM9 (empty Device in drivers.a)"},
        {"blank Device", "[Serial9]\nDevice=  \t\n", "Can't open COM9 (empty Device in drivers.a)"},
        {"Device emptied by a later line", "[Serial9]\nDevice=" + pty->SlavePath() + "\nDevice=\n",
         "Can't open COM9 (empty Device in drivers.a)"},
        {"empty Device of another port", "[Serial8]\nDevice=\n[Serial9]\nDevice=/nonexistent/ttyZ9\n",
         "Can't open COM9 (/nonexistent/ttyZ9)"},
        {"plain file", "[Serial9]\nDevice=plain.txt\n", "Can't open COM9 (plain.txt): not a serial line"},
        {"directory", "[Serial9]\nDevice=folder\n", "Can't open COM9 (folder)"},
        {"device that is no terminal", "[Serial9]\nDevice=/dev/null\n",
         "Can't open COM9 (/dev/null): not a serial line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The file is rewritten whole for each case, so no case sees the sections of the one
        // before.
        WriteFile("drivers.a", c.drivers);
        ErrorHandling::Return(ErrorHandling::ERR_NONE, "untouched");
        EXPECT_EQ(Driver::GetDriverByName("Serial9"), nullptr);
        EXPECT_EQ(LastCode(), ErrorHandling::ERR_OPEN);
        EXPECT_EQ(LastContext(), c.context);
        // plain.txt is opened as a device in one case. Its contents must survive that open
        // unchanged.
        EXPECT_EQ(ReadFile("plain.txt"), contents);
    }

    // A "drivers.a" that is there but cannot be read may name the port's
    // device: the system's own port is not taken in its place.
    std::filesystem::remove("drivers.a");
    // A directory named "drivers.a" exists but cannot be read as settings.
    std::filesystem::create_directory("drivers.a");
    EXPECT_EQ(Driver::GetDriverByName("Serial9"), nullptr);
    EXPECT_EQ(LastContext(), "Can't open COM9 (drivers.a cannot be read)");
    std::filesystem::remove("drivers.a");
    WriteFile("drivers.a", "[Serial9]\nDevice=/nonexistent/ttyZ9\n");
    {
        // Within this block the file is there but unreadable, although it names a device.
        testsupport::UnreadableFile unreadable("drivers.a");
        EXPECT_EQ(Driver::GetDriverByName("Serial9"), nullptr);
        EXPECT_EQ(LastContext(), "Can't open COM9 (drivers.a cannot be read)");
    }

    // Without the section or the key, port n is /dev/ttyS<n-1>.
    std::filesystem::remove("drivers.a");
    // With no "drivers.a" at all, port 3 maps to /dev/ttyS2, that is, port n gives ttyS<n-1>.
    EXPECT_EQ(cserial::DevicePath(3), "/dev/ttyS2");
    WriteFile("drivers.a", "[Serial3]\nBaudRate=9600\n[Serial7]\nDevice=/nonexistent/ttyZ7\n");
    // A Serial3 section without a Device key still falls back. Only Serial7's own key changes its
    // path.
    EXPECT_EQ(cserial::DevicePath(3), "/dev/ttyS2");
    EXPECT_EQ(cserial::DevicePath(7), "/nonexistent/ttyZ7");
    EXPECT_EQ(cserial::DevicePath(4), "/dev/ttyS3");
    cserial serial;
    // Port 0 fails with a text that names the port alone, without a device part.
    EXPECT_FALSE(serial.Open(0));
    EXPECT_EQ(LastContext(), "Can't open COM0");
}

TEST_F(SerialDriverTest, SecondOpenOfAHeldPortFails) {
    PointPort(1, pty->SlavePath());
    std::unique_ptr<Driver> first(Driver::GetDriverByName("Serial1"));
    ASSERT_TRUE(first);
    // While `first` holds the port, a second open fails and names the device it tried.
    EXPECT_EQ(Driver::GetDriverByName("Serial1"), nullptr);
    EXPECT_EQ(LastContext(), "Can't open COM1 (" + pty->SlavePath() + ")");
    first.reset();
    std::unique_ptr<Driver> again(Driver::GetDriverByName("Serial1"));
    // Once the first driver is destroyed, the port opens again, so the driver's destruction
    // releases it.
    EXPECT_TRUE(again);
}

TEST_F(SerialDriverTest, SettingsOutsideTheTablesAreRefusedAndThePortStaysOpen) {
    PointPort(1, pty->SlavePath());
    cserial serial;
    ASSERT_TRUE(serial.Open(1));
    struct Case {
        cserial::SerialParams params;
        const char* text;
    };
    // Fields are in the order BaudRate, StopBits, Parity, WordLength, FlowControl. Each case
    // breaks one of them, and the text names that field and its value.
    const Case cases[] = {
        {{22, 1, 0, 8, 0}, "Invalid BaudRate (22)"},  {{4, 1, 0, 8, 0}, "Invalid BaudRate (4)"},
        {{15, 1, 0, 4, 0}, "Invalid WordLength (4)"}, {{15, 1, 5, 8, 0}, "Invalid Parity (5)"},
        {{15, 0, 0, 8, 0}, "Invalid StopBits (0)"},   {{15, 1, -1, 8, 0}, "Invalid Parity (-1)"},
    };
    for (Case c : cases) {
        EXPECT_FALSE(serial.SetSerialParams(c.params));
        EXPECT_EQ(LastCode(), ErrorHandling::ERR_INVALID_PARAMETER);
        EXPECT_EQ(LastContext(), c.text);
    }
    // After all these refusals the port is still open and writes reach the other end.
    EXPECT_TRUE(serial.WriteString("ok", 2));
    EXPECT_EQ(Line(2), "ok");
}

TEST_F(SerialDriverTest, TheSettingsTheTransferToolWritesWorkAtEveryRate) {
    PointPort(1, pty->SlavePath());
    cserial serial;
    ASSERT_TRUE(serial.Open(1));
    for (const cserial::BaudRateRow& row : cserial::BaudRateTable) {
        // BR_NONE ends the table, so every real rate before it is tried.
        if (row.code == cserial::BR_NONE) break;
        cserial::SerialParams p{row.code, 1, 0, 8, 0};
        EXPECT_TRUE(serial.SetSerialParams(p)) << row.rate << ": " << LastContext();
    }
    for (int fc : {3, 7}) {
        // Two stop bits (code 3), parity code 1 and 7 data bits are tried with each of the two
        // flow control codes 3 and 7.
        cserial::SerialParams p{cserial::BR_115200, 3, 1, 7, fc};
        EXPECT_TRUE(serial.SetSerialParams(p)) << fc;
    }
    cserial::SerialParams got{};
    // Reading the settings back is expected to fail every time, with ERR_DEVICE.
    EXPECT_FALSE(serial.GetSerialParams(&got));
    EXPECT_EQ(LastCode(), ErrorHandling::ERR_DEVICE);
    EXPECT_EQ(LastContext(), "GetSerialParams not implemented");
}

TEST_F(SerialDriverTest, FailedSetupClosesThePortForGood) {
    // The line hangs up after the port was opened (an adapter pulled out):
    // its state can no longer be read, and the setup closes the port.
    PointPort(4, pty->SlavePath());
    cserial serial;
    ASSERT_TRUE(serial.Open(4));
    // Closing the master side hangs up the line under the open port.
    pty->Close();
    cserial::SerialParams params{cserial::BR_115200, 1, 0, 8, 0};
    EXPECT_FALSE(serial.SetSerialParams(params));
    EXPECT_EQ(LastCode(), ErrorHandling::ERR_OPEN);
    EXPECT_EQ(LastContext(), "Can't GetCommState");
    // The calls below go through the base pointer, as the link's own code reaches a driver.
    Driver* d = &serial;

    // The descriptor number the port had is free again and is given to the
    // next file opened; the dead driver must not reach that file.
    const int fd = crt::open("victim", crt::RDWR | crt::CREAT);
    ASSERT_GE(fd, 0);
    // The closed driver must refuse the write with ERR_WRITE, not write through the descriptor
    // number that now belongs to "victim".
    EXPECT_FALSE(d->WriteByte('x'));
    EXPECT_EQ(LastCode(), ErrorHandling::ERR_WRITE);
    EXPECT_FALSE(d->WriteString("frame", 5));
    unsigned char buffer[8];
    // The read gets nothing and reports the same time-out text as an idle line.
    EXPECT_EQ(d->ReadBuffer(buffer, sizeof buffer, 10), 0u);
    EXPECT_EQ(LastContext(), "Timeout reading from Serial Port");
    crt::close(fd);
    // "victim" stays empty, so none of the calls above wrote to it.
    EXPECT_EQ(ReadFile("victim"), "");
}

TEST_F(SerialDriverTest, ReadBufferTakesWhatIsWaitingOrTimesOut) {
    PointPort(1, pty->SlavePath());
    std::unique_ptr<Driver> d(Driver::GetDriverByName("Serial1"));
    ASSERT_TRUE(d);
    unsigned char buffer[1024];

    const auto start = std::chrono::steady_clock::now();
    // Nothing is waiting: the read returns 0 only after the 200 ms time-out.
    EXPECT_EQ(d->ReadBuffer(buffer, sizeof buffer, 200), 0u);
    // The bound is 190 rather than 200, leaving room for clock granularity.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));
    EXPECT_EQ(LastCode(), ErrorHandling::ERR_TIMEOUT);
    EXPECT_EQ(LastContext(), "Timeout reading from Serial Port");

    // The length is given explicitly, so the trailing zero byte is sent too.
    ASSERT_TRUE(pty->WriteAll("\x02\x03\x1b\xff\x00", 5));
    // The bytes reach the port's side of the line a moment later.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return d->Peek() >= 5; }));
    EXPECT_EQ(d->Peek(), 5u);
    // cserial's ReadBuffer returns the five bytes waiting instead of waiting to fill all 1024.
    EXPECT_EQ(d->ReadBuffer(buffer, sizeof buffer, 1000), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5), std::string("\x02\x03\x1b\xff\x00", 5));

    ASSERT_TRUE(pty->WriteAll("Z", 1));
    unsigned char b = 0;
    EXPECT_TRUE(d->ReadByte(b, 1000));
    EXPECT_EQ(b, 'Z');
}

TEST_F(SerialDriverTest, WritesGoOutWholeAlsoInRs485Mode) {
    PointPort(1, pty->SlavePath());
    Global::HostSettings.PutBoolean("Serial1", "485", true);
    std::unique_ptr<Driver> d(Driver::GetDriverByName("Serial1"));
    ASSERT_TRUE(d);
    ASSERT_TRUE(dynamic_cast<cserial*>(d.get())->Get485Mode());
    // A 700-byte frame is sent whole through WriteString in RS-485 mode.
    std::string frame(700, '\x1b');
    EXPECT_TRUE(d->WriteString(frame.data(), static_cast<unsigned>(frame.size())));
    EXPECT_EQ(d->WriteBuffer(reinterpret_cast<const unsigned char*>("abc"), 3), 3u);
    EXPECT_TRUE(d->WriteByte('d'));
    // 700 + 3 + 1 = 704 bytes must arrive in the order they were written.
    EXPECT_EQ(Line(704), frame + "abcd");
}

}  // namespace
