#pragma once
// Parses system exclusive messages out of the bytes the program writes into
// an output ring: 0xF0, port, [4-byte time], data bytes, 0xF7, port,
// [4 zero bytes] (the bracketed parts on the sequence stream only). On the
// direct stream channel and system common messages come in between as
// status, port, data bytes. The bytes may arrive in pieces; a malformed message is dropped and
// the reader waits for the next status byte.
#include <cstdint>
#include <functional>
#include <vector>

namespace quavero::drv {

constexpr std::size_t MAX_SYSEX_BYTES = 1 << 20; // longer messages are dropped

class SysexRingReader {
public:
    explicit SysexRingReader(bool timed) : timed_(timed) {}
    // `done` receives (port, time, bytes) for each message: a sysex with its
    // 0xF0 and 0xF7, or a channel or system common message.
    void feed(const std::uint8_t* bytes, std::size_t n,
              const std::function<void(int, std::uint32_t, std::vector<std::uint8_t>&)>& done);
    void reset();
    std::size_t dropped() const { return dropped_; }

private:
    enum class State { Idle, Port, Time, Data, EndPort, Zeros, ChannelPort, ChannelData };
    bool timed_;
    State state_ = State::Idle;
    int port_ = 0, count_ = 0, channel_len_ = 0;
    std::uint32_t time_ = 0;
    std::vector<std::uint8_t> data_;
    std::size_t dropped_ = 0;
};

} // namespace quavero::drv
