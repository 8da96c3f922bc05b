// Edit commands on a full song: 64 tracks of 128,000 events (notes with
// same-key overlaps, controllers, sysex), 100 unsorted overlapping regions
// over about half of it. Arg 1 runs the per-track passes on one thread, 0
// lets them share out.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "conductor/conductor.h"
#include "edit/clipboard.h"
#include "edit/edit_command.h"
#include "edit/event_filter.h"
#include "edit/regions.h"
#include "edit/transforms.h"
#include "files/undo.h"
#include "store/song_header.h"
#include "store/sysex.h"
#include "store/timebase.h"
#include "store/track_table.h"

namespace quavero {
namespace {

// 400 bars of 1920 ticks, 768,000 in all.
constexpr std::uint32_t SONG_TICKS = 400 * 1920;

// Returns events - 1 events in time order, leaving one place for the end marker that install()
// adds. Seeding with the track number makes each track different but the same on every run.
std::vector<Event> make_track(std::uint32_t events, int trk) {
    std::mt19937 rng(static_cast<unsigned>(trk) + 1);
    std::vector<Event> ev;
    ev.reserve(events);
    // The average advance is just under this: 12 ticks for 128,000 events. At least 2 events must
    // be asked for, or the division is by zero.
    const std::uint32_t step = SONG_TICKS / (events / 2);
    std::uint32_t t = 0;
    bool ok = true;
    const std::uint8_t bytes[] = {0x43, 0x10, 0x4C, 0x00};
    // One pass can add two events, so the loop stops while there is still room for a pair.
    while (ev.size() + 2 < events) {
        t += rng() % (2 * step);
        const std::uint32_t r = rng() % 16;
        const auto ch = static_cast<std::uint8_t>(trk % 16);
        if (r < 11) {
            // A few keys only, so notes of one key overlap.
            const auto key = static_cast<std::uint8_t>(60 + rng() % 4);
            ev.push_back(make_event(static_cast<std::uint8_t>(0x90 | ch), t, key, static_cast<std::uint8_t>(1 + rng() % 127)));
            // The release comes 60 to 959 ticks later, far more than the usual advance, so it is
            // pushed ahead of its time and the sort below moves it into place.
            ev.push_back(make_event(static_cast<std::uint8_t>(0x90 | ch), t + 60 + rng() % 900, key, 0));
        } else if (r < 15 || ev.size() % 1024) {
            ev.push_back(make_event(static_cast<std::uint8_t>(0xB0 | ch), t, 7, static_cast<std::uint8_t>(rng() % 128)));
        } else {
            // Reached when the draw is 15 and the count so far is a multiple of 1024, so sysex
            // events are rare.
            Event s = make_event(SYSEX, t);
            set_sysex_handle(s, sysex_from_bytes(bytes, sizeof bytes, ok));
            ev.push_back(s);
        }
    }
    while (ev.size() + 1 < events) ev.push_back(make_event(static_cast<std::uint8_t>(0xB0), t, 10, 64));
    std::stable_sort(ev.begin(), ev.end(), [](const Event& a, const Event& b) { return a.time < b.time; });
    return ev;
}

// Copies the events into a new array, adds the end marker and hands the array over to the track.
// The marker goes in with time 0, so fix_track_end has to follow.
void install(int trk, const std::vector<Event>& events) {
    EventArray a = alloc_events(static_cast<std::uint32_t>(events.size() + 1));
    std::copy(events.begin(), events.end(), a.data.get());
    a.data[events.size()] = Event{DATA_END, 0, 0, 0, 0};
    install_track_array(trk, std::move(a), static_cast<std::uint32_t>(events.size() + 1), false);
    fix_track_end(trk);
}

struct Song {
    std::vector<std::vector<Event>> tracks;
};

// The full song, made once; each run starts from a fresh copy (sysex
// handles shared with the copy: these commands leave sysex data alone).
const Song& full_song() {
    // Built on the first call and kept, so the cost of making the tracks is paid once for all
    // benchmarks.
    static Song s = [] {
        Song song;
        for (int t = 0; t < NUM_TRACKS; ++t) song.tracks.push_back(make_track(MAX_EVENTS, t));
        return song;
    }();
    return s;
}

// Sets up the tables on the first call. On each call it resets the worker count, selection,
// regions and filter, so that one benchmark's settings do not reach the next.
void setup_state(unsigned workers) {
    static bool once = false;
    if (!once) {
        once = true;
        init_tracks();
        meter_map_init(4, 4);
        cond_init();
    }
    edit_workers = workers;
    for (int t = 0; t < NUM_TRACKS; ++t) track_records[t].selected = 1;
    clear_regions();
    // The fixed seed gives each benchmark the same regions.
    std::mt19937 rng(9);
    for (int i = 0; i < MAX_REGIONS; ++i) {
        const std::uint32_t s = rng() % SONG_TICKS;
        // Each region is 5120 ticks long. A hundred of them add up to 512,000 of the 768,000
        // ticks, and with the overlaps about half the song is covered.
        add_region(s, s + SONG_TICKS / 150);
    }
    event_filter = EventFilter{};
}

void restore(const Song& s) {
    for (int t = 0; t < NUM_TRACKS; ++t) install(t, s.tracks[static_cast<std::size_t>(t)]);
}

// Times the command alone: waiting for the previous undo file and restoring the tracks happen with
// the clock paused. The command returns false when it is refused, which marks the run as failed.
template <typename Command> void run_command(benchmark::State& state, Command&& command) {
    const Song& s = full_song();
    setup_state(static_cast<unsigned>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        undo_flush(); // the last run's file, written meanwhile
        restore(s);
        state.ResumeTiming();
        if (!command()) state.SkipWithError("refused");
    }
    undo_close();
}

void BM_QuantizeSixteenths(benchmark::State& state) {
    run_command(state, [] { return quantize_notes(RESOLUTION / 4, QUANTIZE_COHERENT, 100); });
}

void BM_QuantizeShortNotesInTheBeatWindow(benchmark::State& state) {
    // The filter is set inside the command because setup_state, which runs before it, puts the
    // filter back to its default.
    run_command(state, [] {
        event_filter.type = FILTER_NOTES;
        event_filter.length_cond = COND_LESS;
        event_filter.length_low = 240;
        event_filter.beat_on = 1;
        event_filter.beat_from = 1;
        event_filter.beat_to = 2;
        event_filter.beat_window = 60;
        return quantize_notes(RESOLUTION / 4, QUANTIZE_COHERENT, 100);
    });
}

void BM_TransposeUp(benchmark::State& state) {
    // The notes lie on keys 60 to 63, and each run starts from a fresh copy, so they stay well
    // inside the MIDI range.
    run_command(state, [] { return transpose_by(1); });
}

// 64 slots of 32,000 events pasted twice, inserted into tracks of 64,000.
void BM_PasteInsert(benchmark::State& state) {
    static Song half = [] {
        Song s;
        for (int t = 0; t < NUM_TRACKS; ++t) s.tracks.push_back(make_track(64000, t + 100));
        return s;
    }();
    setup_state(static_cast<unsigned>(state.range(0)));
    clear_regions();
    // Fills the tracks with the material for edit_copy, which runs once here; each pass then
    // pastes the same clipboard. Asking for 32,001 gives 32,000 events plus the marker.
    for (int t = 0; t < NUM_TRACKS; ++t) install(t, make_track(32001, t + 200));
    edit_copy();
    for (auto _ : state) {
        state.PauseTiming();
        undo_flush();
        // Puts back tracks of 64,000 events, marker included. Two pastes of 32,000 bring a track
        // to 128,000, the size of a full one.
        restore(half);
        // The copy was made with all tracks selected; the paste runs with track 0 alone selected.
        for (int t = 0; t < NUM_TRACKS; ++t) track_records[t].selected = t == 0;
        state.ResumeTiming();
        if (!edit_paste(SONG_TICKS / 2, 2, false)) state.SkipWithError("refused");
    }
    undo_close();
}

// The undo snapshot every command above takes first: 64 full tracks, as the
// command waits for it (the file is written after, by a thread of its own).
void BM_UndoSnapshot(benchmark::State& state) {
    restore(full_song());
    setup_state(1);
    for (auto _ : state) {
        state.PauseTiming();
        // Waits for the previous file with the clock paused, so the timed snapshot does not
        // compete with that write.
        undo_flush();
        state.ResumeTiming();
        take_undo_snapshot("Quantize");
    }
    undo_close();
}

// The same with the file written.
void BM_UndoSnapshotWritten(benchmark::State& state) {
    restore(full_song());
    setup_state(1);
    for (auto _ : state) {
        take_undo_snapshot("Quantize");
        // Inside the timing here, so each pass includes the wait for the file.
        undo_flush();
    }
    undo_close();
}

// Measured in real time, because the CPU time of the calling thread would miss the work done by
// other threads.
BENCHMARK(BM_QuantizeSixteenths)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QuantizeShortNotesInTheBeatWindow)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TransposeUp)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PasteInsert)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UndoSnapshot)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UndoSnapshotWritten)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace quavero
