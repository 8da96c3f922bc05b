#include "store/song_changes.h"

#include <algorithm>
#include <cassert>
#include <deque>
#include <thread>

namespace quavero {

namespace {

struct Subscriber {
    int id; // 0 once unsubscribed while an announcement runs
    std::function<void(const SongChange&)> fn;
};

// A deque, so that subscribing inside a subscriber never moves the function
// that is running; removals inside an announcement only mark the entry and
// the list is compacted when the outermost announcement ends.
std::deque<Subscriber> subscribers;
int depth = 0;
bool has_removed = false;
int next_id = 1;

#ifndef NDEBUG
std::thread::id owner;
void check_thread() {
    if (owner == std::thread::id{}) owner = std::this_thread::get_id();
    assert(owner == std::this_thread::get_id() && "song changes are announced on the UI thread only");
}
#else
void check_thread() {}
#endif

void compact() {
    subscribers.erase(std::remove_if(subscribers.begin(), subscribers.end(),
                                     [](const Subscriber& s) { return s.id == 0; }),
                      subscribers.end());
    has_removed = false;
}

struct DepthGuard {
    DepthGuard() { ++depth; }
    ~DepthGuard() {
        if (--depth == 0 && has_removed) compact();
    }
};

} // namespace

int subscribe_song_changes(std::function<void(const SongChange&)> fn) {
    check_thread();
    if (next_id <= 0) next_id = 1; // after wrapping round: ids stay positive
    const int id = next_id++;
    subscribers.push_back(Subscriber{id, std::move(fn)});
    return id;
}

void unsubscribe_song_changes(int id) {
    check_thread();
    if (id == 0) return;
    for (Subscriber& s : subscribers)
        if (s.id == id) {
            s.id = 0;
            has_removed = true;
            break;
        }
    if (depth == 0 && has_removed) compact();
}

void notify_song_changed(const SongChange& c) {
    check_thread();
    DepthGuard guard;
    // Only those subscribed when the announcement began hear it.
    const std::size_t n = subscribers.size();
    for (std::size_t i = 0; i < n; ++i) {
        Subscriber& s = subscribers[i];
        if (s.id != 0 && s.fn) s.fn(c);
    }
}

} // namespace quavero
