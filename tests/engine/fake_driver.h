#pragma once
// A stand-in for the driver's transport functions (linked in with --wrap):
// it records every call the engine makes, takes a bounded number of sequence
// events, and lets a test play the driver's part by posting its messages.
#include <cstdint>
#include <string>
#include <vector>

#include "store/event.h"

namespace quavero::test {

struct FakeCall {
    std::string what;           // "seq", "direct", "locate", "start", "stop", "cue", ...
    std::vector<std::uint8_t> bytes;
    std::uint32_t tick = 0;     // sequence events: their time; locate: the tick
    int port = 0;
};

struct FakeDriver {
    std::vector<FakeCall> calls;
    std::size_t queue_limit = 1u << 30; // sequence events taken before refusing
    std::size_t queued = 0;             // taken since the last cue/locate
    bool start_fails = false;
    bool accept_tempo_map = true;
    bool keep_sequence = true;          // false: count sequence events only (benchmarks)
    bool direct_refuses = false;        // the direct stream takes nothing (a stalled output)
    int direct_offers = 0;              // direct messages offered, taken or not

    void reset();
    // The sequence events in the order taken.
    std::vector<Event> sequence() const;
    std::vector<FakeCall> of(const std::string& what) const;
    // The driver consumed its queue (makes room again).
    void drain() { queued = 0; }
};
extern FakeDriver fake;

} // namespace quavero::test
