// The serial port of the Windows build against the simulated registers: a
// Windows program (run under Wine by scripts/wine-register-check) that opens a
// COM port linked to the simulator's pseudo-terminal, first through
// platform::SerialPort alone, then through the register link (cserial under
// Comm::Client) as net.exe and zelbrin_comm.dll use it; last, that a port
// whose device is no communications device, or whose "Device" key in
// "drivers.a" is left empty, does not open.
//
// Usage: serial_link_check PORT NODE_A NODE_B
//   PORT    the COM port number the simulator is reached at
//   NODE_A  a simulated node; NODE_B another one
// Prints one line per check; exit status 0 when all passed, 1 otherwise.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "core/base/error_handling.h"
#include "core/base/globals.h"
#include "core/catalogue/records.h"
#include "core/link/communications.h"
#include "core/link/driver.h"
#include "core/link/frame.h"
#include "platform/serial_port.h"

namespace {

int failures = 0;

void Check(bool ok, const std::string& what) {
    std::printf("%-72s %s\n", what.c_str(), ok ? "ok" : "FAILED");
    if (!ok) ++failures;
}

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The link's line settings: 115200 baud, 8 data bits, no parity, one stop
// bit, no flow control.
platform::SerialSettings LinkSettings() {
    platform::SerialSettings s;
    s.baudRate = 115200;
    return s;
}

// The port on its own: settings, reads with and without waiting bytes,
// writes, the waiting count.
void PortChecks(unsigned port, unsigned node) {
    const std::string device = platform::SerialPort::DefaultDevice(port);
    Check(device == "\\\\.\\COM" + std::to_string(port), "the port number names " + device);
    platform::SerialPort line;
    Check(line.Open(device), "Open " + device);
    if (!line.IsOpen()) return;
    Check(line.LoadState(), "LoadState");

    // Settings a communications port takes as they are (Wine over a
    // pseudo-terminal refuses 6 and 7 data bits, so those are left out).
    struct Case {
        const char* what;
        platform::SerialSettings settings;
    };
    auto with = [](auto change) {
        platform::SerialSettings s = LinkSettings();
        change(s);
        return s;
    };
    using P = platform::SerialSettings::Parity;
    using S = platform::SerialSettings::StopBits;
    const Case cases[] = {
        {"9600 baud, 5 data bits", with([](auto& s) { s.baudRate = 9600, s.dataBits = 5; })},
        {"14400 baud", with([](auto& s) { s.baudRate = 14400; })},
        {"even parity, two stop bits", with([](auto& s) { s.parity = P::Even, s.stopBits = S::Two; })},
        {"mark parity, one and a half stop bits",
         with([](auto& s) { s.parity = P::Mark, s.stopBits = S::OneAndHalf; })},
        {"space parity", with([](auto& s) { s.parity = P::Space; })},
        {"XON/XOFF both ways with the DTR and RTS handshake", with([](auto& s) {
             s.dsrSensitivity = s.dtrHandshake = s.rtsHandshake = s.xonXoffInput = s.xonXoffOutput = true;
             s.continueOnXoff = false;
         })},
        {"the link's settings", LinkSettings()},
    };
    for (const Case& c : cases) Check(line.Apply(c.settings), std::string("Apply ") + c.what);

    platform::SerialPort second;
    if (second.Open(device))
        std::printf("%-72s %s\n", "a second open of the port", "not refused (Wine does not refuse it)");
    else
        Check(true, "a second open of the port is refused");
    second.Close();

    unsigned char buffer[1024];
    line.SetReadTimeout(0);
    auto start = Clock::now();
    Check(line.Read(buffer, sizeof buffer) == 0 && MsSince(start) < 200,
          "Read with nothing waiting, time-out 0: 0 at once");
    line.SetReadTimeout(300);
    start = Clock::now();
    const long none = line.Read(buffer, sizeof buffer);
    const long long waited = MsSince(start);
    Check(none == 0 && waited >= 250 && waited < 2000,
          "Read with nothing arriving, time-out 300 ms: 0 after " + std::to_string(waited) + " ms");

    // A status poll for packet 1 to the node: the simulator answers it with
    // a frame of 3 data bytes (14 bytes or more on the line).
    char frame[Comm::BUFFER_SIZE];
    const unsigned char packet = 1;
    const int size = Comm::AddFrame(&packet, 1, 0, 32, 1u << (node - 1), Comm::StatusPoll, frame);
    Check(line.Write(frame, static_cast<unsigned>(size)) == static_cast<unsigned>(size), "Write a status poll");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const unsigned waiting = line.Waiting();
    Check(waiting >= 14, "the answer waits: " + std::to_string(waiting) + " bytes");
    // Bytes already waiting come back at once, however long the time-out.
    line.SetReadTimeout(5000);
    start = Clock::now();
    const long got = line.Read(buffer, sizeof buffer);
    const long long took = MsSince(start);
    Check(got == static_cast<long>(waiting) && took < 500,
          "Read takes the waiting bytes at once: " + std::to_string(got) + " in " + std::to_string(took) + " ms");
    Check(got > 0 && buffer[0] == Comm::STX, "the answer starts a frame");
    Check(line.Waiting() == 0, "nothing waits afterwards");
    // A read smaller than what waits takes just that much.
    Check(line.Write(frame, static_cast<unsigned>(size)) == static_cast<unsigned>(size), "Write the poll again");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const unsigned again = line.Waiting();
    Check(line.Read(buffer, 4) == 4 && line.Waiting() == again - 4, "Read of 4 bytes leaves the rest waiting");
    line.Close();
    Check(!line.IsOpen() && line.Read(buffer, 1) == -1, "after Close reads fail");
}

// The register link over the port, as the programs use it.
void LinkChecks(unsigned port, unsigned nodeA, unsigned nodeB) {
    const std::string driver = "Serial" + std::to_string(port);
    Global::HostSettings.PutString(Comm::COMMUNICATIONS_SECTION, "Driver", driver);
    Global::HostSettings.PutInt(Comm::COMMUNICATIONS_SECTION, "Node", 32);
    Global::HostSettings.PutInt(driver, "BaudRate", 115200);
    Global::HostSettings.PutString(driver, "FlowControl", "None");
    const unsigned bitA = 1u << (nodeA - 1);
    const unsigned bitB = 1u << (nodeB - 1);
    {
        auto client = Comm::Client::Connect(bitA, nullptr);
        Check(client != nullptr, "a client opens " + driver + " and starts the link");
        if (!client) return;
        // With bytes waiting returned at once a query takes a few tens of
        // milliseconds; a read that sat out its time-out would take seconds.
        unsigned major = 0, minor = 0;
        const auto start = Clock::now();
        const bool version = client->GetVersion(major, minor);
        const long long took = MsSince(start);
        Check(version && client->NodeStatus[nodeA - 1] == 0, "node " + std::to_string(nodeA) + " gives its version " +
                                                                 std::to_string(major) + "." + std::to_string(minor) +
                                                                 " in " + std::to_string(took) + " ms");
        Check(took < 1000, "the query waits for no time-out");
        unsigned long z = 0;
        Check(client->GetNextZ(z) && z >= 1, "node " + std::to_string(nodeA) + " gives its next Z number");
    }
    {
        // Data with the frame's control bytes in it, to both nodes, then
        // read back from the second.
        Cajero cashier{};
        cashier.Numero = 0x0302;
        cashier.Clave = 0x1B1B0203;
        std::strcpy(cashier.Nombre, "Cajera \x02\x03\x1b de prueba");
        auto client = Comm::Client::Connect(bitA | bitB, nullptr);
        Check(client != nullptr, "a second client opens the port once the first closed it");
        if (!client) return;
        Check(client->Update(Filecodes::Cajeros, &cashier, sizeof cashier) && client->NodeStatus[nodeA - 1] == 0 &&
                  client->NodeStatus[nodeB - 1] == 0,
              "a cashier record with control bytes reaches both nodes");
        client->SetNodeMask(bitB);
        Cajero back{};
        Check(
            client->ReadFirst(Filecodes::Cajeros, &back, sizeof back) && std::memcmp(&back, &cashier, sizeof back) == 0,
            "node " + std::to_string(nodeB) + " gives the same record back");
        Check(!client->ReadNext(Filecodes::Cajeros, &back, sizeof back) && client->NodeStatus[nodeB - 1] == 7,
              "and then the end of the file");
    }
}

std::string Contents(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A port that names a plain file or the null device (which open, but have no
// port state), or whose "Device" key is left empty, gives no driver and
// names why; the file keeps its bytes. Run in a folder of its own: it writes
// "drivers.a" and "plain.txt" there.
void NotAPortChecks() {
    const std::string contents = "not a line";
    std::ofstream("plain.txt", std::ios::binary) << contents;
    platform::SerialPort file;
    Check(file.Open("plain.txt") && !file.LoadState(), "a plain file opens but has no port state");
    file.Close();

    struct Case {
        const char* device;
        std::string context;
    };
    const Case cases[] = {
        {"plain.txt", "Can't open COM9 (plain.txt): not a serial line"},
        {"NUL", "Can't open COM9 (NUL): not a serial line"},
        {"", "Can't open COM9 (empty Device in drivers.a)"},
        {"   ", "Can't open COM9 (empty Device in drivers.a)"},
    };
    for (const Case& c : cases) {
        std::ofstream("drivers.a", std::ios::binary) << "[Serial9]\r\nDevice=" << c.device << "\r\n";
        const std::unique_ptr<Driver> driver(Driver::GetDriverByName("Serial9"));
        const std::string context = ErrorHandling::GetLastError()->context;
        Check(driver == nullptr && context == c.context,
              std::string("Device=") + c.device + " gives no driver: " + context);
    }
    Check(Contents("plain.txt") == contents, "the plain file keeps its bytes");
    std::remove("drivers.a");
    std::remove("plain.txt");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: serial_link_check PORT NODE_A NODE_B\n");
        return 2;
    }
    const unsigned port = static_cast<unsigned>(std::atoi(argv[1]));
    const unsigned nodeA = static_cast<unsigned>(std::atoi(argv[2]));
    const unsigned nodeB = static_cast<unsigned>(std::atoi(argv[3]));
    if (nodeA < 1 || nodeA > 32 || nodeB < 1 || nodeB > 32 || nodeA == nodeB) {
        std::fprintf(stderr, "serial_link_check: two different nodes from 1 to 32\n");
        return 2;
    }
    PortChecks(port, nodeA);
    LinkChecks(port, nodeA, nodeB);
    NotAPortChecks();
    std::printf("%s\n", failures == 0 ? "all checks passed" : "some checks FAILED");
    return failures == 0 ? 0 : 1;
}
