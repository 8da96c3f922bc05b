#pragma once
// Change notification: whoever needs to learn that the song changed (the
// engine's re-cue, every open view) subscribes here; the store, the conductor
// and the loaders announce each change with what it was.
//
// Announced synchronously, in subscription order, on the user-interface
// thread only (the store has no other writer, so there is no locking).
// Several announcements may describe one edit (an insertion, then the sort
// of the same track), and a long operation announces many: subscribers treat
// each one idempotently and defer real work (post a repaint) instead of
// redrawing inside the call, where the operation may not be finished yet.
#include <cstdint>
#include <functional>

namespace quavero {

enum class ChangeKind {
    Events,        // events of `track` (-1: of any track) in from..to
    TrackSettings, // a track record: channel, port, play status, mode, program, bank,
                   // volume, pan, transposition, links, instrument, name; also solo
    Selection,     // which tracks are selected, or the current track (`track`)
    Conductor,     // tempo map records (tempo points, ramps, the tick-0 meter records)
    Meter,         // the meter map: bar lines move in every time-axis view
    Header,        // song settings (options, start/stop and punch times, follow track...)
    Song,          // anything: the whole song replaced (File New, load, undo) or a
                   // change nobody described more closely; redraw and rescan all
};

constexpr std::uint32_t WHOLE_SONG_END = 0xFFFFFFFF;

struct SongChange {
    ChangeKind kind = ChangeKind::Song;
    int track = -1;                       // 0-based; -1 = all tracks or not known
    std::uint32_t from = 0;               // tick range where known, both ends included
    std::uint32_t to = WHOLE_SONG_END;
    // A track setting that went to the output at once (bank, program, volume,
    // pan) or that playback never reads (name, instrument): the views redraw,
    // the engine has nothing to re-cue.
    bool sent_directly = false;
};

inline SongChange direct_setting_change(int track) {
    return SongChange{ChangeKind::TrackSettings, track, 0, WHOLE_SONG_END, true};
}

// Returns the subscription's id (never 0). A subscriber added while an
// announcement is running first hears the next one.
int subscribe_song_changes(std::function<void(const SongChange&)> fn);
// Unknown or already removed ids are ignored. Safe inside a subscriber (also
// for its own id): a removed subscriber is not called again, not even for the
// announcement in progress.
void unsubscribe_song_changes(int id);
// Calls every subscriber. A subscriber may announce a change itself (it is
// delivered at once, nested) or change the subscriptions.
void notify_song_changed(const SongChange& c);

// A subscription that ends with its owner (a view, a test).
class SongChangeSubscription {
public:
    SongChangeSubscription() = default;
    explicit SongChangeSubscription(std::function<void(const SongChange&)> fn)
        : id_(subscribe_song_changes(std::move(fn))) {}
    ~SongChangeSubscription() { reset(); }
    SongChangeSubscription(SongChangeSubscription&& o) noexcept : id_(o.id_) { o.id_ = 0; }
    SongChangeSubscription& operator=(SongChangeSubscription&& o) noexcept {
        if (this != &o) {
            reset();
            id_ = o.id_;
            o.id_ = 0;
        }
        return *this;
    }
    SongChangeSubscription(const SongChangeSubscription&) = delete;
    SongChangeSubscription& operator=(const SongChangeSubscription&) = delete;
    void reset() {
        if (id_) unsubscribe_song_changes(id_);
        id_ = 0;
    }
    int id() const { return id_; }

private:
    int id_ = 0;
};

} // namespace quavero
