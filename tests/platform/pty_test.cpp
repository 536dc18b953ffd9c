/*
 * Tests for a pseudo-terminal pair, with the raw master on one side and a TerminalPort opened on
 * its slave path on the other. Pair opens both ends, and ReadSome collects bytes from either side
 * with a timeout. The tests check that every byte value passes unchanged and nothing is echoed.
 * They also check that the line survives the port being closed and reopened, that unread output
 * can be discarded, and that closing the master makes the port fail.
 */
#include "platform/pty.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/terminal_read.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Reads until `count` bytes came or a read times out.
Bytes ReadSome(platform::RawTerminal& t, std::size_t count) {
    // On a timeout fewer bytes come back, so a comparison fails instead of hanging the test.
    const std::string got = testsupport::ReadFromLine(t, count);
    return Bytes(got.begin(), got.end());
}

// Failures are recorded with ADD_FAILURE and leave a pointer null, because gtest's fatal
// assertions cannot be used in a constructor; each test then asserts that both pointers are set.
// The port is opened second because its path comes from the master.
struct Pair {
    std::unique_ptr<platform::Pty> master;
    std::unique_ptr<platform::TerminalPort> port;
    Pair() {
        std::string error;
        master = platform::Pty::Open(error);
        if (!master) {
            ADD_FAILURE() << error;
            return;
        }
        port = platform::TerminalPort::Open(master->SlavePath(), error);
        if (!port) ADD_FAILURE() << error;
    }
};

TEST(Pty, EveryByteValuePassesUnchangedBothWays) {
    Pair p;
    ASSERT_TRUE(p.master && p.port);
    // All 256 values, including newline and control characters that a terminal in canonical mode
    // would act on or change.
    Bytes all(256);
    for (unsigned i = 0; i < 256; ++i) all[i] = static_cast<unsigned char>(i);
    ASSERT_TRUE(p.port->WriteAll(all.data(), all.size()));
    EXPECT_EQ(ReadSome(*p.master, all.size()), all);
    ASSERT_TRUE(p.master->WriteAll(all.data(), all.size()));
    EXPECT_EQ(ReadSome(*p.port, all.size()), all);
    // Nothing echoed back to the writer.
    unsigned char b;
    // A Read that gets nothing in its wait returns 0, unlike the -1 of a failed line.
    EXPECT_EQ(p.master->Read(&b, 1, 100), 0);
    EXPECT_EQ(p.port->Read(&b, 1, 100), 0);
}

TEST(Pty, TheLineStaysUpWhileTheHostReopensThePort) {
    Pair p;
    ASSERT_TRUE(p.master && p.port);
    // Closing the port alone gives the master a quiet line (0), not a hangup (-1).
    p.port.reset();
    unsigned char b;
    EXPECT_EQ(p.master->Read(&b, 1, 100), 0);  // quiet, not hung up
    std::string error;
    p.port = platform::TerminalPort::Open(p.master->SlavePath(), error);
    ASSERT_TRUE(p.port) << error;
    const unsigned char x = 0x41;
    ASSERT_TRUE(p.port->WriteAll(&x, 1));
    EXPECT_EQ(ReadSome(*p.master, 1), Bytes{0x41});
}

TEST(Pty, UnreadOutputCanBeDiscarded) {
    Pair p;
    ASSERT_TRUE(p.master && p.port);
    const Bytes stale = {1, 2, 3};
    ASSERT_TRUE(p.master->WriteAll(stale.data(), stale.size()));
    // Any stale byte left over would arrive before the fresh one, so reading just one byte and
    // getting 9 shows the discard worked.
    p.master->DiscardUnreadOutput();
    const Bytes fresh = {9};
    ASSERT_TRUE(p.master->WriteAll(fresh.data(), fresh.size()));
    // Bytes arrive in order: a stale byte left over would come first.
    EXPECT_EQ(ReadSome(*p.port, 1), fresh);
}

TEST(Pty, ClosingTheMasterFailsTheHostsPort) {
    Pair p;
    ASSERT_TRUE(p.master && p.port);
    p.master->Close();
    unsigned char b = 0;
    // After the master closes, the port's read fails with a message, its write fails, and the
    // master's own read fails too.
    EXPECT_EQ(p.port->Read(&b, 1, 1000), -1);
    EXPECT_FALSE(p.port->LastError().empty());
    EXPECT_FALSE(p.port->WriteAll(&b, 1));
    EXPECT_EQ(p.master->Read(&b, 1, 10), -1);
}

TEST(Pty, OpeningAMissingDeviceFails) {
    std::string error;
    // The error text names the device that could not be opened.
    EXPECT_FALSE(platform::TerminalPort::Open("/dev/pts/no-such-terminal", error));
    EXPECT_NE(error.find("no-such-terminal"), std::string::npos);
}

}  // namespace
