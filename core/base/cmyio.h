// cmyio: one file opened through descriptor I/O, always binary, with a
// position the object keeps itself and re-applies before every transfer, so
// that whatever moved the descriptor in between, read and write start at
// `position`. Failures are recorded in the last-error record (codes 1 to 5,
// the file's name in the context) and answered with false.
//
// Below the object lies a thin layer of free functions, one per runtime call
// (myopen, myread, ...), used by the object alone.
//
// Thread-safety: none of its own; the record store serialises access to its
// file object with its Mutex (core/base/mutex.h).
#pragma once

#include "core/base/mutex.h"

// Free functions over the descriptor calls of the platform layer.
int myopen(const char* path, int flags, int permission);
long myread(int fd, void* buffer, unsigned size);
// Writes; returns the runtime's count (-1 on error). A complete write is
// committed before it returns (see the definition).
long mywrite(int fd, const void* buffer, unsigned size);
long mylseek(int fd, long offset, int from);
int mytruncate(int fd, long length);
int myclose(int fd);
int myaccess(const char* path, int mode);
int mysync(int fd);
bool InTransaction();
void transaction(int step);

class cmyio {
public:
    // Open modes; every mode is binary, created files get permission 0666.
    enum Modes {
        OPEN_READ = 1,               // read only
        OPEN_WRITE = 2,              // write only, created when missing
        OPEN_READ_WRITE = 3,         // read and write, created when missing
        OPEN_CREATE_WRITE = 4,       // write only, created or truncated
        OPEN_CREATE_READ_WRITE = 5,  // read and write, created or truncated
    };
    // Longest name kept for messages; longer paths are opened but cut here.
    static constexpr unsigned MAX_NAME = 51;

    cmyio();
    ~cmyio();
    cmyio(const cmyio&) = delete;
    cmyio& operator=(const cmyio&) = delete;

    bool is_open() const { return fd >= 0; }

    // Opens `path` in `mode` (1 to 5). A descriptor the object still holds is
    // closed first. The two flags have no effect.
    bool open(const char* path, int mode, bool = false, bool = false);
    bool openfile(const char* path, int mode, int = 0, int = 0);

    // Reads up to `size` bytes at `position`; `size` becomes the count read
    // (0 at end of file) and `position` advances by it.
    bool read(void* buffer, unsigned& size);
    bool read(void* buffer, const unsigned& size);
    // Writes `size` bytes at `position`; `size` becomes the count written. A
    // short write is a success with the smaller count.
    bool write(const void* buffer, unsigned& size);
    bool write(const void* buffer, const unsigned& size);
    // Moves by `offset` from origin `from` (0 start, 1 current descriptor
    // position, 2 end); `position` and `offset` become the new offset.
    bool lseek(long& offset, int from);
    bool lseek(const long& offset, int from);
    // Sets the file length; always true.
    bool truncate(long length);
    bool sync();
    // Closes the descriptor and empties the name. A failed close reports code
    // 5 and keeps the name; the descriptor is released all the same.
    bool close();
    static bool access(const char* path, int mode);
    // Reads one line of at most `size` - 1 bytes at `position` (newline kept,
    // text terminated); `size` becomes its length. A `size` of 0 reads and
    // writes nothing.
    bool getline(char* buffer, unsigned& size);

    void begin();
    void end();
    void abort();

    // For messages and tests.
    int handle() const { return fd; }
    const char* filename() const { return name; }
    long tell() const { return position; }

private:
    bool seek_to_position();

    int fd;
    char name[MAX_NAME + 1];
    long position;
};
