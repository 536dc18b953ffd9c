#include "core/link/driver.h"

#include <cstdio>
#include <cstring>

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
