#pragma once
// A fresh empty song for every test: tracks, conductor, meter map and header
// as File New leaves them, with a recording message sink installed.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "store/event.h"
#include "tests/support/recording_sink.h"

namespace quavero::test {

void reset_song();

class SongTest : public ::testing::Test {
protected:
    void SetUp() override { reset_song(); }
    RecordingSink sink;
};

// Installs exactly these events (a DATA_END is appended) as track trk.
void set_track(int trk, std::initializer_list<Event> events);
void set_track(int trk, const std::vector<Event>& events);
std::vector<Event> track_events(int trk); // DATA_END included
Event on(std::uint32_t t, std::uint8_t key, std::uint8_t vel = 100, std::uint8_t ch = 0);
Event off(std::uint32_t t, std::uint8_t key, std::uint8_t ch = 0);
Event cc(std::uint32_t t, std::uint8_t num, std::uint8_t val, std::uint8_t ch = 0);

} // namespace quavero::test
