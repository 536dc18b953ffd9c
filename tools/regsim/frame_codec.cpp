/*
 * Writes and reads register link frames. EncodeFrame escapes the header, the data and the checksum
 * around STX and ETX. FrameDecoder::Feed undoes this one byte per call, as a state machine whose
 * escape flag, header buffer and data buffer last between calls. Both sides share Checksum, so a
 * frame encoded with a zero delta decodes with checksumOk true.
 */
#include "tools/regsim/frame_codec.h"

namespace regsim {

// Node 1 gives bit 0 and node 32 gives (32 + 31) % 32 = 31; node 0 wraps to bit 31 as well.
std::uint32_t NodeBit(unsigned node) { return std::uint32_t{1} << ((node + 31) % 32); }

std::uint16_t Checksum(std::span<const unsigned char> data) {
    std::uint16_t sum = 0;
    // Each byte counts as signed, so {0x01, 0xFF} sums to 1 - 1 = 0 and {0x80} gives -128, which
    // is 0xFF80.
    for (unsigned char b : data) sum = static_cast<std::uint16_t>(sum + static_cast<std::int8_t>(b));
    return sum;
}

namespace {

void PutEscaped(std::vector<unsigned char>& out, unsigned char b) {
    if (b == STX || b == ETX || b == ESC) out.push_back(ESC);
    out.push_back(b);
}

}  // namespace

std::vector<unsigned char> EncodeFrame(const Frame& frame, std::uint16_t checksumDelta) {
    std::vector<unsigned char> out;
    // The header and checksum bytes (9) may all be escaped, giving at most 18 bytes, plus STX and
    // ETX: 20 in all, plus two per data byte.
    out.reserve(20 + 2 * frame.data.size());
    out.push_back(STX);
    PutEscaped(out, frame.sequence);
    PutEscaped(out, frame.source);
    for (int shift = 0; shift < 32; shift += 8) PutEscaped(out, static_cast<unsigned char>(frame.mask >> shift));
    PutEscaped(out, frame.command);
    for (unsigned char b : frame.data) PutEscaped(out, b);
    out.push_back(ETX);
    // The checksum covers only the data bytes, not the header, and the delta wraps modulo 65536.
    const std::uint16_t sum = static_cast<std::uint16_t>(Checksum(frame.data) + checksumDelta);
    PutEscaped(out, static_cast<unsigned char>(sum & 0xFF));
    PutEscaped(out, static_cast<unsigned char>(sum >> 8));
    return out;
}

void FrameDecoder::Reset() {
    state_ = State::Idle;
    escaped_ = false;
}

std::optional<DecodedFrame> FrameDecoder::Feed(unsigned char byte) {
    // Only an unescaped byte is tested against the control bytes, so ESC STX inside the data
    // stores 0x02 as data.
    if (!escaped_) {
        if (byte == STX) {
            state_ = State::Header;
            headerCount_ = 0;
            data_.clear();
            overrun_ = false;
            return std::nullopt;
        }
        if (byte == ETX) {
            // An end of data outside the data (noise, or a broken header)
            // drops whatever was being read.
            state_ = state_ == State::Data ? State::ChecksumLow : State::Idle;
            return std::nullopt;
        }
        if (byte == ESC) {
            escaped_ = true;
            return std::nullopt;
        }
    }
    // The flag is cleared here, so ESC makes only the single next byte literal; in Idle that byte
    // is then ignored.
    escaped_ = false;
    switch (state_) {
        case State::Idle: break;
        case State::Header:
            header_[headerCount_++] = byte;
            if (headerCount_ == sizeof header_) state_ = State::Data;
            break;
        case State::Data:
            // Bytes past MAX_DATA are dropped, and the frame is later thrown away at its checksum
            // rather than delivered truncated.
            if (data_.size() < MAX_DATA)
                data_.push_back(byte);
            else
                overrun_ = true;
            break;
        case State::ChecksumLow:
            checksumLow_ = byte;
            state_ = State::ChecksumHigh;
            break;
        case State::ChecksumHigh: {
            state_ = State::Idle;
            // An overrun frame is read through its two checksum bytes and returns nothing; only
            // the next STX clears overrun_.
            if (overrun_) break;
            DecodedFrame out;
            out.frame.sequence = header_[0];
            out.frame.source = header_[1];
            out.frame.mask = static_cast<std::uint32_t>(header_[2]) | static_cast<std::uint32_t>(header_[3]) << 8 |
                             static_cast<std::uint32_t>(header_[4]) << 16 |
                             static_cast<std::uint32_t>(header_[5]) << 24;
            out.frame.command = header_[6];
            out.frame.data = std::move(data_);
            // The vector that was moved from is cleared, so the next frame starts from an empty
            // buffer.
            data_.clear();
            // The low byte comes first: checksumLow_ 0x80 followed by 0xFF gives 0xFF80.
            const std::uint16_t received = static_cast<std::uint16_t>(checksumLow_ | byte << 8);
            out.checksumOk = received == Checksum(out.frame.data);
            return out;
        }
    }
    return std::nullopt;
}

}  // namespace regsim
