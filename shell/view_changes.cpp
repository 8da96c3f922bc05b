/*
 * Merges the store's change announcements into one record and hands it to the registry's Notify
 * calls. The subscription passes each SongChange to ChangeGatherer::add(), which notes it in g_
 * and posts an event to the gatherer itself. event() later takes the record out and broadcast()
 * decides which views hear of it.
 */
#include "shell/view_changes.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>

#include <cstdint>

#include "shell/view_registry.h"
#include "store/song_changes.h"

namespace quavero {

namespace {

// What changed since the views were last told, gathered over one burst of
// announcements (an edit announces every event it moves) and turned into
// broadcasts once the loop runs again.
struct Gathered {
    std::uint64_t event_tracks = 0; // tracks whose events changed
    bool events_any = false;        // ... or some track not named
    std::uint64_t setting_tracks = 0;
    bool settings_any = false;
    bool selection = false;
    bool conductor = false;
    bool meter = false;
    bool header = false;
    bool song = false;
};

// One track of a mask, or -1 when it names several (or none).
int single_track(std::uint64_t mask, bool any) {
    // mask & (mask - 1) removes the lowest set bit, so only a single track leaves 0: binary 0100
    // gives track 2, while 0110 leaves 0100 and gives -1.
    if (any || mask == 0 || (mask & (mask - 1)) != 0) return -1;
    return __builtin_ctzll(mask);
}

void broadcast(const Gathered& g) {
    // A change of the whole song takes the place of everything else in the record.
    if (g.song) {
        NotifyAll(1);
        return;
    }
    if (g.meter) {
        // Bar lines move in every view with a time axis.
        NotifyTrackSheet();
        NotifySongEditor(1);
        NotifyViews(nullptr, 1, -1);
        NotifyTempoMap(1);
    }
    if (g.event_tracks || g.events_any) {
        NotifyTrackSheet();
        NotifySongEditor(0);
        NotifyViews(nullptr, 0, single_track(g.event_tracks, g.events_any));
    }
    if (g.setting_tracks || g.settings_any) {
        const int t = single_track(g.setting_tracks, g.settings_any);
        NotifyTrackSheet();
        NotifySongEditor(0);
        NotifyTitles(t);
        NotifyFaders();
    }
    if (g.selection) {
        NotifyTrackSheet();
        NotifySongEditor(0);
    }
    if (g.conductor) NotifyTempoMap(1);
    if (g.header) {
        NotifyTrackSheet();
        NotifySongEditor(0);
        NotifyTempoMap(0);
    }
}

class ChangeGatherer : public QObject {
public:
    explicit ChangeGatherer(QObject* parent) : QObject(parent) {}
    void add(const SongChange& c) {
        // The masks have room for tracks 0 to 63. Any other number sets the "any" flag instead,
        // since shifting by a negative count or by 64 or more is undefined.
        const bool one = c.track >= 0 && c.track < 64;
        const std::uint64_t bit = one ? (std::uint64_t{1} << c.track) : 0;
        switch (c.kind) {
        case ChangeKind::Events:
            g_.event_tracks |= bit;
            g_.events_any |= !one;
            break;
        case ChangeKind::TrackSettings:
            g_.setting_tracks |= bit;
            g_.settings_any |= !one;
            break;
        case ChangeKind::Selection: g_.selection = true; break;
        case ChangeKind::Conductor: g_.conductor = true; break;
        case ChangeKind::Meter: g_.meter = true; break;
        case ChangeKind::Header: g_.header = true; break;
        case ChangeKind::Song: g_.song = true; break;
        }
        // posted_ stays true until event() runs, so further changes of the burst only add to g_.
        if (!posted_) {
            posted_ = true;
            QCoreApplication::postEvent(this, new QEvent(ViewWidget::notify_event_type()));
        }
    }
    bool event(QEvent* e) override {
        if (e->type() != ViewWidget::notify_event_type()) return QObject::event(e);
        // Both the flag and the record are reset before the broadcast: a change announced while
        // the views are being told then starts a new record with its own event, instead of being
        // wiped out.
        posted_ = false;
        const Gathered g = g_;
        g_ = Gathered{};
        broadcast(g);
        return true;
    }

private:
    Gathered g_;
    bool posted_ = false;
};

QPointer<ChangeGatherer> gatherer;
int subscription = 0;

} // namespace

void SubscribeViewsToSongChanges() {
    // The application object owns the gatherer and deletes it; the QPointer then becomes null and
    // the callback drops further changes.
    if (!gatherer) gatherer = new ChangeGatherer(QCoreApplication::instance());
    if (subscription) return;
    subscription = subscribe_song_changes([](const SongChange& c) {
        if (gatherer) gatherer->add(c);
    });
}

// The gatherer stays, so changes already gathered are still broadcast when their event arrives.
void UnsubscribeViewsFromSongChanges() {
    if (subscription) unsubscribe_song_changes(subscription);
    subscription = 0;
}

} // namespace quavero
