// The simulated registers without a line: frames in, frames out, with the
// pauses a line is to make carried by the frames sent.
#include "tools/regsim/register_network.h"

#include <gtest/gtest.h>

#include <vector>

#include "tools/regsim/frame_codec.h"

namespace {

using regsim::DecodedFrame;
using regsim::Faults;
using regsim::Frame;
using regsim::NodeBit;
using regsim::RegisterNetwork;
using regsim::Transmission;
using Bytes = std::vector<unsigned char>;

DecodedFrame FromHost(unsigned char sequence, std::uint32_t mask, unsigned char command, Bytes data = {}) {
    return {{sequence, 32, mask, command, std::move(data)}, true};
}

// Node 1 of a network of nodes 1 and 2 has taken "E" as packet 3.
class RegisterNetworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(network.Take(FromHost(1, 0x3, 'N')).sent.empty());
        ASSERT_TRUE(network.Take(FromHost(3, NodeBit(1), 'E')).sent.empty());
    }
    std::vector<Transmission> Poll() { return network.Take(FromHost(0, NodeBit(1), 'S', {3})).sent; }

    RegisterNetwork network{{1, 2}};
};

TEST_F(RegisterNetworkTest, APollIsAnsweredWithTheStatusAndTheAnswerAtOnce) {
    const std::vector<Transmission> sent = Poll();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].frame.frame.data, (Bytes{3, 0, 3}));
    EXPECT_EQ(sent[1].frame.frame.data, Bytes{0});
    for (const Transmission& t : sent) {
        EXPECT_TRUE(t.frame.checksumOk);
        EXPECT_EQ(t.bytes, regsim::EncodeFrame(t.frame.frame));
        EXPECT_EQ(t.delayMs, 0u);
        EXPECT_EQ(t.splitPauseMs, 0u);
        EXPECT_TRUE(t.before.empty());
    }
    EXPECT_EQ(network.Node(1).endOfTransmissions, 1u);
}

// The core waits for nothing: a late answer and a frame in two parts are
// pauses it hands to the line with the frames.
TEST_F(RegisterNetworkTest, TimedFaultsTravelWithTheFramesSent) {
    struct Case {
        const char* name;
        unsigned answerDelayMs, replyDelayMs, splitPauseMs;
        unsigned statusDelay, answerDelay;  // delayMs of the two frames sent
    };
    const Case cases[] = {
        {"a pause before each frame", 300, 0, 0, 300, 300},
        {"a pause before the reply to a poll", 0, 7000, 0, 7000, 0},
        {"both", 300, 7000, 0, 7300, 300},
        {"frames in two parts", 0, 0, 250, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Faults f;
        f.answerDelayMs = k.answerDelayMs;
        f.replyDelayMs = k.replyDelayMs;
        f.splitPauseMs = k.splitPauseMs;
        network.FaultsOf(1) = f;
        const std::vector<Transmission> sent = Poll();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].delayMs, k.statusDelay);
        EXPECT_EQ(sent[1].delayMs, k.answerDelay);
        for (const Transmission& t : sent) EXPECT_EQ(t.splitPauseMs, k.splitPauseMs);
    }
}

// What goes out before a frame, decoded as the host would: the frame for
// another node, then the frame itself (the half frame before it is dropped
// by the next start byte); noise is no frame.
TEST_F(RegisterNetworkTest, BytesSentBeforeAFrameHoldTheFramesReportedBeforeIt) {
    Faults f;
    f.noise = 1;
    f.foreignFrame = 1;
    f.brokenFrames = 1;
    network.FaultsOf(1) = f;
    const std::vector<Transmission> sent = Poll();
    ASSERT_EQ(sent.size(), 2u);
    const Transmission& status = sent[0];
    ASSERT_EQ(status.framesBefore.size(), 1u);
    EXPECT_EQ(status.framesBefore[0].frame.mask, NodeBit(1));  // not the host's
    Bytes line = status.before;
    line.insert(line.end(), status.bytes.begin(), status.bytes.end());
    regsim::FrameDecoder decoder;
    std::vector<DecodedFrame> decoded;
    for (unsigned char b : line)
        if (auto d = decoder.Feed(b)) decoded.push_back(*d);
    ASSERT_EQ(decoded.size(), 2u);
    EXPECT_EQ(decoded[0].frame.mask, status.framesBefore[0].frame.mask);
    EXPECT_EQ(decoded[0].frame.data, status.framesBefore[0].frame.data);
    EXPECT_EQ(decoded[1].frame.mask, NodeBit(32));
    EXPECT_EQ(decoded[1].frame.data, status.frame.frame.data);
    EXPECT_TRUE(sent[1].before.empty());  // each fault fired once
}

TEST_F(RegisterNetworkTest, OnlyALinkStartANodeTakesStartsANewConversation) {
    EXPECT_FALSE(network.Take(FromHost(4, 0x3, 'E')).newConversation);
    network.FaultsOf(2).silent = true;
    EXPECT_FALSE(network.Take(FromHost(5, NodeBit(2), 'N')).newConversation);
    EXPECT_FALSE(network.Take(FromHost(5, NodeBit(4), 'N')).newConversation);  // nobody there
    DecodedFrame damaged = FromHost(5, 0x3, 'N');
    damaged.checksumOk = false;
    EXPECT_FALSE(network.Take(damaged).newConversation);
    EXPECT_EQ(network.Node(1).lastReceived, 4);  // the damaged link start was not taken
    EXPECT_TRUE(network.Take(FromHost(5, 0x3, 'N')).newConversation);
    EXPECT_EQ(network.Node(1).lastReceived, 5);
}

}  // namespace
