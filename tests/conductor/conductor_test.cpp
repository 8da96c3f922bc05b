/*
 * Exercises the conductor table, a time-ordered list of tempo, meter, beat and ramp records closed
 * by one end record, through the calls that edit it. Ramp records are derived data: tempo records
 * go in first, and cond_regen_ramps then fills in the steps between them. Two tests replay random
 * edits on a plain vector copy and compare the result byte for byte with the real table. The
 * others use small fixed songs to pin down refusals, the copies handed to the driver, and the
 * meter map, whose bar numbers become ticks in the same table.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "conductor/conductor.h"
#include "driver/driver.h"
#include "resources/strings.h"
#include "store/song_header.h"
#include "store/timebase.h"
#include "store/track_table.h"
#include "tests/support/song_fixture.h"

namespace quavero {
namespace {

class Conductor : public test::SongTest {};

// Returns a copy, so a test can keep the state from before an edit. cond_count includes the end
// record, which is therefore the last element here.
std::vector<CondEvent> records() { return std::vector<CondEvent>(cond_table(), cond_table() + cond_count); }

struct Rec {
    std::uint8_t type;
    std::uint32_t time;
    std::uint16_t value;
};
std::vector<Rec> of_type(std::uint8_t type) {
    std::vector<Rec> r;
    for (const auto& c : records())
        if (c.type == type) r.push_back({c.type, c.time, c.value});
    return r;
}
// The vector comparisons in the tests find this operator through the namespace of Rec, so the two
// must stay in the same namespace.
bool operator==(const Rec& a, const Rec& b) { return a.type == b.type && a.time == b.time && a.value == b.value; }

TEST_F(Conductor, NewSongHasFourRecordsAtTickZero) {
    auto r = records();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].type, COND_TEMPO);
    EXPECT_EQ(+r[0].value, 120);
    EXPECT_EQ(r[1].type, COND_METER);
    EXPECT_EQ(r[1].value, 4);
    EXPECT_EQ(r[2].type, COND_BEAT);
    EXPECT_EQ(+r[2].value, 480);
    EXPECT_EQ(r[3].type, COND_END);
    // Three records of 7 bytes each; the end record is counted in cond_count but not in
    // bytes_in_use.
    EXPECT_EQ(cond_block.bytes_in_use, 21);
    EXPECT_EQ(cond_block.capacity, 63700);
}

TEST_F(Conductor, InsertKeepsOneRecordPerTypeAndTimeAndMovesTheEnd) {
    ASSERT_EQ(cond_insert(1920, COND_TEMPO, 100), 1);
    ASSERT_EQ(cond_insert(1920, COND_TEMPO, 90), 1); // already there: unchanged, still success
    ASSERT_EQ(cond_insert(1920, COND_METER, 3), 1);  // after the equal-time record
    auto r = records();
    ASSERT_EQ(r.size(), 6u);
    // The first value, 100, survives the second insertion at the same type and time, so changing a
    // tempo takes more than inserting it again.
    EXPECT_EQ(r[3].value, 100);
    EXPECT_EQ(r[4].type, COND_METER);
    // The end record has moved from tick 0 to the time of the latest record.
    EXPECT_EQ(r[5].time, 1920u);
    EXPECT_EQ(cond_block.bytes_in_use, 35);
}

TEST_F(Conductor, RisingRampStepsByHalfTheTicksPerUnit) {
    cond_insert(1920, COND_TEMPO, 124);
    ASSERT_EQ(cond_regen_ramps(), 1);
    EXPECT_EQ(of_type(COND_RAMP),
              (std::vector<Rec>{{COND_RAMP, 480, 121}, {COND_RAMP, 960, 122}, {COND_RAMP, 1440, 123}}));
    // Tick 1000 lies between two ramp records and takes the value of the earlier one, at 960.
    EXPECT_EQ(tempo_at(1000), 122);
}

// The negative difference makes the computed step -240, which the lower limit replaces by 60. Each
// of the 32 steps then takes off 0.125, and the fraction is cut: tick 60 has 123.875 and is stored
// as 123, tick 540 has 122.875 and is stored as 122.
TEST_F(Conductor, FallingRampStepsBySixtyTicks) {
    cond_set_initial_tempo(124);
    cond_insert(1920, COND_TEMPO, 120);
    cond_regen_ramps();
    EXPECT_EQ(of_type(COND_RAMP), (std::vector<Rec>{{COND_RAMP, 60, 123},
                                                    {COND_RAMP, 540, 122},
                                                    {COND_RAMP, 1020, 121},
                                                    {COND_RAMP, 1500, 120}}));
}

// The literal generation: one shifting insertion per ramp record.
int reference_regen(std::vector<CondEvent>& t) {
    // Old ramps go first, so running the generation again does not pile up records. The result is
    // 1 when all ramps fit and 0 at the first one that does not, with those already inserted left
    // in place.
    std::erase_if(t, [](const CondEvent& c) { return c.type == COND_RAMP; });
    auto insert = [&](std::uint32_t time, std::uint16_t v) {
        // The size includes the end record, so the limit compares directly with cond_count in the
        // real table.
        if (t.size() >= COND_MAX) return false;
        std::size_t i = 0;
        while (t[i].type != COND_END && t[i].time <= time) ++i;
        t.insert(t.begin() + static_cast<long>(i), CondEvent{COND_RAMP, time, v});
        return true;
    };
    // The tempo points are copied out before any insertion, because inserting into the vector
    // shifts its elements and can move its storage.
    std::vector<CondEvent> tempos;
    for (const auto& c : t)
        if (c.type == COND_TEMPO) tempos.push_back(c);
    for (std::size_t k = 1; k < tempos.size(); ++k) {
        const CondEvent a = tempos[k - 1], b = tempos[k];
        const std::uint32_t span = b.time - a.time;
        // Both 16-bit values are promoted to int before the subtraction, so a falling tempo gives
        // a negative difference.
        const std::int32_t delta = b.value - a.value;
        std::uint32_t step;
        // Equal tempos would divide by zero below; they get a step of their own, and since the
        // increment is then 0 they produce no ramp record.
        if (delta == 0) {
            step = std::max<std::uint32_t>(span / 2, 60);
        } else {
            // Integer division cuts toward zero. A short span such as 100 ticks for a difference
            // of 10 gives 5, which is raised to 60, as is every negative result.
            const std::int32_t x = static_cast<std::int32_t>(span) / delta / 2;
            step = x >= 60 ? static_cast<std::uint32_t>(x) : 60;
        }
        const double steps = static_cast<double>(span) / step;
        // Two tempos at the same tick give zero steps; the check avoids dividing by it.
        const double inc = steps == 0 ? 0 : delta / steps;
        double cur = a.value, last = a.value;
        // The 64-bit counter cannot wrap when a step is added near the top of the 32-bit tick
        // range. The tick of the next tempo point is excluded, since that point has its own
        // record.
        for (std::uint64_t w = a.time; w < b.time; w += step) {
            // Whole parts are compared, so a record appears only when the stored value would
            // change. On the first step both are equal, and the tempo point gets no ramp record on
            // top of it.
            if (w != 0 && static_cast<long>(cur) != static_cast<long>(last)) {
                last = cur;
                if (!insert(static_cast<std::uint32_t>(w), static_cast<std::uint16_t>(cur))) return 0;
            }
            cur += inc;
        }
    }
    return 1;
}

TEST_F(Conductor, RegenerationMatchesOneInsertionPerRamp) {
    std::mt19937 rng(7);
    for (int round = 0; round < 60; ++round) {
        cond_init();
        // Odd rounds use gaps of at most 400 ticks, where the 60-tick minimum often applies; even
        // rounds use gaps of up to 20000, which leave room for long ramps.
        std::uniform_int_distribution<std::uint32_t> gap(1, round % 2 ? 400 : 20000);
        std::uniform_int_distribution<int> tempo(30, 250), kind(0, 3);
        std::uint32_t t = 0;
        const int points = round == 59 ? 3000 : 1 + round % 40; // the last round fills the table
        for (int i = 0; i < points; ++i) {
            t += gap(rng);
            cond_insert(t, kind(rng) == 0 ? COND_METER : COND_TEMPO, static_cast<std::uint16_t>(tempo(rng)));
            if (kind(rng) == 1) cond_insert(t, COND_BEAT, 240);
        }
        // The copy must be taken before cond_regen_ramps changes the table, so that both sides
        // start from the same records.
        auto expected = records();
        const int want = reference_regen(expected);
        const int got = cond_regen_ramps();
        auto now = records();
        ASSERT_EQ(got, want) << round;
        ASSERT_EQ(now.size(), expected.size()) << round;
        // The tables are compared even when both results are 0, so a full table has to stop at the
        // same ramp record as the model. The end record is compared as well.
        ASSERT_EQ(std::memcmp(now.data(), expected.data(), now.size() * sizeof(CondEvent)), 0) << round;
        ASSERT_EQ(cond_block.bytes_in_use, (cond_count - 1) * 7);
    }
}

TEST_F(Conductor, RangeDeletionMatchesOneRemovalAtATime) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> type(0, 2);
    const std::uint8_t types[] = {COND_TEMPO, COND_METER, COND_BEAT};
    for (int round = 0; round < 40; ++round) {
        cond_init();
        for (std::uint32_t i = 1; i < 300; ++i) cond_insert(i * 7, types[type(rng)], static_cast<std::uint16_t>(i));
        // Records lie at ticks 7 to 2093, and the range may start anywhere from 0 to 2499. Some
        // ranges therefore reach past the last record or match nothing at all.
        const std::uint32_t from = rng() % 2500, to = from + rng() % 1500;
        const std::uint8_t kind = types[type(rng)];
        // The literal way: remove the first matching record until none is left.
        auto expected = records();
        for (;;) {
            // The search stops before the end record. When nothing matches, find_if returns that
            // position, and the loop ends there.
            auto it = std::find_if(expected.begin(), expected.end() - 1, [&](const CondEvent& c) {
                return c.type == kind && c.time >= from && c.time <= to;
            });
            if (it == expected.end() - 1) break;
            expected.erase(it);
        }
        cond_delete_range(kind, from, to);
        auto got = records();
        ASSERT_EQ(got.size(), expected.size()) << round;
        // The model leaves the end record alone, so the real table must also keep its end time,
        // even when the last record before it is deleted.
        ASSERT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(CondEvent)), 0) << round;
        ASSERT_EQ(cond_block.bytes_in_use, (cond_count - 1) * 7);
    }
}

TEST_F(Conductor, FullTableRefusesInsertion) {
    // Each pass needs a fresh tick, because a repeated type and time adds nothing and the count
    // would stop growing.
    for (std::uint32_t i = 1; cond_count < COND_MAX; ++i) cond_insert(i * 10, COND_METER, 4);
    EXPECT_EQ(cond_insert(999999, COND_TEMPO, 100), 0);
    EXPECT_EQ(cond_count, COND_MAX);
}

TEST_F(Conductor, KillTempoMapAsksAndKeepsTheFirstTempoAtTickZero) {
    // With the tempo at tick 0 gone, the first one left is 90 at tick 7680. This shows that the
    // surviving tempo is moved to tick 0 and not just kept there.
    cond_delete_range(COND_TEMPO, 0, 0);
    cond_insert(4 * 1920, COND_TEMPO, 90);
    cond_insert(6 * 1920, COND_TEMPO, 140);
    cond_regen_ramps();
    EXPECT_EQ(kill_tempo_map(), 0); // the recording sink answers No unless told
    EXPECT_EQ(sink.numbers(), (std::vector<int>{S_KILL_TEMPO_WARNING}));
    sink.answers = {Answer::Yes};
    // Cleared here so that the final check sees only what the confirmed call sets.
    song_modified = 0;
    EXPECT_EQ(kill_tempo_map(), 1);
    EXPECT_EQ(of_type(COND_TEMPO), (std::vector<Rec>{{COND_TEMPO, 0, 90}}));
    EXPECT_TRUE(of_type(COND_RAMP).empty());
    EXPECT_EQ(song_modified, 1);
}

TEST_F(Conductor, TickZeroEditsAreIgnoredWhileRecording) {
    recording_now = true;
    cond_set_initial_tempo(99);
    cond_set_first_meter(3, 8);
    EXPECT_EQ(cond_first_tempo(), 120);
    EXPECT_EQ(records()[1].value, 4);
    // The same call now takes effect, which ties the earlier refusal to the recording flag and not
    // to the values. An eighth-note beat is 480 / 2 = 240 ticks.
    recording_now = false;
    cond_set_first_meter(3, 8);
    EXPECT_EQ(records()[1].value, 3);
    EXPECT_EQ(+records()[2].value, 240);
}

TEST_F(Conductor, SetTempoRespectsTheLimitsAndTellsTheDriver) {
    // 0 and 301 lie just outside the accepted range and leave 120 in place; 300 is still accepted.
    set_tempo(0);
    set_tempo(301);
    EXPECT_EQ(song_header.tempo, 120);
    set_tempo(300);
    EXPECT_EQ(song_header.tempo, 300);
    EXPECT_EQ(drv_get(DP_TEMPO), 300);
    set_first_meter(6, 8);
    EXPECT_EQ(drv_get(DP_BEATS), 6);
    EXPECT_EQ(drv_get(DP_BEAT_LEN), 240);
}

TEST_F(Conductor, DriverGetsAConsistentCopyAfterEachChange) {
    int calls = 0;
    std::uint16_t seen = 0;
    // The count passed to the callback includes the end record, so the last element of each copy
    // must be that record.
    on_conductor_changed = [&](const CondEvent* r, std::uint16_t n) {
        ++calls;
        seen = n;
        EXPECT_EQ(r[n - 1].type, COND_END);
    };
    cond_insert(960, COND_TEMPO, 130);
    cond_regen_ramps();
    EXPECT_GE(calls, 2);
    EXPECT_EQ(seen, cond_count);
    // The callback holds references to local variables, so it has to be removed before they go out
    // of scope.
    on_conductor_changed = nullptr;
}

TEST_F(Conductor, ABatchHandsTheDriverOneCopyAtTheEnd) {
    int calls = 0;
    on_conductor_changed = [&](const CondEvent*, std::uint16_t n) {
        ++calls;
        EXPECT_EQ(n, cond_count);
    };
    {
        ConductorBatch outer;
        {
            // The end of the inner batch must not notify the driver; only the outermost one does.
            ConductorBatch inner;
            for (std::uint32_t i = 1; i <= 50; ++i) cond_insert(i * 480, COND_TEMPO, static_cast<std::uint16_t>(100 + i));
        }
        cond_regen_ramps();
        EXPECT_EQ(calls, 0);
    }
    EXPECT_EQ(calls, 1);
    { ConductorBatch nothing_changed; }
    // A batch without any change sends nothing, so the count stays at 1.
    EXPECT_EQ(calls, 1);
    on_conductor_changed = nullptr;
}

TEST_F(Conductor, MeterMapAddKeepsBarOrderAndRebuildsTheConductor) {
    ASSERT_EQ(meter_map_add(5, 3, 4), 1);
    ASSERT_EQ(meter_map_add(3, 6, 8), 1);
    // The count includes the first meter, which the map has from the start; the two added bars end
    // up sorted although bar 5 came first.
    ASSERT_EQ(meter_count, 3);
    EXPECT_EQ(meter_map[1].bar, 3);
    EXPECT_EQ(meter_map[2].bar, 5);
    // bar 3 at 3840; bars 3 and 4 of 6/8 are 1440 each, so bar 5 at 6720
    EXPECT_EQ(of_type(COND_METER), (std::vector<Rec>{{COND_METER, 0, 4}, {COND_METER, 3840, 6}, {COND_METER, 6720, 3}}));
    EXPECT_EQ(of_type(COND_BEAT), (std::vector<Rec>{{COND_BEAT, 0, 480}, {COND_BEAT, 3840, 240}, {COND_BEAT, 6720, 480}}));
    // Bar 3 already has a meter, so the addition is refused with a message instead of replacing
    // it.
    EXPECT_EQ(meter_map_add(3, 2, 4), 0);
    EXPECT_EQ(sink.numbers(), (std::vector<int>{S_BAR_DEFINED}));
    // Editing bar 3 to 2/4 moves bar 5 to 3840 + 2 x 960.
    ASSERT_EQ(meter_map_edit(1, 2, 4), 1);
    EXPECT_EQ(of_type(COND_METER), (std::vector<Rec>{{COND_METER, 0, 4}, {COND_METER, 3840, 2}, {COND_METER, 5760, 3}}));
    ASSERT_EQ(meter_map_edit(1, 6, 8), 1);
    // The argument is a position in the map, not a bar number: position 1 is bar 3. Without it
    // bars 1 to 4 are all 4/4, and bar 5 starts at 4 x 1920 = 7680.
    ASSERT_EQ(meter_map_delete(1), 1);
    EXPECT_EQ(of_type(COND_METER), (std::vector<Rec>{{COND_METER, 0, 4}, {COND_METER, 7680, 3}}));
    EXPECT_EQ(meter_map_delete(0), 0); // the first meter stays
    meter_map_new();
    EXPECT_EQ(meter_count, 1);
    EXPECT_EQ(of_type(COND_METER).size(), 1u);
}

TEST_F(Conductor, ChangingTheFirstMeterMovesTheLaterMeterRecords) {
    // Every path that changes the first meter (transport, Meter dialog, Read
    // Setup, MIDI import, the driver's echo) goes through meter_map_reset_first.
    ASSERT_EQ(meter_map_add(3, 6, 8), 1);
    ASSERT_EQ(meter_map_add(5, 2, 4), 1); // bars 3, 4 of 6/8: bar 5 at 3840 + 2880
    set_first_meter(3, 4);
    meter_map_reset_first(3, 4); // bar 3 now at 2 x 1440
    EXPECT_EQ(of_type(COND_METER), (std::vector<Rec>{{COND_METER, 0, 3}, {COND_METER, 2880, 6}, {COND_METER, 5760, 2}}));
    EXPECT_EQ(of_type(COND_BEAT), (std::vector<Rec>{{COND_BEAT, 0, 480}, {COND_BEAT, 2880, 240}, {COND_BEAT, 5760, 480}}));
    // Bars count from 1: two bars of 3/4 and two of 6/8 come before bar 5, each 1440 ticks long.
    EXPECT_EQ(bar_start(5), 5760u);
    EXPECT_TRUE(sink.shown.empty());
}

TEST_F(Conductor, MeterMapTakesAHundredRecords) {
    // These 99 additions and the first meter make 100 entries, so the next bar is refused although
    // it is not defined yet.
    for (std::uint16_t bar = 2; bar <= 100; ++bar) ASSERT_EQ(meter_map_add(bar, 3, 4), 1) << bar;
    EXPECT_EQ(meter_count, 100);
    EXPECT_TRUE(sink.shown.empty());
    EXPECT_EQ(meter_map_add(200, 3, 4), 0);
    EXPECT_EQ(sink.numbers(), (std::vector<int>{S_MAP_IS_FULL}));
}

} // namespace
} // namespace quavero
