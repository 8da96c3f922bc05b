#pragma once
// A fresh song, a fresh engine on a deterministic event loop and the
// recording stand-in driver for every test.
#include <gtest/gtest.h>

#include <vector>

#include "conductor/conductor.h"
#include "driver/driver.h"
#include "engine/engine.h"
#include "engine/recorder.h"
#include "platform/event_loop.h"
#include "store/song_header.h"
#include "store/song_hooks.h"
#include "store/track_table.h"
#include "tests/engine/fake_driver.h"
#include "tests/support/song_fixture.h"

namespace quavero::test {

class EngineTest : public SongTest {
protected:
    void SetUp() override {
        SongTest::SetUp();
        fake.reset();
        engine_clear_state();
        engine_hooks = EngineHooks{};
        previous_loop_ = set_event_loop(&loop);
        ASSERT_EQ(engine_open_driver(nullptr), 1);
        engine_fully_started = true;
        // Pre-playback off unless a test asks for it.
        song_header.zero_controllers = song_header.send_volume = song_header.send_pan = 0;
        song_header.chase_controllers = song_header.send_programs = 0;
        fake.calls.clear();
    }
    void TearDown() override {
        engine_stop_timer();
        engine_close_driver();
        engine_clear_state();
        set_event_loop(previous_loop_);
        engine_remove_hooks();
        song_hooks = SongHooks{};
    }
    // Cue to the start and fill as far as the driver takes.
    std::vector<Event> play_from_start() {
        engine_cue_start();
        engine_fill();
        return fake.sequence();
    }
    // (time, status, key) of each sequence event, for compact expectations.
    static std::vector<std::array<unsigned, 3>> brief(const std::vector<Event>& evs) {
        std::vector<std::array<unsigned, 3>> out;
        for (const auto& e : evs) out.push_back({e.time, e.status, e.data1});
        return out;
    }
    ManualLoop loop;

private:
    EventLoop* previous_loop_ = nullptr;
};

inline Event ev(std::uint8_t status, std::uint32_t t, std::uint8_t d1 = 0, std::uint8_t d2 = 0) {
    return make_event(status, t, d1, d2);
}

} // namespace quavero::test
