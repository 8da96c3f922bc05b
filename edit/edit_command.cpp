#include "edit/edit_command.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "driver/driver.h"
#include "edit/region_walk.h"
#include "store/song_changes.h"
#include "store/track_table.h"

namespace quavero {

unsigned edit_workers = 0;

namespace edit_detail {

namespace {

// Threads kept from command to command: starting them anew costs more than
// some passes take, and their walk tables stay with them.
class Helpers {
public:
    // Runs `job` on up to `count` of the threads and on this one, and returns
    // when every thread that took part has finished it. `job` must leave
    // nothing undone when it returns on this thread (it takes its work from
    // a shared counter), so threads that have not started by then are let off.
    void run(unsigned count, const std::function<void()>& job) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (active_) count = 0; // a run already going on another thread: this one alone
            while (count > 0 && threads_.size() < count) {
                try {
                    threads_.emplace_back([this] { loop(); });
                } catch (...) {
                    break; // no thread to be had: fewer do it
                }
            }
            count = std::min<unsigned>(count, static_cast<unsigned>(threads_.size()));
            if (count > 0) {
                active_ = true;
                job_ = &job;
                ++generation_;
                wanted_ = count;
                taken_ = 0;
            }
        }
        if (count == 0) {
            job();
            return;
        }
        wake_.notify_all();
        job();
        std::unique_lock<std::mutex> lock(mutex_);
        wanted_ = taken_; // the work is all taken: no later start
        done_.wait(lock, [this] { return running_ == 0; });
        job_ = nullptr;
        active_ = false;
    }

    ~Helpers() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (auto& t : threads_) t.join();
    }

private:
    void loop() {
        std::uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || (generation_ != seen && taken_ < wanted_); });
            if (stop_) return;
            seen = generation_;
            ++taken_;
            ++running_;
            const std::function<void()>* job = job_;
            lock.unlock();
            (*job)();
            lock.lock();
            if (--running_ == 0) done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    const std::function<void()>* job_ = nullptr;
    std::uint64_t generation_ = 0;
    unsigned wanted_ = 0, taken_ = 0, running_ = 0;
    bool active_ = false, stop_ = false;
};

Helpers& helpers() {
    static Helpers h;
    return h;
}

} // namespace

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
    for_each_item(tracks, parallel ? events : 0, fn);
}

void for_each_item(const std::vector<int>& items, std::uint64_t events, const std::function<void(int)>& fn) {
    const unsigned cores = std::thread::hardware_concurrency();
    // Below a few hundred thousand events a thread costs more than it saves.
    const unsigned most = edit_workers ? edit_workers : 8u;
    const unsigned workers = events >= 400000 && cores > 1
                                 ? std::min<unsigned>({cores, most, static_cast<unsigned>(items.size())})
                                 : 1u;
    if (workers <= 1) {
        for (int t : items) fn(t);
        return;
    }
    std::atomic<std::size_t> next{0};
    const std::function<void()> work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < items.size();) fn(items[i]);
    };
    helpers().run(workers - 1, work);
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
