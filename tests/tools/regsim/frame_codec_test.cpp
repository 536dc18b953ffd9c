#include "tools/regsim/frame_codec.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using regsim::DecodedFrame;
using regsim::Frame;
using Bytes = std::vector<unsigned char>;

Frame MakeFrame(unsigned char seq, unsigned char src, std::uint32_t mask, unsigned char cmd, Bytes data) {
    return {seq, src, mask, cmd, std::move(data)};
}

std::vector<DecodedFrame> DecodeAll(const Bytes& bytes) {
    regsim::FrameDecoder decoder;
    std::vector<DecodedFrame> out;
    for (unsigned char b : bytes)
        if (auto f = decoder.Feed(b)) out.push_back(*f);
    return out;
}

// An end of transmission ("E", no data, sequence 5, from node 32 to nodes 1
// and 2: its mask byte 03 escaped), and a status poll (sequence 0, from node
// 32 to node 1, data 02: data and checksum escaped).
const Bytes kEndOfTransmission = {0x02, 0x05, 0x20, 0x1B, 0x03, 0x00, 0x00, 0x00, 0x45, 0x03, 0x00, 0x00};
const Bytes kStatusPoll = {0x02, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x53, 0x1B, 0x02, 0x03, 0x1B, 0x02, 0x00};

TEST(FrameCodec, EncodesTheEndOfTransmissionAndAStatusPollByteForByte) {
    EXPECT_EQ(regsim::EncodeFrame(MakeFrame(5, 32, 3, 'E', {})), kEndOfTransmission);
    EXPECT_EQ(regsim::EncodeFrame(MakeFrame(0, 32, 1, 'S', {0x02})), kStatusPoll);
}

TEST(FrameCodec, DecodesTheEndOfTransmissionAndAStatusPoll) {
    auto e = DecodeAll(kEndOfTransmission);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_TRUE(e[0].checksumOk);
    EXPECT_EQ(e[0].frame.sequence, 5);
    EXPECT_EQ(e[0].frame.source, 32);
    EXPECT_EQ(e[0].frame.mask, 3u);
    EXPECT_EQ(e[0].frame.command, 'E');
    EXPECT_TRUE(e[0].frame.data.empty());

    auto s = DecodeAll(kStatusPoll);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_TRUE(s[0].checksumOk);
    EXPECT_EQ(s[0].frame.sequence, 0);
    EXPECT_EQ(s[0].frame.mask, 1u);
    EXPECT_EQ(s[0].frame.command, 'S');
    EXPECT_EQ(s[0].frame.data, Bytes{0x02});
}

TEST(FrameCodec, ChecksumAddsDataBytesAsSigned) {
    struct Case {
        Bytes data;
        std::uint16_t sum;
    } cases[] = {
        {{0x01, 0xFF}, 0x0000}, {{0x80}, 0xFF80}, {{0xFF, 0xFF, 0xFF}, 0xFFFD}, {{}, 0x0000}, {{0x7F, 0x01}, 0x0080}};
    for (const Case& c : cases) EXPECT_EQ(regsim::Checksum(c.data), c.sum);
}

TEST(FrameCodec, EscapesControlBytesInHeaderDataAndChecksum) {
    // Sequence 0x1B, a mask byte 0x02 and the data bytes 0x1B and 0x03 are
    // escaped; the checksum 0xFFEB needs none.
    const Bytes got = regsim::EncodeFrame(MakeFrame(0x1B, 1, 0x02, 'D', {0x1B, 0x03, 0xCD}));
    EXPECT_EQ(got, (Bytes{0x02, 0x1B, 0x1B, 0x01, 0x1B, 0x02, 0x00, 0x00, 0x00, 'D', 0x1B, 0x1B, 0x1B, 0x03, 0xCD, 0x03,
                          0xEB, 0xFF}));
    // A checksum byte 0x03 is escaped too.
    const Bytes low3 = regsim::EncodeFrame(MakeFrame(1, 1, 1, 'X', {0x03}));
    EXPECT_EQ(low3, (Bytes{0x02, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 'X', 0x1B, 0x03, 0x03, 0x1B, 0x03, 0x00}));
}

TEST(FrameCodec, DecoderSkipsNoiseAndBrokenFramesAndRestartsOnStx) {
    Bytes wire = {0x41, 0x00, 0xFF, 0x03, 0x55};        // noise, a stray ETX among it
    wire.insert(wire.end(), {0x02, 0x07, 0x20, 0x01});  // a frame that breaks off
    wire.insert(wire.end(), kEndOfTransmission.begin(), kEndOfTransmission.end());
    auto frames = DecodeAll(wire);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].frame.sequence, 5);
    EXPECT_TRUE(frames[0].checksumOk);
}

TEST(FrameCodec, DecoderFlagsAWrongChecksumAndGoesOn) {
    Bytes bad = regsim::EncodeFrame(MakeFrame(9, 4, 8, 'c', {0x0B}), 1);
    bad.insert(bad.end(), kStatusPoll.begin(), kStatusPoll.end());
    auto frames = DecodeAll(bad);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_FALSE(frames[0].checksumOk);
    EXPECT_EQ(frames[0].frame.data, Bytes{0x0B});
    EXPECT_TRUE(frames[1].checksumOk);
}

TEST(FrameCodec, AnEscapedStxIsAByteNotAFrameStart) {
    // ESC STX before a frame: the STX is taken as a plain byte, so the frame
    // that follows it is lost, as on the wire.
    Bytes wire = {0x1B};
    wire.insert(wire.end(), kEndOfTransmission.begin(), kEndOfTransmission.end());
    EXPECT_TRUE(DecodeAll(wire).empty());
}

TEST(FrameCodec, RoundTripsEveryByteValue) {
    Bytes data(256);
    for (unsigned i = 0; i < 256; ++i) data[i] = static_cast<unsigned char>(i);
    const Frame f = MakeFrame(0x03, 0x1B, 0x02031B00, 'M', data);
    auto frames = DecodeAll(regsim::EncodeFrame(f));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frames[0].checksumOk);
    EXPECT_EQ(frames[0].frame.sequence, 0x03);
    EXPECT_EQ(frames[0].frame.source, 0x1B);
    EXPECT_EQ(frames[0].frame.mask, 0x02031B00u);
    EXPECT_EQ(frames[0].frame.data, data);
}

TEST(FrameCodec, OverlongDataIsDropped) {
    const Bytes big(regsim::FrameDecoder::MAX_DATA + 1, 0x41);
    EXPECT_TRUE(DecodeAll(regsim::EncodeFrame(MakeFrame(1, 1, 1, 'M', big))).empty());
    const Bytes fits(regsim::FrameDecoder::MAX_DATA, 0x41);
    EXPECT_EQ(DecodeAll(regsim::EncodeFrame(MakeFrame(1, 1, 1, 'M', fits))).size(), 1u);
}

TEST(FrameCodec, NodeBitFollowsTheModuloRule) {
    EXPECT_EQ(regsim::NodeBit(1), 0x1u);
    EXPECT_EQ(regsim::NodeBit(2), 0x2u);
    EXPECT_EQ(regsim::NodeBit(32), 0x80000000u);
    EXPECT_EQ(regsim::NodeBit(0), 0x80000000u);
    EXPECT_EQ(regsim::NodeBit(33), 0x1u);
}

}  // namespace
