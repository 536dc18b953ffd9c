// The register side's own reading and writing of link frames.
//
// A frame on the wire: STX 0x02; sequence, source node, 32-bit destination
// mask (least significant byte first), command letter, data bytes, each of
// them escaped; ETX 0x03; the 16-bit checksum (low byte first), each byte
// escaped. A byte 0x02, 0x03 or 0x1B inside the escaped part is sent as 0x1B
// followed by the byte. The checksum is the sum modulo 65536 of the data bytes
// taken as signed 8-bit values.
//
// This is deliberately separate from the host's link code, so that a fault in
// one is not mirrored by the other in the tests that pit them against each
// other.
//
// Thread-safety: free functions are pure; a FrameDecoder is used by one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace regsim {

inline constexpr unsigned char STX = 0x02;
inline constexpr unsigned char ETX = 0x03;
inline constexpr unsigned char ESC = 0x1B;

struct Frame {
    unsigned char sequence = 0;
    unsigned char source = 0;
    std::uint32_t mask = 0;
    unsigned char command = 0;
    std::vector<unsigned char> data;
};

// The bit of node n in a mask: bit (n - 1) mod 32.
std::uint32_t NodeBit(unsigned node);

std::uint16_t Checksum(std::span<const unsigned char> data);

// The escaped bytes of a frame. `checksumDelta` is added to the true checksum
// (non-zero only to forge a damaged frame).
std::vector<unsigned char> EncodeFrame(const Frame& frame, std::uint16_t checksumDelta = 0);

// A frame as decoded, with whether its checksum matched.
struct DecodedFrame {
    Frame frame;
    bool checksumOk = false;
};

// Byte-at-a-time frame reader. Bytes outside a frame are skipped; an
// unescaped STX starts a new frame wherever it comes; an unescaped ETX ends
// the data, after which two checksum bytes complete the frame. A frame whose
// header is incomplete when ETX comes, or whose data exceed MAX_DATA, is
// dropped.
class FrameDecoder {
public:
    static constexpr std::size_t MAX_DATA = 4096;

    // Feeds one byte; returns a frame when this byte completed one.
    std::optional<DecodedFrame> Feed(unsigned char byte);
    // Drops any partial frame (used after a long silence on the line).
    void Reset();
    bool InFrame() const { return state_ != State::Idle; }

private:
    enum class State { Idle, Header, Data, ChecksumLow, ChecksumHigh };
    State state_ = State::Idle;
    bool escaped_ = false;
    unsigned headerCount_ = 0;
    unsigned char header_[7] = {};
    std::vector<unsigned char> data_;
    unsigned char checksumLow_ = 0;
    bool overrun_ = false;
};

}  // namespace regsim
