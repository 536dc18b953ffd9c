/*
 * Tests the cmyio file object and the recursive Mutex. Each cmyio test works in its own temporary
 * directory and, after a failing call, checks the error code and context message in
 * ErrorHandling's last-error record. The cases cover the five open modes, the position the object
 * keeps apart from its descriptor, seeking from the three origins, truncation, closing, getline's
 * line splitting and stored-name length. The descriptor checks run only on POSIX systems, since
 * they read /proc/self/fd and call fcntl.
 */
#include "core/base/cmyio.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/base/error_handling.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

#ifndef _WIN32
// The result is only compared between two calls, so any descriptor the listing holds while it runs
// cancels out.
size_t OpenDescriptors() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}
#endif

class Cmyio : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    // Fetched once per fixture: the checks rely on each failing call updating this same record.
    ErrorInfo* last = ErrorHandling::GetLastError();
};

}  // namespace

TEST_F(Cmyio, StartsClosed) {
    cmyio f;
    EXPECT_FALSE(f.is_open());
    EXPECT_EQ(f.handle(), -1);
    EXPECT_STREQ(f.filename(), "");
    EXPECT_EQ(f.tell(), 0);
}

TEST_F(Cmyio, InvalidModesAreRefused) {
    // None of these values is one of the five OPEN_ modes.
    for (int mode : {0, 6, -1, 0x80}) {
        cmyio f;
        EXPECT_FALSE(f.open(dir.file("x").c_str(), mode, false, false)) << mode;
        EXPECT_FALSE(f.is_open());
        EXPECT_EQ(last->code, ErrorHandling::ERR_OPEN);
    }
    cmyio f;
    // The context gives the mode as two-digit hex, so 6 reads "0x06".
    f.open(dir.file("x").c_str(), 6);
    EXPECT_STREQ(last->context, "Invalid access mode (mode = 0x06)");
    EXPECT_FALSE(cmyio::access(dir.file("x").c_str(), 0));  // nothing created
}

TEST_F(Cmyio, ModesCreateAndTruncateAsTabled) {
    struct Case {
        int mode;
        bool creates;
        bool truncates;
        bool reads;
        bool writes;
    };
    // OPEN_READ is the only mode that refuses a missing file, and only the two CREATE modes empty
    // an existing one.
    const Case cases[] = {
        {cmyio::OPEN_READ, false, false, true, false},           {cmyio::OPEN_WRITE, true, false, false, true},
        {cmyio::OPEN_READ_WRITE, true, false, true, true},       {cmyio::OPEN_CREATE_WRITE, true, true, false, true},
        {cmyio::OPEN_CREATE_READ_WRITE, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // A separate name for each mode keeps one case's file from affecting the next.
        std::string missing = dir.file("missing" + std::to_string(c.mode));
        cmyio m;
        EXPECT_EQ(m.open(missing.c_str(), c.mode), c.creates);
        EXPECT_EQ(cmyio::access(missing.c_str(), 0), c.creates);
        if (!c.creates) {
            EXPECT_EQ(last->code, ErrorHandling::ERR_OPEN);
            EXPECT_EQ(std::string(last->context), "Can't open \"" + missing + "\"");
            EXPECT_FALSE(m.is_open());
        }

        std::string existing = dir.file("existing" + std::to_string(c.mode));
        WriteFile(existing, "0123456789");
        cmyio e;
        ASSERT_TRUE(e.open(existing.c_str(), c.mode));
        EXPECT_EQ(ReadFile(existing).size(), c.truncates ? 0u : 10u);
        char buffer[4];
        unsigned n = 4;
        // A truncated file opened for reading still reads as a success, because reading at the end
        // returns true with a count of zero.
        EXPECT_EQ(e.read(buffer, n), c.reads);
        n = 2;
        EXPECT_EQ(e.write("ab", n), c.writes);
        // A refused write reports ERR_WRITE and sets the count to 0.
        if (!c.writes) {
            EXPECT_EQ(last->code, ErrorHandling::ERR_WRITE);
            EXPECT_EQ(n, 0u);
        }
    }
}

TEST_F(Cmyio, WriteAndReadKeepTheirOwnPosition) {
    std::string path = dir.file("data.f");
    cmyio f;
    ASSERT_TRUE(f.open(path.c_str(), cmyio::OPEN_CREATE_READ_WRITE));
    std::string data;
    // 40 letters: A to Z, then A to N.
    for (int i = 0; i < 40; ++i) data += static_cast<char>('A' + i % 26);
    unsigned n = static_cast<unsigned>(data.size());
    ASSERT_TRUE(f.write(data.data(), n));
    EXPECT_EQ(n, 40u);
    EXPECT_EQ(f.tell(), 40);
    EXPECT_EQ(ReadFile(path), data);  // visible to others at once

    ASSERT_TRUE(f.lseek(0L, 0));
    char a[10], b[10];
    ASSERT_TRUE(f.read(a, 10u));
    // Someone moves the descriptor: the next read still follows on.
    ASSERT_EQ(::lseek(f.handle(), 30, SEEK_SET), 30);
    // The object seeks back to its own position (10) before reading, so b gets bytes 10 to 19, not
    // 30 to 39.
    ASSERT_TRUE(f.read(b, 10u));
    EXPECT_EQ(std::string(a, 10), data.substr(0, 10));
    EXPECT_EQ(std::string(b, 10), data.substr(10, 10));
    EXPECT_EQ(f.tell(), 20);
}

TEST_F(Cmyio, ReadingAtTheEndIsASuccessWithCountZero) {
    std::string path = dir.file("short");
    WriteFile(path, "12345");
    cmyio f;
    ASSERT_TRUE(f.open(path.c_str(), cmyio::OPEN_READ));
    char buffer[16];
    unsigned n = 16;
    ASSERT_TRUE(f.read(buffer, n));
    EXPECT_EQ(n, 5u);  // short read
    long offset = 0;
    // Origin 2 counts from the end: offset 0 gives 5, which lseek writes back through offset.
    ASSERT_TRUE(f.lseek(offset, 2));
    EXPECT_EQ(offset, 5);
    EXPECT_EQ(f.tell(), 5);
    n = 16;
    EXPECT_TRUE(f.read(buffer, n));
    EXPECT_EQ(n, 0u);
}

TEST_F(Cmyio, SeekOriginsAndTheirFailures) {
    std::string path = dir.file("seek.f");
    WriteFile(path, "0123456789");
    cmyio f;
    ASSERT_TRUE(f.open(path.c_str(), cmyio::OPEN_READ_WRITE));
    long offset = 4;
    ASSERT_TRUE(f.lseek(offset, 0));
    offset = 3;
    // From the current position: 4 + 3 = 7.
    ASSERT_TRUE(f.lseek(offset, 1));
    EXPECT_EQ(offset, 7);
    offset = -2;
    // From the end: 10 - 2 = 8.
    ASSERT_TRUE(f.lseek(offset, 2));
    EXPECT_EQ(offset, 8);

    offset = 0;
    // Origin 3 fails with the seek error naming the path, while origin 7 is refused with a message
    // that gives the origin in hex.
    EXPECT_FALSE(f.lseek(offset, 3));
    EXPECT_EQ(last->code, ErrorHandling::ERR_SEEK);
    EXPECT_EQ(std::string(last->context), "Error seeking on \"" + path + "\"");

    EXPECT_FALSE(f.lseek(0L, 7));
    EXPECT_EQ(last->code, ErrorHandling::ERR_SEEK);
    EXPECT_STREQ(last->context, "Invalid lseek operation (from = 0x07)");

    offset = -100;
    // A negative position from the start fails, and both offset and position stay as they were.
    EXPECT_FALSE(f.lseek(offset, 0));
    EXPECT_EQ(offset, -100);
    EXPECT_EQ(f.tell(), 8);  // failed seeks leave the position
}

TEST_F(Cmyio, AFailedSeekFailsTheTransfer) {
    // Past the 32-bit offsets of the file object the position can no longer
    // be applied: the next transfer must fail rather than move data elsewhere.
    std::string path = dir.file("far.f");
    cmyio f;
    ASSERT_TRUE(f.open(path.c_str(), cmyio::OPEN_CREATE_READ_WRITE));
    // 0x7FFFFFF8 + 16 = 0x80000008, just past the largest signed 32-bit offset.
    ASSERT_TRUE(f.lseek(0x7FFFFFF8L, 0));
    unsigned n = 16;
    if (!f.write("0123456789ABCDEF", n) || n != 16) GTEST_SKIP() << "no room for a sparse file";
    EXPECT_EQ(f.tell(), 0x80000008L);
    n = 4;
    // The seek to 0x80000008 before this write fails, so nothing is written.
    EXPECT_FALSE(f.write("abcd", n));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(last->code, ErrorHandling::ERR_SEEK);
    EXPECT_EQ(std::string(last->context), "Error seeking on \"" + std::string(f.filename()) + "\"");
    char buffer[4];
    n = 4;
    EXPECT_FALSE(f.read(buffer, n));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(last->code, ErrorHandling::ERR_SEEK);
    EXPECT_EQ(f.tell(), 0x80000008L);

    // A closed object: the seek before the transfer fails the same way.
    cmyio closed;
    n = 4;
    EXPECT_FALSE(closed.read(buffer, n));
    EXPECT_EQ(last->code, ErrorHandling::ERR_SEEK);
    n = 4;
    EXPECT_FALSE(closed.write("abcd", n));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(last->code, ErrorHandling::ERR_SEEK);
}

// Truncating to a larger size pads the file with zero bytes. On a closed object, truncate and sync
// still return true.
TEST_F(Cmyio, TruncateCutsAndExtendsAndIsAlwaysTrue) {
    std::string path = dir.file("t.f");
    WriteFile(path, "0123456789");
    cmyio f;
    ASSERT_TRUE(f.open(path.c_str(), cmyio::OPEN_READ_WRITE));
    EXPECT_TRUE(f.truncate(4));
    EXPECT_EQ(ReadFile(path), "0123");
    EXPECT_TRUE(f.truncate(6));
    EXPECT_EQ(ReadFile(path), std::string("0123\0\0", 6));
    cmyio closed;
    EXPECT_TRUE(closed.truncate(0));
    EXPECT_TRUE(closed.sync());
}

TEST_F(Cmyio, CloseEmptiesTheNameAndFailsOnAClosedObject) {
    std::string path = dir.file("c.f");
    cmyio f;
    ASSERT_TRUE(f.open(path.c_str(), cmyio::OPEN_CREATE_WRITE));
    EXPECT_EQ(std::string(f.filename()), path);
    EXPECT_TRUE(f.close());
    EXPECT_FALSE(f.is_open());
    EXPECT_STREQ(f.filename(), "");
    // A second close fails with ERR_CLOSE, and its context holds the now-empty name.
    EXPECT_FALSE(f.close());
    EXPECT_EQ(last->code, ErrorHandling::ERR_CLOSE);
    EXPECT_STREQ(last->context, "Error closing file \"\"");
}

// Descriptor checks through fcntl and /proc/self/fd: POSIX only.
#ifndef _WIN32
TEST_F(Cmyio, AFailedCloseNeverClosesAReusedDescriptorLater) {
    std::string path = dir.file("c.f"), other = dir.file("other");
    int reused;
    {
        cmyio f;
        ASSERT_TRUE(f.open(path.c_str(), cmyio::OPEN_CREATE_WRITE));
        ::close(f.handle());  // released behind the object's back
        // Closing fails because the descriptor is already gone, yet the object still counts as
        // closed.
        EXPECT_FALSE(f.close());
        EXPECT_EQ(last->code, ErrorHandling::ERR_CLOSE);
        EXPECT_EQ(std::string(last->context), "Error closing file \"" + path + "\"");
        EXPECT_FALSE(f.is_open());
        // POSIX open returns the lowest free descriptor, so this may take the number f held.
        reused = ::open(other.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(reused, 0);
    }  // the destructor must leave `reused` alone
    // F_GETFD returns -1 on a closed descriptor, so success shows that the destructor did not
    // close it again.
    EXPECT_NE(fcntl(reused, F_GETFD), -1);
    ::close(reused);
}

TEST_F(Cmyio, ReopeningReleasesTheHeldDescriptor) {
    std::string a = dir.file("a.f"), b = dir.file("b.f");
    cmyio f;
    ASSERT_TRUE(f.open(a.c_str(), cmyio::OPEN_CREATE_READ_WRITE));
    ASSERT_TRUE(f.write("x", 1u));
    // Counted while the first file is open.
    size_t held = OpenDescriptors();
    ASSERT_TRUE(f.open(b.c_str(), cmyio::OPEN_CREATE_READ_WRITE));
    EXPECT_EQ(OpenDescriptors(), held);  // the first one was closed, not leaked
    // The second file starts at position 0.
    EXPECT_EQ(f.tell(), 0);
    EXPECT_EQ(std::string(f.filename()), b);
    // The first file keeps the byte written before the reopen.
    EXPECT_EQ(ReadFile(a), "x");
    // An invalid mode leaves the open object as it was.
    EXPECT_FALSE(f.open(a.c_str(), 0));
    EXPECT_TRUE(f.is_open());
    EXPECT_EQ(std::string(f.filename()), b);
}

#endif

TEST_F(Cmyio, LongPathsOpenWithoutOverrunningTheName) {
    // A 60-character directory and a 100-character name make the path longer than the stored name
    // can hold.
    std::string sub = dir.file(std::string(60, 'd'));
    ASSERT_TRUE(std::filesystem::create_directory(sub));
    std::string path = sub + "/" + std::string(100, 'n') + ".f";
    cmyio f;
    ASSERT_TRUE(f.open(path.c_str(), cmyio::OPEN_CREATE_READ_WRITE));
    // filename() keeps only the first MAX_NAME characters, but the open used the whole path, as
    // the write landing in path shows.
    EXPECT_EQ(std::strlen(f.filename()), cmyio::MAX_NAME);
    EXPECT_EQ(std::string(f.filename()), path.substr(0, cmyio::MAX_NAME));
    ASSERT_TRUE(f.write("data", 4u));
    EXPECT_EQ(ReadFile(path), "data");
}

TEST_F(Cmyio, AccessChecksTheModes) {
    std::string path = dir.file("acc");
    // Mode 0 fails before the file exists, and modes 0, 4 and 6 all succeed once it does.
    EXPECT_FALSE(cmyio::access(path.c_str(), 0));
    WriteFile(path, "");
    EXPECT_TRUE(cmyio::access(path.c_str(), 0));
    EXPECT_TRUE(cmyio::access(path.c_str(), 4));
    EXPECT_TRUE(cmyio::access(path.c_str(), 6));
}

TEST_F(Cmyio, GetlineCutsAfterTheFirstNewline) {
    std::string path = dir.file("lines");
    WriteFile(path, "one\r\ntwo\nthree");
    cmyio f;
    ASSERT_TRUE(f.open(path.c_str(), cmyio::OPEN_READ));
    char buffer[64];
    unsigned n = sizeof buffer;
    ASSERT_TRUE(f.getline(buffer, n));
    EXPECT_STREQ(buffer, "one\r\n");
    EXPECT_EQ(n, 5u);
    // The position moves by exactly the five bytes returned.
    EXPECT_EQ(f.tell(), 5);
    n = sizeof buffer;
    ASSERT_TRUE(f.getline(buffer, n));
    EXPECT_STREQ(buffer, "two\n");
    n = 4;  // room for three bytes and the terminator
    // getline keeps "\r" and "\n", and n comes back as the count stored, without the terminator.
    // With room for three bytes the line stops at "thr", and the next call returns "ee".
    ASSERT_TRUE(f.getline(buffer, n));
    EXPECT_STREQ(buffer, "thr");
    EXPECT_EQ(n, 3u);
    n = sizeof buffer;
    ASSERT_TRUE(f.getline(buffer, n));
    EXPECT_STREQ(buffer, "ee");
    n = sizeof buffer;
    ASSERT_TRUE(f.getline(buffer, n));
    // At the end of the file, getline succeeds with an empty string and a count of zero.
    EXPECT_EQ(n, 0u);
    EXPECT_STREQ(buffer, "");
}

TEST_F(Cmyio, GetlineWithSizeZeroWritesNothing) {
    std::string path = dir.file("lines");
    WriteFile(path, "abc\n");
    cmyio f;
    ASSERT_TRUE(f.open(path.c_str(), cmyio::OPEN_READ));
    char guard[4] = {'#', '#', '#', '#'};
    unsigned n = 0;
    // With size 0, nothing is stored, not even a terminator, and the position stays at 0.
    EXPECT_TRUE(f.getline(guard, n));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(std::string(guard, 4), "####");
    EXPECT_EQ(f.tell(), 0);
}

TEST_F(Cmyio, FreeLayerStubs) {
    // These calls have no visible effect: mysync returns 0 even for descriptor -1, and begin, end
    // and abort leave the object closed.
    EXPECT_FALSE(InTransaction());
    EXPECT_EQ(mysync(-1), 0);
    cmyio f;
    f.begin();
    f.end();
    f.abort();
    EXPECT_FALSE(f.is_open());
}

TEST(MutexTest, OwnerMayEnterAgainAndLeavesAsOften) {
    Mutex m;
    m.Enter();
    // Each Enter needs its own Leave. Until both are matched, another thread's TryEnter fails.
    m.Enter();  // would deadlock if not recursive
    std::atomic<bool> got{true};
    std::thread([&] {
        got = m.TryEnter();
        if (got) m.Leave();
    }).join();
    EXPECT_FALSE(got);
    m.Leave();
    std::thread([&] {
        got = m.TryEnter();
        if (got) m.Leave();
    }).join();
    EXPECT_FALSE(got);  // still held once
    m.Leave();
    std::thread([&] {
        got = m.TryEnter();
        if (got) m.Leave();
    }).join();
    EXPECT_TRUE(got);
    Mutex::Init();
}

TEST(MutexTest, SerialisesThreads) {
    Mutex m("ignored");
    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 10000; ++i) {
            m.Enter();
            ++counter;
            m.Leave();
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    // 2 × 10000 increments; any lost update would make the count lower.
    EXPECT_EQ(counter, 20000);
}
