#include "platform/crt_io.h"

#include <fcntl.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/temp_dir.h"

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
#endif
