/*
 * Turns a byte stream into whole MIDI messages with a state machine that handles one byte at a
 * time. The state, the port and the bytes collected so far live in members, so a message may be
 * split over several calls of feed. A timed reader accepts only system exclusive messages and
 * reads a time and a zero trailer with them; an untimed one also accepts short messages.
 */
#include "driver/sysex_reader.h"

#include "driver/backend.h"

namespace quavero::drv {

namespace {
// A channel or system common message's length with its status; 0 for others.
int direct_message_length(std::uint8_t status) {
    switch (status) {
    case 0xF1: case 0xF3: return 2;
    case 0xF2: return 3;
    case 0xF6: return 1;
    default: return channel_message_length(status);
    }
}
} // namespace

// Forgets a half-read message; the count of dropped messages is kept.
void SysexRingReader::reset() {
    state_ = State::Idle;
    data_.clear();
}

// `done` runs inside the loop and gets the reader's own buffer. It may move the bytes out, because
// each new message starts by assigning the buffer afresh.
void SysexRingReader::feed(const std::uint8_t* bytes, std::size_t n,
                           const std::function<void(int, std::uint32_t, std::vector<std::uint8_t>&)>& done) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = bytes[i];
        switch (state_) {
        case State::Idle:
            if (b == 0xF0) {
                data_.assign(1, 0xF0);
                time_ = 0;
                count_ = 0;
                state_ = State::Port;
            } else if (!timed_ && direct_message_length(b) > 0) {
                // The length includes the status byte, which is already in the buffer, so a
                // message of length 3 is complete after two data bytes.
                data_.assign(1, b);
                channel_len_ = direct_message_length(b);
                state_ = State::ChannelPort;
            }
            break;
        case State::ChannelPort:
            port_ = b;
            state_ = State::ChannelData;
            if (channel_len_ == 1) { // a tune request has no data
                state_ = State::Idle;
                done(port_, 0, data_);
            }
            break;
        case State::ChannelData:
            if (b & 0x80) {
                ++dropped_;
                state_ = State::Idle;
                break;
            }
            data_.push_back(b);
            if (static_cast<int>(data_.size()) == channel_len_) {
                state_ = State::Idle;
                done(port_, 0, data_);
            }
            break;
        case State::Port:
            port_ = b;
            state_ = timed_ ? State::Time : State::Data;
            break;
        case State::Time:
            // The time comes lowest byte first: 0x80, 0x07, 0, 0 gives 0x780, which is 1920.
            time_ |= static_cast<std::uint32_t>(b) << (8 * count_);
            if (++count_ == 4) state_ = State::Data;
            break;
        case State::Data:
            if (b == 0xF7) {
                data_.push_back(0xF7);
                state_ = State::EndPort;
            } else if (b & 0x80 || data_.size() >= MAX_SYSEX_BYTES) {
                ++dropped_;
                // A new 0xF0 inside a message starts the next one at once, so the buffer, time and
                // count are set up for it here as in Idle.
                state_ = b == 0xF0 ? State::Port : State::Idle;
                data_.assign(1, 0xF0);
                time_ = 0;
                count_ = 0;
            } else {
                data_.push_back(b);
            }
            break;
        case State::EndPort:
            // The second port byte is consumed without being compared with the first. The counter
            // is reused for the zeros that follow.
            count_ = 0;
            if (timed_) {
                state_ = State::Zeros;
            } else {
                state_ = State::Idle;
                done(port_, 0, data_);
            }
            break;
        case State::Zeros:
            // These four bytes are counted, not checked; the message is handed on only after the
            // last of them.
            if (++count_ == 4) {
                state_ = State::Idle;
                done(port_, time_, data_);
            }
            break;
        }
    }
}

} // namespace quavero::drv
