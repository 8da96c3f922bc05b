/*
 * Checks the announcements that go out when the song changes: who hears them, in what order, and
 * what kind, track and time range they carry. The first two tests drive the subscription list
 * directly. The others start from a small track, run a store, conductor or file operation, and
 * read the changes collected by the fixture. Listening begins only after the set-up, because
 * building the test track is itself a change to the song.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "conductor/conductor.h"
#include "files/setup_file.h"
#include "files/smf.h"
#include "files/song_file.h"
#include "files/song_state.h"
#include "store/song_changes.h"
#include "store/song_hooks.h"
#include "store/timebase.h"
#include "store/track_table.h"
#include "tests/support/song_fixture.h"

namespace quavero {
namespace {

using test::cc;
using test::off;
using test::on;
using test::set_track;

class SongChanges : public test::SongTest {
protected:
    // Every announcement from now on, in order.
    void listen() {
        // Clearing first lets a test call listen() again before each step, so that heard[0] is the
        // first change of that step.
        heard.clear();
        sub = SongChangeSubscription([this](const SongChange& c) { heard.push_back(c); });
    }
    // Looks at kind and track only, not at the time range or the order. An operation may announce
    // several changes: clearing a track is expected to announce both Events and TrackSettings, and
    // two cases below check one of them each.
    bool heard_kind(ChangeKind k, int track) const {
        for (const SongChange& c : heard)
            if (c.kind == k && c.track == track) return true;
        return false;
    }
    // Members are destroyed in reverse order, so sub goes before heard. Its callback writes to
    // heard, which must outlive it; keep the two in this order.
    std::vector<SongChange> heard;
    SongChangeSubscription sub;
};

TEST_F(SongChanges, EverySubscriberHearsEachChangeInSubscriptionOrder) {
    std::vector<std::string> calls;
    // Appended, not "a" + string: GCC 12 at -O3 takes that for an overlapping copy.
    auto call = [&](char who, int track) { calls.push_back(std::string(1, who).append(std::to_string(track))); };
    SongChangeSubscription a([&](const SongChange& c) { call('a', c.track); });
    SongChangeSubscription b([&](const SongChange& c) { call('b', c.track); });
    EXPECT_NE(a.id(), 0);
    EXPECT_NE(b.id(), 0);
    EXPECT_NE(a.id(), b.id());
    notify_song_changed(SongChange{ChangeKind::Events, 3, 10, 20});
    notify_song_changed(SongChange{ChangeKind::TrackSettings, 5});
    EXPECT_EQ(calls, (std::vector<std::string>{"a3", "b3", "a5", "b5"}));

    a.reset();
    unsubscribe_song_changes(a.id()); // already gone: ignored
    unsubscribe_song_changes(12345);
    // A default SongChange has track -1, the value also expected below for changes that belong to
    // no single track. Only b is left, so this adds one call to the four before it.
    notify_song_changed(SongChange{});
    EXPECT_EQ(calls.back(), "b-1");
    EXPECT_EQ(calls.size(), 5u);
}

TEST_F(SongChanges, SubscriptionsMayChangeWhileAChangeIsAnnounced) {
    std::vector<std::string> calls;
    // Both are declared ahead of the callbacks that capture them by reference. The first callback
    // reads second when it runs, by which time it holds the real id.
    int second = 0, late = 0;
    // The first removes itself and the second: neither is called again, not
    // even the second for the announcement in progress.
    int first = subscribe_song_changes([&](const SongChange&) {
        calls.push_back("first");
        // After removing itself the lambda still reads its captures, so the notifier has to keep a
        // running callback alive until it returns.
        unsubscribe_song_changes(first);
        unsubscribe_song_changes(second);
        // Added now, it hears only later announcements.
        late = subscribe_song_changes([&](const SongChange&) { calls.push_back("late"); });
    });
    second = subscribe_song_changes([&](const SongChange&) { calls.push_back("second"); });
    SongChangeSubscription third([&](const SongChange& c) {
        calls.push_back("third");
        // A subscriber may announce a change itself: delivered at once.
        if (c.kind == ChangeKind::Events) notify_song_changed(SongChange{ChangeKind::Selection, 0});
    });
    // The first callback runs and second is skipped. Then third runs and announces Selection,
    // which calls third again and late. The recursion ends there because third answers only
    // Events, and the outer announcement does not go on to late.
    notify_song_changed(SongChange{ChangeKind::Events, 0});
    // The nested announcement reaches the subscriber added meanwhile.
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "third", "third", "late"}));
    calls.clear();
    notify_song_changed(SongChange{ChangeKind::Meter});
    EXPECT_EQ(calls, (std::vector<std::string>{"third", "late"}));
    // This id has no owning object, and its callback refers to the local calls, so it must be
    // removed by hand before the test returns.
    unsubscribe_song_changes(late);
}

TEST_F(SongChanges, StoreOperationsSayWhatChanged) {
    struct Case {
        const char* what;
        std::function<void()> op;
        ChangeKind kind;
        int track;
        // False means that the flag is not checked, not that it must stay 0.
        bool modifies; // sets song_modified
    };
    const std::uint8_t mute_map[128] = {2, 0, 2, 0}; // tracks 1 and 2 muted, the rest not played
    const Case cases[] = {
        {"insert a note", [] { insert_event(2, on(480, 60), 240); }, ChangeKind::Events, 2, true},
        {"delete an event", [] { delete_event(patinfo[1], patinfo[1].begaddr); }, ChangeKind::Events, 1, true},
        {"delete notes in a range", [] { delete_range_kind(0x90, 1, 0, 5000, 0); }, ChangeKind::Events, 1, true},
        {"delete controllers in a range", [] { delete_range_controller(7, 1, 0, 5000, 0); },
         ChangeKind::Events, 1, true},
        {"sort a track that was out of order",
         [] {
             // The last event is at 2100, so moving the first to 3000 forces the sort to reorder
             // the track. A track already in order would announce nothing.
             patinfo[1].begaddr[0].time = 3000; // an edit moved an event in place
             sort_track(1);
         },
         ChangeKind::Events, 1, false},
        {"clear a track (events)", [] { clear_track(1); }, ChangeKind::Events, 1, false},
        {"clear a track (play status, links)", [] { clear_track(1); }, ChangeKind::TrackSettings, 1, false},
        {"reset a track", [] { reset_track(4); }, ChangeKind::TrackSettings, 4, false},
        {"select one track", [] { select_only(6); }, ChangeKind::Selection, 6, false},
        {"split a track by channel", [] {
             // Channel 0 goes to track 10 and channel 3 to track 11, so the case watches the
             // second destination.
             const std::vector<Event> src = {on(0, 60, 100, 0), cc(10, 7, 100, 3), Event{DATA_END, 1920, 0, 0, 0}};
             split_by_channel(src.data(), static_cast<std::uint32_t>(src.size()), 10);
         },
         ChangeKind::Events, 11, false},
        {"insert a tempo", [] { cond_insert(960, COND_TEMPO, 100); }, ChangeKind::Conductor, -1, false},
        {"delete tempos in a range", [] { cond_delete_range(COND_TEMPO, 1, 5000); }, ChangeKind::Conductor, -1, false},
        {"add a meter", [] { meter_map_add(3, 3, 4); }, ChangeKind::Meter, -1, false},
        {"change the first meter", [] { meter_map_reset_first(3, 4); }, ChangeKind::Meter, -1, false},
        {"load a mute map", [&] { load_mute_map_bytes(mute_map, sizeof mute_map); },
         ChangeKind::TrackSettings, -1, false},
        {"an undescribed change", [] { mark_modified(); }, ChangeKind::Song, -1, true},
        {"File New", [] { new_song(); }, ChangeKind::Song, -1, false},
        {"load a song", [] {
             // The song just set up is its own input, so the case needs no file on disk.
             const std::vector<std::uint8_t> bytes = serialize_song();
             load_song_bytes(bytes.data(), bytes.size(), "x.sng");
         },
         ChangeKind::Song, -1, false},
        {"import a MIDI file", [] {
             const std::vector<std::uint8_t> bytes = smf_bytes(SmfExportOptions{});
             read_smf_bytes(bytes.data(), bytes.size(), SmfImportOptions{});
         },
         ChangeKind::Song, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The order matters: set-up first, then the modified flag back to 0, and listen() last.
        // Otherwise the set-up's own changes could satisfy the checks.
        test::reset_song();
        set_track(1, {on(0, 60), off(1, 60), cc(100, 7, 90), on(2000, 62), off(2100, 62)});
        song_modified = 0;
        listen();
        c.op();
        EXPECT_TRUE(heard_kind(c.kind, c.track));
        // What replaces the whole song says so last, once it is complete.
        if (c.kind == ChangeKind::Song) {
            EXPECT_EQ(heard.back().kind, ChangeKind::Song);
        }
        if (c.modifies) {
            EXPECT_EQ(song_modified, 1);
        }
    }
}

TEST_F(SongChanges, EditsSayWhereTheyChangedTheTrack) {
    set_track(1, {on(0, 60), off(1, 60), cc(100, 7, 90), on(2000, 62), off(2100, 62)});
    listen();
    // The range runs from the note at 480 to its note-off at 480 + 240 = 720, so a listener
    // redrawing only that span covers both events.
    insert_event(2, on(480, 60), 240);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard[0].from, 480u);
    EXPECT_EQ(heard[0].to, 720u); // the note-off
    listen();
    delete_event(patinfo[1], patinfo[1].begaddr); // the note at 0 and its note-off at 1
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard[0].from, 0u);
    EXPECT_EQ(heard[0].to, 1u);
    listen();
    // The only controller is at 100, yet the announcement carries the range asked for, 50 to 150,
    // not the times of the events removed.
    delete_range_kind(0xB0, 1, 50, 150, 0);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard[0].from, 50u);
    EXPECT_EQ(heard[0].to, 150u);
    // A sort that finds the track in order and its end in place changes nothing.
    listen();
    sort_track(1);
    EXPECT_TRUE(heard.empty());
}

} // namespace
} // namespace quavero
