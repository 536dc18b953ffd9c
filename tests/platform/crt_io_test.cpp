#include "platform/crt_io.h"

#include <fcntl.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#ifndef _WIN32
#include "support/system_call.h"
#endif

namespace {

using testsupport::ReadFile;

class CrtIo : public ::testing::Test {
protected:
    testsupport::TempDir dir;
};

}  // namespace

TEST_F(CrtIo, WriteThenReadBackWholeTransfers) {
    std::string path = dir.file("a.bin");
    int fd = crt::open(path.c_str(), crt::RDWR | crt::CREAT | crt::BINARY);
    ASSERT_GE(fd, 0);
    std::string data(100000, 'x');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    EXPECT_EQ(crt::write(fd, data.data(), data.size()), static_cast<long>(data.size()));
    EXPECT_EQ(crt::lseek(fd, 0, 0), 0);
    std::string back(data.size() + 10, '\0');
    EXPECT_EQ(crt::read(fd, back.data(), back.size()), static_cast<long>(data.size()));
    back.resize(data.size());
    EXPECT_EQ(back, data);
    EXPECT_EQ(crt::read(fd, back.data(), 10), 0);  // end of file
    EXPECT_EQ(crt::close(fd), 0);
}

TEST_F(CrtIo, OpenFlagsCreateTruncateAndExclusive) {
    std::string path = dir.file("f");
    EXPECT_LT(crt::open(path.c_str(), crt::RDONLY), 0);  // missing, no create
    int fd = crt::open(path.c_str(), crt::WRONLY | crt::CREAT);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(crt::write(fd, "hello", 5), 5);
    crt::close(fd);
    EXPECT_LT(crt::open(path.c_str(), crt::WRONLY | crt::CREAT | crt::EXCL), 0);
    fd = crt::open(path.c_str(), crt::WRONLY | crt::TRUNC);
    ASSERT_GE(fd, 0);
    crt::close(fd);
    EXPECT_EQ(ReadFile(path), "");
}

// Each open flag's effect on a missing and on an existing file ("old"),
// probed through the descriptor: a read of what is there, then a write of
// "n" at the position the read left.
TEST_F(CrtIo, OpenFlagsTable) {
    struct Case {
        const char* what;
        bool exists;
        int flags;
        int error;          // errno of a refused open; 0 when it opens
        long read;          // what the read answers (-1: not readable)
        const char* after;  // the file afterwards; nullptr: there is none
    };
    using namespace crt;
    const Case cases[] = {
        {"missing, read only", false, RDONLY, ENOENT, 0, nullptr},
        {"missing, write only", false, WRONLY, ENOENT, 0, nullptr},
        {"missing, truncate without create", false, RDWR | TRUNC, ENOENT, 0, nullptr},
        {"missing, create write only", false, WRONLY | CREAT, 0, -1, "n"},
        {"missing, create read write", false, RDWR | CREAT, 0, 0, "n"},
        {"missing, create truncate", false, WRONLY | CREAT | TRUNC, 0, -1, "n"},
        {"missing, create exclusive", false, RDWR | CREAT | EXCL, 0, 0, "n"},
        {"existing, read only", true, RDONLY, 0, 3, "old"},
        {"existing, write only", true, WRONLY, 0, -1, "nld"},
        {"existing, read write", true, RDWR, 0, 3, "oldn"},
        {"existing, create keeps it", true, RDWR | CREAT, 0, 3, "oldn"},
        {"existing, truncate", true, WRONLY | TRUNC, 0, -1, "n"},
        {"existing, create truncate", true, RDWR | CREAT | TRUNC, 0, 0, "n"},
        {"existing, create exclusive", true, WRONLY | CREAT | EXCL, EEXIST, 0, "old"},
        {"existing, create exclusive truncate", true, RDWR | CREAT | EXCL | TRUNC, EEXIST, 0, "old"},
        {"not an access mode", true, 3, EINVAL, 0, "old"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("f" + std::to_string(n++));
        if (c.exists) testsupport::WriteFile(path, "old");
        errno = 0;
        const int fd = crt::open(path.c_str(), c.flags | BINARY);
        if (c.error != 0) {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(errno, c.error);
        } else {
            ASSERT_GE(fd, 0);
            char buffer[8];
            EXPECT_EQ(crt::read(fd, buffer, sizeof buffer), c.read);
            EXPECT_EQ(crt::write(fd, "n", 1), (c.flags & 3) == RDONLY ? -1 : 1);
            EXPECT_EQ(crt::close(fd), 0);
        }
        if (c.after == nullptr) {
            EXPECT_EQ(crt::access(path.c_str(), EXISTS), -1);
        } else {
            EXPECT_EQ(ReadFile(path), c.after);
        }
    }
}

// A path through a directory that does not exist, and a directory opened for
// writing, are refused with the system's own errno.
TEST_F(CrtIo, OpenRefusesMissingFoldersAndDirectories) {
#ifdef _WIN32
    constexpr int kDirectoryError = EACCES;
#else
    constexpr int kDirectoryError = EISDIR;
#endif
    const std::string missing = dir.file("none/f");
    const std::string folder = dir.path().string();
    const struct {
        const std::string& path;
        int flags;
        int error;
    } cases[] = {
        {missing, crt::RDONLY, ENOENT},
        {missing, crt::WRONLY | crt::CREAT, ENOENT},
        {folder, crt::WRONLY, kDirectoryError},
        {folder, crt::RDWR | crt::CREAT, kDirectoryError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.flags));
        errno = 0;
        EXPECT_EQ(crt::open(c.path.c_str(), c.flags), -1);
        EXPECT_EQ(errno, c.error);
    }
}

// A file open through these calls (twice, as a record store and a file
// replacement hold one) can still be removed: the name is gone once both
// are closed.
TEST_F(CrtIo, AnOpenFileCanBeRemoved) {
    const std::string path = dir.file("open");
    const int writer = crt::open(path.c_str(), crt::RDWR | crt::CREAT | crt::EXCL);
    ASSERT_GE(writer, 0);
    const int reader = crt::open(path.c_str(), crt::RDONLY);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(crt::unlink(path.c_str()), 0);
    EXPECT_EQ(crt::write(writer, "abc", 3), 3);  // still usable meanwhile
    char buffer[4] = {};
    EXPECT_EQ(crt::read(reader, buffer, 3), 3);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(crt::close(reader), 0);
    EXPECT_EQ(crt::close(writer), 0);
    EXPECT_EQ(crt::access(path.c_str(), crt::EXISTS), -1);
}

// Without the owner's write bit a new file is read-only (on Windows, its
// read-only attribute); the descriptor that created it still writes.
TEST_F(CrtIo, AFileCreatedWithoutTheWriteBitIsReadOnly) {
    namespace fs = std::filesystem;
    const struct {
        const char* name;
        int permission;
        bool writable;
    } cases[] = {{"ro", 0444, false}, {"rw", 0644, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        const int fd = crt::open(path.c_str(), crt::WRONLY | crt::CREAT | crt::EXCL, c.permission);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(crt::write(fd, "x", 1), 1);
        EXPECT_EQ(crt::close(fd), 0);
        EXPECT_EQ(ReadFile(path), "x");
        EXPECT_EQ((fs::status(path).permissions() & fs::perms::owner_write) != fs::perms::none, c.writable);
        // Windows removes no read-only file, nor the directory that holds one.
        fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    }
}

#ifdef _WIN32
// A file another program holds without sharing it is refused as access
// denied, as the runtime's own open refuses it.
TEST_F(CrtIo, AFileHeldWithoutSharingIsRefused) {
    const std::string path = dir.file("held");
    const HANDLE held = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    for (int flags : {crt::RDONLY, crt::RDWR, crt::WRONLY | crt::CREAT | crt::TRUNC}) {
        errno = 0;
        EXPECT_EQ(crt::open(path.c_str(), flags), -1) << flags;
        EXPECT_EQ(errno, EACCES) << flags;
    }
    ::CloseHandle(held);
}
#endif

TEST_F(CrtIo, ReadOnlyDescriptorRefusesWrites) {
    std::string path = dir.file("ro");
    crt::close(crt::open(path.c_str(), crt::WRONLY | crt::CREAT));
    int fd = crt::open(path.c_str(), crt::RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(crt::write(fd, "x", 1), -1);
    crt::close(fd);
}

TEST_F(CrtIo, SeekAcceptsOnlyOrigins0To2) {
    std::string path = dir.file("s");
    int fd = crt::open(path.c_str(), crt::RDWR | crt::CREAT);
    ASSERT_GE(fd, 0);
    crt::write(fd, "0123456789", 10);
    EXPECT_EQ(crt::lseek(fd, 2, 0), 2);
    EXPECT_EQ(crt::lseek(fd, 3, 1), 5);
    EXPECT_EQ(crt::lseek(fd, -1, 2), 9);
    for (int origin : {-1, 3, 4, 7}) {
        errno = 0;
        EXPECT_EQ(crt::lseek(fd, 0, origin), -1) << origin;
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(crt::lseek64(fd, 0, origin), -1) << origin;
    }
    EXPECT_EQ(crt::lseek(fd, -20, 0), -1);  // before the start
    EXPECT_EQ(crt::lseek64(fd, 0, 1), 9);   // failed seeks left the position
    crt::close(fd);
}

TEST_F(CrtIo, ThirtyTwoBitSeekRefusesLargerOffsetsAndKeepsPosition) {
    std::string path = dir.file("big");
    int fd = crt::open(path.c_str(), crt::RDWR | crt::CREAT);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(crt::lseek(fd, 4, 0), 4);
    EXPECT_EQ(crt::lseek64(fd, int64_t{1} << 32, 0), int64_t{1} << 32);
    EXPECT_EQ(crt::lseek(fd, 4, 0), 4);
    EXPECT_EQ(crt::lseek(fd, 0x7FFFFFFFL, 1), -1);
    EXPECT_EQ(crt::lseek64(fd, 0, 1), 4);
    crt::close(fd);
}

TEST_F(CrtIo, ChsizeCutsAndExtends) {
    std::string path = dir.file("c");
    int fd = crt::open(path.c_str(), crt::RDWR | crt::CREAT);
    ASSERT_GE(fd, 0);
    crt::write(fd, "abcdef", 6);
    EXPECT_EQ(crt::chsize(fd, 3), 0);
    EXPECT_EQ(ReadFile(path), "abc");
    EXPECT_EQ(crt::chsize(fd, 5), 0);
    EXPECT_EQ(ReadFile(path), std::string("abc\0\0", 5));
    EXPECT_EQ(crt::chsize(fd, -1), -1);
    crt::close(fd);
    EXPECT_EQ(crt::chsize(fd, 1), -1);  // closed descriptor
}

TEST_F(CrtIo, DupSharesTheFileAndCloseReleasesIt) {
    std::string path = dir.file("d");
    int fd = crt::open(path.c_str(), crt::RDWR | crt::CREAT);
    ASSERT_GE(fd, 0);
    int copy = crt::dup(fd);
    ASSERT_GE(copy, 0);
    EXPECT_EQ(crt::write(copy, "xy", 2), 2);
    EXPECT_EQ(crt::close(copy), 0);
    EXPECT_EQ(crt::lseek(fd, 0, 1), 2);  // shared offset
    EXPECT_EQ(crt::close(fd), 0);
    EXPECT_EQ(crt::close(fd), -1);
}

TEST_F(CrtIo, AccessModesAndUnlink) {
    std::string path = dir.file("acc");
    EXPECT_EQ(crt::access(path.c_str(), crt::EXISTS), -1);
    crt::close(crt::open(path.c_str(), crt::WRONLY | crt::CREAT, 0644));
    EXPECT_EQ(crt::access(path.c_str(), crt::EXISTS), 0);
    EXPECT_EQ(crt::access(path.c_str(), crt::READABLE), 0);
    EXPECT_EQ(crt::access(path.c_str(), crt::READ_WRITE), 0);
    EXPECT_EQ(crt::access(path.c_str(), 1), -1);  // not a runtime access mode
    EXPECT_EQ(crt::unlink(path.c_str()), 0);
    EXPECT_EQ(crt::access(path.c_str(), crt::EXISTS), -1);
    EXPECT_EQ(crt::unlink(path.c_str()), -1);
}

// A pipe written in pieces through POSIX calls.
#ifndef _WIN32
TEST_F(CrtIo, ReadCollectsAPipeFedInPieces) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Two separate writes: one read() of the runtime would return only the
    // first; the wrapper keeps reading until the count or end of file.
    ASSERT_EQ(::write(fds[1], "abc", 3), 3);
    ASSERT_EQ(::write(fds[1], "defg", 4), 4);
    ::close(fds[1]);
    char buffer[16] = {};
    EXPECT_EQ(crt::read(fds[0], buffer, 10), 7);
    EXPECT_STREQ(buffer, "abcdefg");
    ::close(fds[0]);
}

// A transfer that an error stops after some bytes reports those bytes; the
// error shows on the next call. A non-blocking pipe stops both ways at once
// (EAGAIN): empty for a reader, full for a writer.
TEST_F(CrtIo, AnErrorAfterSomeBytesReportsThoseBytes) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
    ASSERT_EQ(fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);

    ASSERT_EQ(::write(fds[1], "abc", 3), 3);
    char buffer[16] = {};
    EXPECT_EQ(crt::read(fds[0], buffer, 10), 3);
    EXPECT_STREQ(buffer, "abc");
    errno = 0;
    EXPECT_EQ(crt::read(fds[0], buffer, 10), -1);
    EXPECT_EQ(errno, EAGAIN);

    const std::string data(16 << 20, 'w');  // far beyond what a pipe holds
    const long written = crt::write(fds[1], data.data(), static_cast<unsigned>(data.size()));
    EXPECT_GT(written, 0);
    EXPECT_LT(written, static_cast<long>(data.size()));
    errno = 0;
    EXPECT_EQ(crt::write(fds[1], "x", 1), -1);
    EXPECT_EQ(errno, EAGAIN);
    long drained = 0;
    for (long n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) drained += n;
    EXPECT_EQ(drained, written);
    ::close(fds[0]);
    ::close(fds[1]);
}

volatile sig_atomic_t interruptions = 0;
void CountInterruption(int) { interruptions = interruptions + 1; }

// A read of a pipe that stalls, and a write to a pipe that is full, each
// interrupted by a signal whose handler is installed without SA_RESTART (so
// that the blocked system call fails with EINTR instead of going on by
// itself); then the pipe gets its data, or is drained. Each call goes on and
// moves its whole count. The signal is sent once the thread is seen asleep
// in the system call, where nothing but the signal can wake it; once its
// handler has run, the call has been interrupted.
TEST_F(CrtIo, ReadsAndWritesGoOnAfterASignalInterruptsThem) {
    const struct {
        const char* what;
        bool write;
        std::string before;  // read: in the pipe before the call
    } cases[] = {
        {"a read of an empty pipe", false, ""},
        {"a read that got a first piece", false, "abc"},
        {"a write to a full pipe", true, ""},
    };
    struct sigaction handler {};
    struct sigaction previous {};
    handler.sa_handler = CountInterruption;
    sigemptyset(&handler.sa_mask);
    handler.sa_flags = 0;
    ASSERT_EQ(sigaction(SIGUSR1, &handler, &previous), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        // Read: what the pipe holds in the end. Write: what is written.
        std::string data(c.write ? 200000 : 3000, '\0');
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
        data.replace(0, c.before.size(), c.before);
        std::string full;  // what fills the pipe before a write
        if (c.write) {
            ASSERT_EQ(fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
            for (const size_t piece : {4096, 1})
                while (::write(fds[1], std::string(piece, 'f').data(), piece) == static_cast<ssize_t>(piece))
                    full.append(piece, 'f');
            ASSERT_EQ(errno, EAGAIN);
            ASSERT_EQ(fcntl(fds[1], F_SETFL, 0), 0);
        }
        ASSERT_EQ(::write(fds[1], c.before.data(), c.before.size()), static_cast<ssize_t>(c.before.size()));

        interruptions = 0;
        std::atomic<pid_t> callerId{0};
        std::string got(data.size(), '\0');
        long moved = 0;
        std::thread caller([&] {
            callerId = static_cast<pid_t>(syscall(SYS_gettid));
            if (c.write) {
                moved = crt::write(fds[1], data.data(), static_cast<unsigned>(data.size()));
                ::close(fds[1]);  // the reader below then ends even where the write stopped early
            } else {
                moved = crt::read(fds[0], got.data(), static_cast<unsigned>(got.size()));
            }
        });
        const long call = c.write ? SYS_write : SYS_read;
        EXPECT_TRUE(
            testsupport::WaitUntil([&] { return callerId != 0 && testsupport::AsleepInSystemCall(callerId, call); }));
        pthread_kill(caller.native_handle(), SIGUSR1);
        EXPECT_TRUE(testsupport::WaitUntil([] { return interruptions > 0; }));

        if (c.write) {
            std::string drained;
            char buffer[4096];
            for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) drained.append(buffer, n);
            EXPECT_EQ(drained.size(), full.size() + data.size());
            EXPECT_TRUE(drained == full + data);
        } else {
            const std::string rest = data.substr(c.before.size());
            EXPECT_EQ(::write(fds[1], rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
            ::close(fds[1]);
        }
        caller.join();
        ::close(fds[0]);
        EXPECT_EQ(moved, static_cast<long>(data.size()));
        if (!c.write) {
            EXPECT_TRUE(got == data);
        }
    }
    sigaction(SIGUSR1, &previous, nullptr);
}
#endif
