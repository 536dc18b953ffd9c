// Link frames: the writer byte for byte, the checksum, the decoder alone
// (byte strings and the frames and drops they give), and the frame reader
// over an in-memory driver (noise, broken and foreign frames, time-outs,
// over-long frames).
#include "core/link/frame.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/link/communications.h"
#include "fake_driver.h"

namespace {

using linktest::Bytes;
using linktest::FakeDriver;
using linktest::RegisterFrame;

// Two frames byte for byte: an end of transmission (EotFrame: "E", no data,
// sequence 5, from node 32 to nodes 1 and 2: its mask byte 03 escaped), and
// a status poll (PollFrame: sequence 0, from node 32 to node 1, data 02: data
// and checksum escaped).
const Bytes EotFrame{0x02, 0x05, 0x20, 0x1B, 0x03, 0x00, 0x00, 0x00, 0x45, 0x03, 0x00, 0x00};
const Bytes PollFrame{0x02, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0x53, 0x1B, 0x02, 0x03, 0x1B, 0x02, 0x00};

Bytes Framed(const Bytes& data, unsigned sequence, unsigned char source, unsigned long mask, Comm::Commands command) {
    std::vector<char> out(Comm::MaxFrameSize(static_cast<unsigned>(data.size())) + 16, '\x55');
    const int n =
        Comm::AddFrame(data.data(), static_cast<unsigned>(data.size()), sequence, source, mask, command, out.data());
    // Nothing is written past the returned length.
    EXPECT_EQ(out[static_cast<size_t>(n)], '\x55');
    return Bytes(out.begin(), out.begin() + n);
}

TEST(AddFrame, WritesAnEndOfTransmissionAndAStatusPollByteForByte) {
    EXPECT_EQ(Framed({}, 5, 32, 3, Comm::EndTransmission), EotFrame);
    EXPECT_EQ(Framed({0x02}, 0, 32, 1, Comm::StatusPoll), PollFrame);
}

TEST(AddFrame, EscapesDataMaskAndChecksumBytes) {
    // Data 1B: escaped, and its checksum 0x001B too.
    EXPECT_EQ(Framed({0x1B}, 1, 32, 0x0200, Comm::ClearFile),
              (Bytes{0x02, 0x01, 0x20, 0x00, 0x1B, 0x02, 0x00, 0x00, 0x63, 0x1B, 0x1B, 0x03, 0x1B, 0x1B, 0x00}));
    // Checksum 0x0003 goes out as 1B 03 00.
    Bytes frame = Framed({0x01, 0x02}, 7, 32, 1, Comm::ClearFile);
    EXPECT_EQ(Bytes(frame.end() - 3, frame.end()), (Bytes{0x1B, 0x03, 0x00}));
}

TEST(AddFrame, WorstCaseEscapingFitsTheCommandBuffer) {
    // A full multiple-update block of 516 data bytes that all need escaping.
    Bytes data(516, 0x1B);
    const Bytes frame = Framed(data, 0x02, 0x03, 0x1B1B0302, Comm::MultipleUpdateRecords);
    EXPECT_LE(frame.size(), sizeof Comm::Client::CommandBuffer);
    // STX, six escaped header bytes and the command, the data, ETX, the
    // checksum 0x366C (neither byte escaped).
    EXPECT_EQ(frame.size(), 1 + 2 * 6 + 1 + 2 * 516 + 1 + 2u);
    EXPECT_GE(sizeof Comm::Client::CommandBuffer, Comm::MaxFrameSize(Comm::MAX_COMMAND_DATA));
}

TEST(GetChecksum, AddsDataBytesAsSignedValues) {
    struct Case {
        Bytes data;
        unsigned short sum;
    };
    const Case cases[] = {
        {{0x01, 0xFF}, 0x0000}, {{0x80}, 0xFF80}, {{0xFF, 0xFF, 0xFF}, 0xFFFD}, {{}, 0x0000}, {{0x7F, 0x7F}, 0x00FE}};
    for (const Case& c : cases)
        EXPECT_EQ(Comm::GetChecksum(reinterpret_cast<const char*>(c.data.data()), c.data.size()), c.sum);
    // A long run of -128 wraps below zero, modulo 65536.
    Bytes low(600, 0x80);
    EXPECT_EQ(Comm::GetChecksum(reinterpret_cast<const char*>(low.data()), low.size()),
              static_cast<unsigned short>(65536 - 600 * 128 % 65536));
}

TEST(GotToEscape, OnlyTheThreeControlValues) {
    for (unsigned b = 0; b < 256; ++b)
        EXPECT_EQ(Comm::GotToEscape(static_cast<unsigned char>(b)), b == 0x02 || b == 0x03 || b == 0x1B) << b;
}

using Event = Comm::FrameDecoder::Event;

// What the decoder gave for one byte: a frame (its header and data) or a drop.
struct Outcome {
    Event event = Event::None;
    unsigned sequence = 0;
    unsigned source = 0;
    std::uint32_t mask = 0;
    unsigned command = 0;
    Bytes data;
    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* out) {
    static const char* const names[] = {"None", "Frame", "Restarted", "MisplacedEtx", "TooLong", "BadChecksum"};
    *out << names[static_cast<int>(o.event)];
    if (o.event != Event::Frame) return;
    *out << "{seq " << o.sequence << ", src " << o.source << ", mask 0x" << std::hex << o.mask << ", cmd 0x"
         << o.command << ", data";
    for (unsigned char b : o.data) *out << ' ' << static_cast<unsigned>(b);
    *out << std::dec << '}';
}

Outcome GoodFrame(unsigned sequence, unsigned source, std::uint32_t mask, unsigned command, Bytes data) {
    return {Event::Frame, sequence, source, mask, command, std::move(data)};
}
Outcome Drop(Event event) {
    Outcome o;
    o.event = event;
    return o;
}

// Feeds `line` to a decoder whose data area holds `capacity` bytes; the
// outcomes of the bytes that gave one, in order.
std::vector<Outcome> Decode(const Bytes& line, unsigned capacity = Comm::BUFFER_SIZE) {
    std::vector<char> area(capacity);
    Comm::FrameDecoder decoder(area.data(), capacity);
    std::vector<Outcome> out;
    for (unsigned char b : line) {
        const Event event = decoder.Feed(b);
        if (event == Event::None) continue;
        if (event != Event::Frame) {
            out.push_back(Drop(event));
            continue;
        }
        EXPECT_FALSE(decoder.InFrame());
        const Comm::FrameHeader& h = decoder.Header();
        out.push_back(
            GoodFrame(h.sequence, h.source, h.mask, h.command, Bytes(area.begin(), area.begin() + decoder.Length())));
    }
    return out;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// What EotFrame decodes to.
const Outcome FrameE = GoodFrame(5, 32, 3, 'E', {});

TEST(FrameDecoder, ByteStringsGiveTheirFramesAndDrops) {
    struct Case {
        const char* name;
        Bytes line;
        std::vector<Outcome> want;
        unsigned capacity = Comm::BUFFER_SIZE;
    };
    const Bytes broken(EotFrame.begin(), EotFrame.begin() + 6);
    const Case cases[] = {
        {"a status poll, data and checksum escaped", PollFrame, {GoodFrame(0, 32, 1, 'S', {0x02})}},
        {"escaped header and data bytes",
         // Sequence 02, source 03, mask 0000001B, data 1B 02 1B 01 1B with
         // the checksum 0x0054.
         {0x02, 0x1B, 0x02, 0x1B, 0x03, 0x1B, 0x1B, 0x00, 0x00, 0x00, 0x41, 0x1B,
          0x1B, 0x1B, 0x02, 0x1B, 0x1B, 0x01, 0x1B, 0x1B, 0x03, 0x54, 0x00},
         {GoodFrame(2, 3, 0x1B, 'A', {0x1B, 0x02, 0x1B, 0x01, 0x1B})}},
        {"a checksum byte 03 comes escaped",
         {0x02, 0x07, 0x20, 0x01, 0x00, 0x00, 0x00, 0x63, 0x01, 0x1B, 0x02, 0x03, 0x1B, 0x03, 0x00},
         {GoodFrame(7, 32, 1, 'c', {0x01, 0x02})}},
        {"an escaped ETX is data",
         {0x02, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x41, 0x1B, 0x03, 0x03, 0x1B, 0x03, 0x00},
         {GoodFrame(1, 1, 1, 'A', {0x03})}},
        {"no data", EotFrame, {FrameE}},
        {"every mask is delivered: the node is the reader's to judge",
         {0x02, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x41, 0x03, 0x00, 0x00},
         {GoodFrame(1, 1, 0, 'A', {})}},
        {"noise before a frame", Join({{0x41, 0x00, 0xFF, 0x7E, 0x1B, 0x1B}, EotFrame}), {FrameE}},
        {"two frames back to back", Join({EotFrame, EotFrame}), {FrameE, FrameE}},
        {"STX in the header restarts", Join({broken, EotFrame}), {Drop(Event::Restarted), FrameE}},
        {"STX in the data restarts",
         Join({{0x02, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x41, 0x11, 0x22}, EotFrame}),
         {Drop(Event::Restarted), FrameE}},
        {"STX in the checksum restarts",
         Join({{0x02, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x41, 0x03, 0x00}, EotFrame}),
         {Drop(Event::Restarted), FrameE}},
        {"ETX in the header",
         Join({{0x02, 0x05, 0x20, 0x03, 0x00, 0x00}, EotFrame}),
         {Drop(Event::MisplacedEtx), FrameE}},
        {"ETX right after STX", Join({{0x02, 0x03, 0x00, 0x00}, EotFrame}), {Drop(Event::MisplacedEtx), FrameE}},
        {"ETX unescaped in the checksum",
         Join({{0x02, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x41, 0x01, 0x11, 0x03, 0x03, 0x00}, EotFrame}),
         {Drop(Event::MisplacedEtx), FrameE}},
        {"ETX and a checksum outside a frame are noise", Join({{0x03, 0x00, 0x00}, EotFrame}), {FrameE}},
        {"bad checksum",
         Join({{0x02, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x41, 0x10, 0x03, 0x11, 0x00}, EotFrame}),
         {Drop(Event::BadChecksum), FrameE}},
        {"bad checksum in its high byte alone",
         Join({{0x02, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x41, 0x10, 0x03, 0x10, 0x01}, EotFrame}),
         {Drop(Event::BadChecksum), FrameE}},
        {"data that fill the area exactly",
         {0x02, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x41, 0x11, 0x22, 0x44, 0x08, 0x03, 0x7F, 0x00},
         {GoodFrame(1, 1, 1, 'A', {0x11, 0x22, 0x44, 0x08})},
         4},
        {"one data byte too many: the rest of that frame is skipped",
         Join({{0x02, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x41, 0x11, 0x22, 0x44, 0x08, 0x10, 0x03, 0x8F, 0x00},
               EotFrame}),
         {Drop(Event::TooLong), FrameE},
         4},
        {"an escape before STX makes it a plain byte, and the frame is lost", Join({{0x1B}, EotFrame}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Decode(c.line, c.capacity), c.want);
    }
}

TEST(FrameDecoder, ATimeOutDropsTheFrameButLeavesAPendingEscape) {
    char area[Comm::BUFFER_SIZE];
    Comm::FrameDecoder decoder(area, sizeof area);
    EXPECT_FALSE(decoder.InFrame());
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(decoder.Feed(EotFrame[i]), Event::None);
    EXPECT_TRUE(decoder.InFrame());
    decoder.Interrupt();
    EXPECT_FALSE(decoder.InFrame());
    // The end of the frame alone is no frame.
    for (size_t i = 9; i < EotFrame.size(); ++i) EXPECT_EQ(decoder.Feed(EotFrame[i]), Event::None);

    // An escape, a silence, then STX: still the escaped byte, so no frame
    // starts; the next STX does.
    EXPECT_EQ(decoder.Feed(0x1B), Event::None);
    decoder.Interrupt();
    EXPECT_EQ(decoder.Feed(0x02), Event::None);
    EXPECT_FALSE(decoder.InFrame());
    std::vector<Event> events;
    for (unsigned char b : EotFrame) events.push_back(decoder.Feed(b));
    EXPECT_EQ(events.back(), Event::Frame);
    EXPECT_EQ(decoder.Header().sequence, 5);
}

// What the status function was told.
std::vector<std::string> Reported;
void Record(const char* format, ...) { Reported.emplace_back(format); }

struct ReadResult {
    bool ok = false;
    unsigned char sequence = 0;
    unsigned source = 0;
    Comm::Commands command{};
    Bytes data;
};

class ReadPacketTest : public ::testing::Test {
protected:
    void SetUp() override {
        linktest::DrainReceiveBuffer();
        Reported.clear();
    }
    void TearDown() override { linktest::DrainReceiveBuffer(); }

    ReadResult Read(unsigned ownNode) {
        static char data[Comm::BUFFER_SIZE];
        ReadResult r;
        unsigned length = 0;
        r.ok = Comm::ReadPacket(&driver, data, 1000, ownNode, r.sequence, r.source, r.command, length, Record);
        if (r.ok) r.data.assign(data, data + length);
        return r;
    }

    FakeDriver driver;
};

TEST_F(ReadPacketTest, ReadsAStatusPollForItsNode) {
    driver.Feed(PollFrame);
    const ReadResult r = Read(1);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.sequence, 0);
    EXPECT_EQ(r.source, 32u);
    EXPECT_EQ(r.command, Comm::StatusPoll);
    EXPECT_EQ(r.data, Bytes{0x02});
    EXPECT_TRUE(Reported.empty());
    EXPECT_EQ(driver.readCalls, 1u);  // the whole frame in one driver read
}

TEST_F(ReadPacketTest, FrameForAnotherNodeIsDroppedUntilThreeTimeOuts) {
    driver.Feed(PollFrame);
    EXPECT_FALSE(Read(2).ok);
    EXPECT_EQ(Reported, std::vector<std::string>(3, "Tiempo de espera agotado."));
}

TEST_F(ReadPacketTest, NothingArrivingGivesThreeTimeOuts) {
    EXPECT_FALSE(Read(1).ok);
    EXPECT_EQ(Reported, std::vector<std::string>(3, "Tiempo de espera agotado."));
    EXPECT_EQ(driver.timeouts, 3u);
}

TEST_F(ReadPacketTest, SkipsWhatIsNotAGoodFrameForThisNode) {
    const Bytes good = RegisterFrame(9, 4, 0x8, 'A', {0x10, 0x20, 0x03});
    struct Case {
        const char* name;
        Bytes before;
    };
    const Case cases[] = {
        {"noise", {0x41, 0x00, 0xFF, 0x7E, 0x1B, 0x1B}},
        {"broken frame", Bytes(good.begin(), good.begin() + 6)},
        {"wrong checksum", RegisterFrame(8, 4, 0x8, 'A', {0x01}, 1)},
        {"frame for another node", RegisterFrame(8, 4, 0x4, 'A', {0x01})},
        {"ETX inside the header", {0x02, 0x05, 0x20, 0x03, 0x00, 0x00}},
        {"lone ETX and checksum", {0x03, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        linktest::DrainReceiveBuffer();
        Reported.clear();
        Bytes line = c.before;
        line.insert(line.end(), good.begin(), good.end());
        driver.Feed(line);
        const ReadResult r = Read(4);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.sequence, 9);
        EXPECT_EQ(r.data, (Bytes{0x10, 0x20, 0x03}));
        EXPECT_TRUE(Reported.empty());
    }
}

TEST_F(ReadPacketTest, UnescapedStxRestartsWithAFreshMaskAndData) {
    // A frame for node 1 breaks off in its data; the next frame, for node 2,
    // must not inherit node 1's mask bit or the data read so far.
    Bytes line = RegisterFrame(3, 9, 0x1, 'A', {0x11, 0x22, 0x33});
    line.resize(line.size() - 4);
    const Bytes other = RegisterFrame(4, 9, 0x2, 'A', {0x44});
    line.insert(line.end(), other.begin(), other.end());
    driver.Feed(line);
    EXPECT_FALSE(Read(1).ok);

    linktest::DrainReceiveBuffer();
    driver.Feed(line);
    const ReadResult r = Read(2);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.sequence, 4);
    EXPECT_EQ(r.data, Bytes{0x44});
}

TEST_F(ReadPacketTest, EtxRightAfterStxIsABrokenFrameNotTheOldData) {
    // A frame for node 1 breaks off in its data; then STX, ETX and the
    // checksum of those old data. Nothing here is a frame: the data and mask
    // of the broken frame must not be judged again.
    Bytes line = RegisterFrame(3, 9, 0x1, 'A', {0x11, 0x22});
    line.resize(line.size() - 3);  // drop ETX and the checksum
    const unsigned short sum = 0x11 + 0x22;
    line.insert(line.end(), {0x02, 0x03, static_cast<unsigned char>(sum & 0xFF), static_cast<unsigned char>(sum >> 8)});
    driver.Feed(line);
    EXPECT_FALSE(Read(1).ok);
    EXPECT_EQ(Reported.size(), 3u);
}

TEST_F(ReadPacketTest, AllBitsMaskIsAcceptedByEveryNode) {
    for (unsigned node : {1u, 17u, 32u}) {
        driver.Feed(RegisterFrame(1, 5, 0xFFFFFFFF, 'A', {}));
        const ReadResult r = Read(node);
        ASSERT_TRUE(r.ok) << node;
        EXPECT_TRUE(r.data.empty());
    }
}

TEST_F(ReadPacketTest, FrameWithoutDataHasLengthZeroAndChecksumZero) {
    const Bytes frame = RegisterFrame(2, 5, 1, 'A', {});
    EXPECT_EQ(Bytes(frame.end() - 2, frame.end()), (Bytes{0x00, 0x00}));
    driver.Feed(frame);
    const ReadResult r = Read(1);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.data.empty());
}

TEST_F(ReadPacketTest, TimeOutInsideAFrameDropsIt) {
    const Bytes good = RegisterFrame(6, 5, 1, 'A', {0x01, 0x02});
    driver.Feed(Bytes(good.begin(), good.begin() + 5));
    driver.FeedTimeout();
    driver.Feed(Bytes(good.begin() + 5, good.end()));  // the rest alone is no frame
    driver.Feed(good);
    const ReadResult r = Read(1);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.sequence, 6);
    EXPECT_EQ(Reported, std::vector<std::string>{"Tiempo de espera agotado."});
}

// Sparse noise cannot hold a read for ever: the bytes between the time-outs
// do not start their count again, so the third time-out of the call ends it
// although a good frame would come after the fifth.
TEST_F(ReadPacketTest, BytesBetweenTimeOutsDoNotResetTheirCount) {
    for (int i = 0; i < 5; ++i) {
        driver.Feed({0x41, 0x00, 0xFF});
        driver.FeedTimeout();
    }
    driver.Feed(PollFrame);
    EXPECT_FALSE(Read(1).ok);
    EXPECT_EQ(Reported, std::vector<std::string>(3, "Tiempo de espera agotado."));
    EXPECT_EQ(driver.timeouts, 3u);
}

TEST_F(ReadPacketTest, OverLongFrameIsRejectedWithoutOverrunningTheAnswerBuffer) {
    // 1025 data bytes: one more than the answer buffer holds. The reader must
    // stop storing at 1024 (ASan sees any write beyond) and drop the frame.
    Bytes big(1025, 0x41);
    driver.Feed(RegisterFrame(1, 5, 1, 'A', big));
    const Bytes good = RegisterFrame(2, 5, 1, 'A', {0x42});
    driver.Feed(good);
    ReadResult r = Read(1);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.sequence, 2);
    EXPECT_EQ(r.data, Bytes{0x42});

    // Exactly 1024 bytes still fit.
    driver.Feed(RegisterFrame(3, 5, 1, 'A', Bytes(1024, 0x43)));
    r = Read(1);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.data.size(), 1024u);
}

TEST_F(ReadPacketTest, BytesBehindAFrameWaitForTheNextRead) {
    Bytes two = RegisterFrame(1, 5, 1, 'A', {0x01});
    const Bytes second = RegisterFrame(2, 5, 1, 'A', {0x02});
    two.insert(two.end(), second.begin(), second.end());
    driver.Feed(two);
    EXPECT_EQ(Read(1).sequence, 1);
    // The second frame comes from the receive buffer, even through another driver.
    FakeDriver other;
    static char data[Comm::BUFFER_SIZE];
    unsigned char sequence = 0;
    unsigned source = 0, length = 0;
    Comm::Commands command{};
    ASSERT_TRUE(Comm::ReadPacket(&other, data, 1000, 1, sequence, source, command, length, nullptr));
    EXPECT_EQ(sequence, 2);
    EXPECT_EQ(other.readCalls, 0u);
}

TEST(ReadByte, HandsOutOneDriverReadByteByByte) {
    linktest::DrainReceiveBuffer();
    FakeDriver driver;
    driver.Feed({1, 2, 3});
    unsigned char b = 0;
    for (unsigned char want : {1, 2, 3}) {
        ASSERT_TRUE(Comm::ReadByte(&driver, b, 5));
        EXPECT_EQ(b, want);
    }
    EXPECT_FALSE(Comm::ReadByte(&driver, b, 5));
    EXPECT_EQ(driver.readCalls, 2u);
}

}  // namespace
