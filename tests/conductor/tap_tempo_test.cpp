/*
 * Checks tap_tempo, which takes the notes of one track as beats, moves the events of the other
 * tracks onto the resulting beat grid and writes matching tempo records. Each test fills track 0
 * with taps and track 1 with events to be moved, makes the call and compares event times and
 * tempos. The failure tests expect a result of 0, a message and unchanged events. The operation
 * needs a snapshot on disk, so the fixture points TMP at a directory of its own.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "conductor/conductor.h"
#include "conductor/tap_tempo.h"
#include "files/undo.h"
#include "resources/strings.h"
#include "store/song_header.h"
#include "store/track_table.h"
#include "tests/support/song_fixture.h"

namespace quavero {
namespace {

using test::cc;
using test::off;
using test::on;
using test::set_track;
using test::track_events;

class TapTempo : public test::SongTest {
protected:
    void SetUp() override {
        // The process id in the name keeps test programs that run at the same time out of each
        // other's directory.
        dir = std::filesystem::temp_directory_path() / ("quavero-tap-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        setenv("TMP", dir.c_str(), 1);
        test::SongTest::SetUp();
    }
    void TearDown() override {
        // Undo is closed before its directory is deleted.
        undo_close();
        std::filesystem::remove_all(dir);
    }
    // Writes n short notes from tick 0 on. At the starting tempo of 120, a spacing of 480 ticks is
    // exactly one beat.
    void taps(std::uint32_t spacing, int n) {
        std::vector<Event> ev;
        for (int i = 0; i < n; ++i) {
            ev.push_back(on(spacing * static_cast<std::uint32_t>(i), 36));
            ev.push_back(off(spacing * static_cast<std::uint32_t>(i) + 10, 36));
        }
        set_track(0, ev);
    }
    // Lists tempo points without ramp records, so a test sees the points themselves and not the
    // steps between them.
    std::vector<std::uint16_t> tempos() {
        std::vector<std::uint16_t> t;
        for (int i = 0; i < cond_count; ++i)
            if (cond_table()[i].type == COND_TEMPO) t.push_back(+cond_table()[i].value);
        return t;
    }
    std::filesystem::path dir;
};

TEST_F(TapTempo, TapsOnTheBeatChangeNothing) {
    taps(480, 5);
    set_track(1, {on(0, 60), off(240, 60), on(700, 62), off(1000, 62), cc(2500, 7, 1)});
    auto before = track_events(1);
    ASSERT_EQ(tap_tempo(0, 4), 1);
    auto after = track_events(1);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(+after[i].time, +before[i].time) << i;
    for (auto t : tempos()) EXPECT_EQ(t, 120);
    // Five taps are ten events, and the track's end event makes eleven.
    EXPECT_EQ(track_events(0).size(), 11u); // the tap track is left as it was
}

TEST_F(TapTempo, TwiceAsFastTapsDoubleTheSpacing) {
    taps(240, 4);
    set_track(1, {on(0, 60), off(100, 60), on(240, 62), off(360, 62), cc(800, 7, 1)});
    ASSERT_EQ(tap_tempo(0, 4), 1);
    auto ev = track_events(1);
    std::vector<std::uint32_t> t;
    for (std::size_t i = 0; i + 1 < ev.size(); ++i) t.push_back(+ev[i].time);
    // Taps at 0, 240, 480 and 720 move to 0, 480, 960 and 1440, which doubles the times between
    // them. The controller at 800 lies 80 ticks behind the last tap and keeps that last ratio:
    // 1440 + 2 x 80 = 1600.
    EXPECT_EQ(t, (std::vector<std::uint32_t>{0, 200, 480, 720, 1600}));
    for (auto v : tempos()) EXPECT_EQ(v, 240);
    // The tempo points lie on the new beat grid.
    EXPECT_EQ(+cond_table()[0].time, 0u);
}

TEST_F(TapTempo, EventsBehindAMovedNoteOffAreMovedToo) {
    // The note's off moves past the next tap, ahead of the controller that
    // followed it; the controller must still be moved.
    taps(240, 4);
    set_track(1, {on(100, 60), off(200, 60), cc(220, 7, 1), cc(300, 7, 2)});
    ASSERT_EQ(tap_tempo(0, 4), 1);
    const auto ev = track_events(1);
    std::vector<std::pair<std::uint32_t, int>> got; // time, data2
    // The last event is the track's end and is left out. The second value tells the events apart:
    // 100 and 0 are the note's on and off, 1 and 2 the controllers.
    for (std::size_t i = 0; i + 1 < ev.size(); ++i) got.emplace_back(+ev[i].time, int(ev[i].data2));
    EXPECT_EQ(got, (std::vector<std::pair<std::uint32_t, int>>{{200, 100}, {400, 0}, {440, 1}, {600, 2}}));
}

TEST_F(TapTempo, OldTempoPointsOfTheTappedSpanGiveWay) {
    // An old map with points inside the span and one exactly where a new
    // point goes: the tapped tempo holds over the whole span.
    cond_insert(240, COND_TEMPO, 60);
    cond_insert(480, COND_TEMPO, 90);
    cond_insert(1000, COND_TEMPO, 70);
    // The old map gets its ramp records too, so the test also shows that these disappear.
    cond_regen_ramps();
    taps(240, 4);
    set_track(1, {on(0, 60), off(100, 60)});
    ASSERT_EQ(tap_tempo(0, 4), 1);
    EXPECT_EQ(tempos(), (std::vector<std::uint16_t>(6, 240)));
    int ramps = 0;
    for (int i = 0; i < cond_count; ++i) ramps += cond_table()[i].type == COND_RAMP ? 1 : 0;
    EXPECT_EQ(ramps, 0);
    // The last of the four taps moves to 3 x 480 = 1440, so this is the final tick of the tapped
    // span.
    EXPECT_EQ(tempo_at(1439), 240);
}

TEST_F(TapTempo, NoNotesChangesNothing) {
    set_track(1, {cc(0, 7, 1)});
    EXPECT_EQ(tap_tempo(0, 4), 0);
    EXPECT_EQ(sink.numbers(), (std::vector<int>{S_NO_TAP_NOTES}));
    EXPECT_EQ(song_modified, 0);
}

TEST_F(TapTempo, TempoOutOfRangeRestoresTheSnapshot) {
    taps(480, 3);
    std::vector<Event> ev = track_events(0);
    // Removes the end event, so that the added tap does not land behind it; set_track takes a list
    // without one, as in taps().
    ev.pop_back();
    ev.push_back(on(970, 36)); // 10 ticks after the previous tap: far too fast
    ev.push_back(off(975, 36));
    set_track(0, ev);
    set_track(1, {on(100, 60), off(900, 60)});
    auto before = track_events(1);
    // A spacing of 10 ticks would need 120 x 480 / 10 = 5760 beats per minute.
    EXPECT_EQ(tap_tempo(0, 4), 0);
    EXPECT_EQ(sink.numbers(), (std::vector<int>{S_CANT_FIT_TEMPO}));
    auto after = track_events(1);
    for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(+after[i].time, +before[i].time);
    // Only the starting tempo is left, so a failed run must leave no tempo points behind either.
    EXPECT_EQ(tempos(), (std::vector<std::uint16_t>{120}));
}

TEST_F(TapTempo, StopsWhenItsSnapshotCannotBeWritten) {
    // The parent directory does not exist, so no file can be created there. This comes after
    // SetUp, which sets TMP to a usable directory.
    setenv("TMP", (dir / "missing" / "dir").c_str(), 1);
    taps(240, 3);
    set_track(1, {on(100, 60), off(200, 60)});
    auto before = track_events(1);
    EXPECT_EQ(tap_tempo(0, 4), 0);
    auto after = track_events(1);
    for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(+after[i].time, +before[i].time);
    ASSERT_FALSE(sink.shown.empty());
    EXPECT_EQ(sink.shown[0].title, "File Error");
}

} // namespace
} // namespace quavero
