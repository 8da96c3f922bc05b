#include "edit/edit_command.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "driver/driver.h"
#include "edit/region_walk.h"
#include "store/song_changes.h"
#include "store/track_table.h"

namespace quavero {

unsigned edit_workers = 0;

namespace edit_detail {

bool sequencer_running() { return drv_get(DP_RUNNING) != 0; }

std::vector<int> selected_list() {
    std::vector<int> v;
    for (int t = 0; t < NUM_TRACKS; ++t)
        if (track_records[t].selected) v.push_back(t);
    return v;
}

std::uint32_t latest_end(const std::vector<int>& tracks) {
    std::uint32_t e = 0;
    // The last event too: an end marker near the top of the range may have
    // been cut to it. Tracks are in time order.
    for (int t : tracks) {
        const PatInfo& pi = patinfo[t];
        e = std::max(e, track_end(t));
        if (pi.num_events >= 2) e = std::max(e, +pi.begaddr[pi.num_events - 2].time);
    }
    return e;
}

void for_each_track(const std::vector<int>& tracks, bool parallel, const std::function<void(int)>& fn) {
    std::uint64_t events = 0;
    for (int t : tracks) events += patinfo[t].num_events;
    const unsigned cores = std::thread::hardware_concurrency();
    // Below a few hundred thousand events a thread costs more than it saves.
    const unsigned most = edit_workers ? edit_workers : 8u;
    const unsigned workers = parallel && events >= 400000 && cores > 1
                                 ? std::min<unsigned>({cores, most, static_cast<unsigned>(tracks.size())})
                                 : 1u;
    if (workers <= 1) {
        for (int t : tracks) fn(t);
        return;
    }
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < tracks.size();) fn(tracks[i]);
    };
    std::vector<std::thread> pool;
    try {
        for (unsigned w = 1; w < workers; ++w) pool.emplace_back(work);
    } catch (...) {
        // No thread to be had: this one does the rest.
    }
    work();
    for (auto& th : pool) th.join();
}

void finish_track(int trk) {
    PatInfo& pi = patinfo[trk];
    unmark_and_restore_order(pi.begaddr, pi.num_events);
    fix_track_end(trk);
}

void broadcast(const std::vector<int>& tracks) {
    for (int t : tracks) notify_song_changed(SongChange{ChangeKind::Events, t});
}

void mark_edit_modified() { mark_modified(SongChange{ChangeKind::Events, -1}); }

} // namespace edit_detail
} // namespace quavero
