// The link's frame codec: writing a frame and decoding received bytes into
// frames. Pure: no I/O, no clock, no process-wide state; the reader over a
// driver (frame.h) wraps the decoder in its loop of reads and time-outs.
//
// On the wire: STX (0x02); sequence; source node; destination mask (4 bytes,
// least significant first); command letter; data (no length field); ETX
// (0x03); checksum (2 bytes, low first). Every byte between STX and ETX and
// both checksum bytes equal to 0x02, 0x03 or 0x1B go out behind an escape
// byte 0x1B; STX and ETX never do, so an unescaped 0x02 always starts a frame
// and an unescaped 0x03 always ends its data. The checksum is the 16-bit sum
// of the data bytes taken as signed 8-bit values.
//
// Thread-safety: the functions are pure; a FrameDecoder is used by one
// thread at a time.
#pragma once

#include <cstdint>

namespace Comm {

enum Commands : unsigned char;

// Control bytes of the frame.
inline constexpr unsigned char STX = 0x02;
inline constexpr unsigned char ETX = 0x03;
inline constexpr unsigned char ESC = 0x1B;

// Sizes of a frame with n data bytes: 12 + n unescaped, at most 20 + 2n.
constexpr unsigned FrameSize(unsigned n) { return 12 + n; }
constexpr unsigned MaxFrameSize(unsigned n) { return 20 + 2 * n; }

bool GotToEscape(unsigned char b);
// Writes `b` (behind 0x1B when it needs escaping) at `out`; returns the
// position after it.
char* AddByte(char b, char* out);
unsigned short GetChecksum(const char* data, unsigned long len);
// Writes the complete, escaped frame into `out`, which must hold
// MaxFrameSize(len) bytes; returns its length.
int AddFrame(const void* data, unsigned len, unsigned sequence, unsigned char sourceNode, unsigned long mask,
             Commands command, char* out);

// The header fields of a received frame.
struct FrameHeader {
    unsigned char sequence = 0;
    unsigned char source = 0;
    std::uint32_t mask = 0;
    Commands command{};
};

// Received bytes in, frames out, one byte at a time. Bytes outside a frame
// are skipped; the three control values act wherever they come unescaped:
// STX starts a new frame (dropping one being read), ETX ends the data of a
// frame whose header is complete (anywhere else it drops the frame), ESC
// makes the next byte plain. A frame is delivered when its second checksum
// byte arrives and the checksum matches its data; which node it is for is
// the caller's to judge.
//
// The data of the frame being read go straight into the caller's data area
// (`capacity` bytes), where a delivered frame's data stay until the next
// frame reaches its data; a frame with more data is dropped.
class FrameDecoder {
public:
    // What a byte did.
    enum class Event : unsigned char {
        None,          // taken or skipped; no frame ended
        Frame,         // completed a good frame: Header() and Length() describe it
        Restarted,     // an STX dropped the frame being read and started another
        MisplacedEtx,  // an ETX in the header or the checksum dropped the frame
        TooLong,       // a data byte beyond the capacity dropped the frame
        BadChecksum,   // the frame ended with a checksum that does not match
    };

    FrameDecoder(char* data, unsigned capacity) : data_(data), capacity_(capacity) {}

    Event Feed(unsigned char b);
    // The line fell silent (a time-out): the frame being read, if any, is
    // dropped. The escape flag is left as it is: an escape byte just before
    // the silence still makes the first byte after it plain.
    void Interrupt() { state_ = State::Idle; }
    // Inside a frame (after its STX, before its end).
    bool InFrame() const { return state_ != State::Idle; }

    // The frame just delivered, and the count of its data bytes in the data
    // area: valid after Feed gave Event::Frame, until the next byte is fed.
    const FrameHeader& Header() const { return header_; }
    unsigned Length() const { return length_; }

private:
    enum class State {
        Idle,
        Sequence,
        Source,
        Mask0,
        Mask1,
        Mask2,
        Mask3,
        Command,
        Data,
        ChecksumLow,
        ChecksumHigh,
    };
    // The byte after the control values were handled.
    Event Plain(unsigned char b);

    char* const data_;
    const unsigned capacity_;
    State state_ = State::Idle;
    bool escaped_ = false;
    FrameHeader header_;
    unsigned length_ = 0;  // data bytes of the current frame
    unsigned checksum_ = 0;
};

// Inline: the frame reader feeds every received byte through it.

inline FrameDecoder::Event FrameDecoder::Feed(unsigned char b) {
    if (escaped_) {
        escaped_ = false;
        return Plain(b);
    }
    switch (b) {
        case STX: {
            // The one place a frame starts: its mask and data count begin here.
            const bool dropped = state_ != State::Idle;
            state_ = State::Sequence;
            length_ = 0;
            header_.mask = 0;
            return dropped ? Event::Restarted : Event::None;
        }
        case ETX:
            if (state_ == State::Data) {
                state_ = State::ChecksumLow;
                return Event::None;
            }
            if (state_ == State::Idle) return Event::None;
            state_ = State::Idle;
            return Event::MisplacedEtx;
        case ESC: escaped_ = true; return Event::None;
        default: return Plain(b);
    }
}

inline FrameDecoder::Event FrameDecoder::Plain(unsigned char b) {
    switch (state_) {
        case State::Idle: break;
        case State::Sequence:
            header_.sequence = b;
            state_ = State::Source;
            break;
        case State::Source:
            header_.source = b;
            state_ = State::Mask0;
            break;
        case State::Mask0:
        case State::Mask1:
        case State::Mask2:
        case State::Mask3: {
            const int index = static_cast<int>(state_) - static_cast<int>(State::Mask0);
            header_.mask |= static_cast<std::uint32_t>(b) << (8 * index);
            state_ = static_cast<State>(static_cast<int>(state_) + 1);
            break;
        }
        case State::Command:
            header_.command = static_cast<Commands>(b);
            state_ = State::Data;
            break;
        case State::Data:
            if (length_ == capacity_) {
                state_ = State::Idle;
                return Event::TooLong;
            }
            data_[length_++] = static_cast<char>(b);
            break;
        case State::ChecksumLow:
            checksum_ = b;
            state_ = State::ChecksumHigh;
            break;
        case State::ChecksumHigh:
            checksum_ |= static_cast<unsigned>(b) << 8;
            state_ = State::Idle;
            return checksum_ == GetChecksum(data_, length_) ? Event::Frame : Event::BadChecksum;
    }
    return Event::None;
}

}  // namespace Comm
