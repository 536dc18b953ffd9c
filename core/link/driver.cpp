#include "core/link/driver.h"

#include <cstdio>
#include <cstring>

#include "core/base/ascii_case.h"
#include "core/base/globals.h"
#include "core/base/text_numbers.h"
#include "core/link/cserial.h"
#include "core/link/link_timing.h"

Driver::Driver(const char* deviceName) {
    std::snprintf(name, sizeof name, "%s", deviceName != nullptr ? deviceName : "");
}

Driver::~Driver() = default;

bool Driver::WriteString(const char* text, unsigned len) {
    if (text == nullptr) return false;
    if (len == 0) len = static_cast<unsigned>(std::strlen(text));
    // A partial write is a failure: a frame cut short is no frame.
    return WriteBuffer(reinterpret_cast<const unsigned char*>(text), len) == len;
}

unsigned Driver::WriteBuffer(const unsigned char* data, unsigned len) {
    unsigned done = 0;
    while (done < len && WriteByte(data[done])) ++done;
    return done;
}

unsigned Driver::ReadBuffer(unsigned char* buf, unsigned len, unsigned) {
    unsigned done = 0;
    while (done < len && ReadByte(buf[done], Comm::WAIT_FOREVER)) ++done;
    return done;
}

bool Driver::SerialPortNumber(const char* name, unsigned& port) {
    static constexpr char PREFIX[] = "serial";
    if (name == nullptr || !AsciiCase::StartsWith(name, PREFIX)) return false;
    port = static_cast<unsigned>(TextNumbers::ReadInt(name + std::strlen(PREFIX)));
    return true;
}

Driver* Driver::GetDriverByName(const char* name) {
    unsigned port;
    if (!SerialPortNumber(name, port)) return nullptr;
    auto* serial = new cserial;
    if (!serial->Open(port)) {
        delete serial;
        return nullptr;
    }

    cserial::SerialParams params;
    bool mode485;
    cserial::ReadSettings(Global::HostSettings, name, params, mode485);
    // The port opened as a serial line; a failed setup with the host
    // settings still gives a driver (its reads and writes then fail).
    serial->SetSerialParams(params);
    serial->Set485Mode(mode485);
    return serial;
}
