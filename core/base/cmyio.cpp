#include "core/base/cmyio.h"

#include <cstdio>
#include <cstring>

#include "core/base/error_handling.h"
#include "platform/crt_io.h"

using ErrorHandling::Return;

int myopen(const char* path, int flags, int permission) { return crt::open(path, flags, permission); }

long myread(int fd, void* buffer, unsigned size) { return crt::read(fd, buffer, size); }

long mywrite(int fd, const void* buffer, unsigned size) {
    // The commit after a complete write: on Linux the data and the new length
    // are visible to every other descriptor and process once write() returns,
    // so the duplicate-and-close of the original adds nothing; durability
    // against power loss (fsync) is not bought per write.
    return crt::write(fd, buffer, size);
}

long mylseek(int fd, long offset, int from) { return crt::lseek(fd, offset, from); }

int mytruncate(int fd, long length) { return crt::chsize(fd, length); }

int myclose(int fd) { return crt::close(fd); }

int myaccess(const char* path, int mode) { return crt::access(path, mode); }

int mysync(int) { return 0; }

bool InTransaction() { return false; }

void transaction(int) {}

cmyio::cmyio() : fd(-1), name{}, position(0) {}

cmyio::~cmyio() {
    if (fd >= 0) myclose(fd);
}

bool cmyio::open(const char* path, int mode, bool, bool) { return openfile(path, mode, 0, 0); }

bool cmyio::openfile(const char* path, int mode, int, int) {
    int flags;
    switch (mode) {
        case OPEN_READ: flags = crt::RDONLY; break;
        case OPEN_WRITE: flags = crt::WRONLY | crt::CREAT; break;
        case OPEN_READ_WRITE: flags = crt::RDWR | crt::CREAT; break;
        case OPEN_CREATE_WRITE: flags = crt::WRONLY | crt::CREAT | crt::TRUNC; break;
        case OPEN_CREATE_READ_WRITE: flags = crt::RDWR | crt::CREAT | crt::TRUNC; break;
        default: return Return(ErrorHandling::ERR_OPEN, "Invalid access mode (mode = 0x%02X)", mode);
    }
    flags |= crt::BINARY;

    // A descriptor still held is released first rather than leaked.
    if (fd >= 0) {
        myclose(fd);
        fd = -1;
        name[0] = '\0';
    }

    fd = myopen(path, flags, 0666);
    if (fd < 0) {
        fd = -1;
        return Return(ErrorHandling::ERR_OPEN, "Can't open \"%s\"", path);
    }
    // Cut to MAX_NAME characters: the name only serves messages.
    std::snprintf(name, sizeof name, "%.*s", static_cast<int>(MAX_NAME), path);
    position = 0;
    return true;
}

bool cmyio::seek_to_position() {
    if (mylseek(fd, position, 0) < 0) {
        return Return(ErrorHandling::ERR_SEEK, "Error seeking on \"%s\"", name);
    }
    return true;
}

bool cmyio::read(void* buffer, unsigned& size) {
    if (!seek_to_position()) {
        size = 0;
        return false;
    }
    long count = myread(fd, buffer, size);
    if (count < 0) {
        size = 0;
        return Return(ErrorHandling::ERR_READ, "Error reading on \"%s\"", name);
    }
    size = static_cast<unsigned>(count);
    position += count;
    return true;
}

bool cmyio::read(void* buffer, const unsigned& size) {
    unsigned count = size;
    return read(buffer, count);
}

bool cmyio::write(const void* buffer, unsigned& size) {
    if (!seek_to_position()) {
        size = 0;
        return false;
    }
    long count = mywrite(fd, buffer, size);
    if (count < 0) {
        size = 0;
        return Return(ErrorHandling::ERR_WRITE, "Error writing on \"%s\"", name);
    }
    size = static_cast<unsigned>(count);
    position += count;
    return true;
}

bool cmyio::write(const void* buffer, const unsigned& size) {
    unsigned count = size;
    return write(buffer, count);
}

bool cmyio::lseek(long& offset, int from) {
    if (from < 0 || from > 3) {
        return Return(ErrorHandling::ERR_SEEK, "Invalid lseek operation (from = 0x%02X)", from);
    }
    // Origin 3 passes the check above but no runtime origin: the platform
    // layer refuses it and it ends as a seek failure.
    long result = mylseek(fd, offset, from);
    if (result < 0) {
        return Return(ErrorHandling::ERR_SEEK, "Error seeking on \"%s\"", name);
    }
    position = result;
    offset = result;
    return true;
}

bool cmyio::lseek(const long& offset, int from) {
    long moved = offset;
    return lseek(moved, from);
}

bool cmyio::truncate(long length) {
    mytruncate(fd, length);
    return true;
}

bool cmyio::sync() {
    mysync(fd);
    return true;
}

bool cmyio::close() {
    if (myclose(fd) != 0) {
        // On Linux the descriptor is released even when close reports an
        // error; keeping its number would let the destructor close whatever
        // file reuses it later. The name stays for messages.
        fd = -1;
        return Return(ErrorHandling::ERR_CLOSE, "Error closing file \"%s\"", name);
    }
    fd = -1;
    name[0] = '\0';
    return true;
}

bool cmyio::access(const char* path, int mode) { return myaccess(path, mode) == 0; }

bool cmyio::getline(char* buffer, unsigned& size) {
    if (size == 0) return true;  // no room, not even for the terminator
    if (!seek_to_position()) {
        size = 0;
        return false;
    }
    long count = myread(fd, buffer, size - 1);
    if (count < 0) {
        size = 0;
        return Return(ErrorHandling::ERR_READ, "Error reading on \"%s\"", name);
    }
    buffer[count] = '\0';
    const void* newline = std::memchr(buffer, '\n', static_cast<size_t>(count));
    if (newline != nullptr) {
        long length = static_cast<const char*>(newline) - buffer + 1;
        buffer[length] = '\0';
        count = length;
        // The descriptor follows; the kept position is what counts anyway.
        mylseek(fd, position + count, 0);
    }
    size = static_cast<unsigned>(count);
    position += count;
    return true;
}

void cmyio::begin() { transaction(1); }

void cmyio::end() { transaction(2); }

void cmyio::abort() { transaction(3); }
