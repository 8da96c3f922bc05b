#pragma once
// The base of every song view: a widget hosted in a QMdiSubWindow that takes
// the views' notifications (position, data, title, mixer, follow track).
// Posted notifications are coalesced per view and id: a view repaints from
// the current song data, so one queued repaint stands for many changes.
#include <QEvent>
#include <QMdiSubWindow>
#include <QString>
#include <QWidget>

#include <cstdint>

namespace quavero {

// View kind codes: the low byte of the kind word a table view is registered
// with (a layout file stores the whole word). 9-11 are the three fixed views,
// which are never in the table.
enum ViewKind : int {
    VK_PITCH_BEND = 1,
    VK_AFTER_TOUCH = 2,
    VK_CONTROLLERS = 3,
    VK_VELOCITY = 4,
    VK_EVENT_LIST = 5,
    VK_NOTE_EDITOR = 6,
    VK_FADERS = 7,
    VK_STAFF = 8,
    VK_TRACK_SHEET = 9,
    VK_SONG_EDITOR = 10,
    VK_TEMPO_MAP = 11,
};
constexpr int VK_FIRST_TABLE = VK_PITCH_BEND;
constexpr int VK_LAST_TABLE = VK_STAFF;
constexpr int VK_LAST = VK_TEMPO_MAP;

// Flags in the high byte of the kind word.
constexpr std::uint16_t VF_TIMED = 0x0100; // time axis: position, data, title, follow
constexpr std::uint16_t VF_NOTES = 0x0200; // one track's notes: data also while iconic

// Notification ids. The Window menu's list of windows must never send them
// on as commands.
constexpr int VN_POSITION = 2000;
constexpr int VN_DATA = 2001;
constexpr int VN_TITLE = 2003;
constexpr int VN_MIXER = 2004;
constexpr int VN_FOLLOW = 2007;

// The notification's word: low half the track (0..63, 0xFFFF = all), high
// half the rescan flag.
constexpr std::int32_t view_lparam(int track, int rescan) {
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(rescan & 0xFFFF) << 16) |
                                     (static_cast<std::uint32_t>(track) & 0xFFFF));
}
constexpr int lparam_track(std::int32_t lp) { return static_cast<std::int16_t>(lp & 0xFFFF); }
constexpr int lparam_rescan(std::int32_t lp) { return (lp >> 16) & 0xFFFF; }

class ViewWidget : public QWidget {
    Q_OBJECT
public:
    // `code` is a ViewKind; the kind word and the view name come from the
    // view table.
    explicit ViewWidget(int code, QWidget* parent = nullptr);
    ~ViewWidget() override;

    int code() const { return code_; }
    std::uint16_t kind_word() const;
    bool is_fixed() const { return code_ > VK_LAST_TABLE; }
    // The name captions start with ("Velocity", "Track Sheet").
    QString view_name() const;
    // The hosting sub-window (nullptr before it is hosted).
    QMdiSubWindow* sub_window() const;
    // Iconic = the hosting sub-window is minimised.
    bool is_iconic() const;

    // The track the view shows (0-based); views without one ignore it.
    int track() const { return track_; }
    void set_track(int track) { track_ = track; }
    // Whether a notification for `track` (-1 = all) concerns this view.
    virtual bool shows_track(int track) const;
    // Whether Zoom In and Zoom Out apply while this view is active.
    virtual bool supports_zoom() const { return false; }
    // Builds the caption from the view name and the track.
    virtual void renew_caption();

    // One notification, delivered now. The default does what every view
    // needs until its own Part fills it in: concerned views renew their
    // caption and repaint.
    virtual void view_notify(int id, std::int32_t lparam);

    // Queues `id` for this view, merged with one already queued.
    void post_notification(int id, std::int32_t lparam);
    // Delivers at once (sent notifications).
    void send_notification(int id, std::int32_t lparam) { view_notify(id, lparam); }

    // Runs a queued notification (the notification queue calls it).
    void deliver_queued(int id);

    // The type of the one event that carries the queued notifications.
    static QEvent::Type notify_event_type();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    struct Pending {
        bool queued = false;
        std::int32_t lparam = 0;
    };
    static int pending_slot(int id);

    int code_;
    int track_ = 0;
    Pending pending_[5];
};

// The sub-window every view lives in. Closing a fixed view minimises it;
// a table view gives its slot back when it is destroyed.
class ViewSubWindow : public QMdiSubWindow {
    Q_OBJECT
public:
    explicit ViewSubWindow(ViewWidget* view, QWidget* parent = nullptr);
    ~ViewSubWindow() override;
    ViewWidget* view() const;

protected:
    void closeEvent(QCloseEvent* e) override;
};

} // namespace quavero
