/*
 * Keeps the list of MDI views and passes changes and positions on to them. The three fixed views
 * stand in fixed_views; the others are opened by OpenView() into free slots of ViewTable, together
 * with a kind word by which the broadcasts choose their receivers. CreateFixedViews() has to come
 * first, since it stores the area that OpenView() needs. InstallViewHooks() connects the engine,
 * the store and the song's changes to these functions, and ViewCommand() does the same for command
 * ids.
 */
#include "shell/view_registry.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QStyle>

#include <algorithm>
#include <vector>

#include "engine/engine.h"
#include "shell/beep.h"
#include "shell/view_changes.h"
#include "shell/view_helpers.h"
#include "store/song_header.h"
#include "store/song_hooks.h"

namespace quavero {

namespace {

// The last three are the fixed views. Their command of 0 is passed over by view_code_of_command(),
// so no command opens a second one, and their kind word is not used, as they never enter
// ViewTable.
constexpr ViewKindInfo kinds[] = {
    {VK_PITCH_BEND, 0x0101, "PitchBend", "Pitch Bend", "Pitch Bend:1", 1114},
    {VK_AFTER_TOUCH, 0x0102, "AfterTouch", "After Touch", "After Touch:1", 1113},
    {VK_CONTROLLERS, 0x0103, "Controller", "Controllers", "Controllers:1", 1115},
    {VK_VELOCITY, 0x0304, "Velocity", "Velocity", "Velocity:1", 1112},
    {VK_EVENT_LIST, 0x0305, "EvList", "Event List", "Event List:1", 1111},
    {VK_NOTE_EDITOR, 0x0306, "NoteEdit", "Note Editor", "Note Editor:1", 1110},
    {VK_FADERS, 0x0007, "Faders", "Faders", "Faders", 1116},
    {VK_STAFF, 0x0308, "Staff", "Staff", "Staff:1", 1117},
    {VK_TRACK_SHEET, 0, "TrkSheet", "Track Sheet", "Track Sheet", 0},
    {VK_SONG_EDITOR, 0, "SongEdit", "Song Editor", "Song Editor", 0},
    {VK_TEMPO_MAP, 0, "Tempo", "Tempo Map", "Tempo Map", 0},
};

// A slot is free when hWnd is null. The QPointer clears itself when its window is deleted, so the
// slot frees itself without UnregisterView(); kind may then be stale, which is why hWnd is tested
// first.
struct Slot {
    QPointer<QMdiSubWindow> hWnd;
    std::uint16_t kind = 0;
};

Slot ViewTable[MAX_VIEWS];
QPointer<QMdiArea> area;
QMetaObject::Connection activation;
// Track Sheet, Song Editor, Tempo Map.
QPointer<QMdiSubWindow> fixed_views[3];
// Indexed directly by view code, hence the extra entry.
ViewFactory factories[VK_LAST + 1];
int next_view_pos = 0;

ViewWidget* view_of(QMdiSubWindow* sub) {
    return sub ? qobject_cast<ViewWidget*>(sub->widget()) : nullptr;
}

bool table_code(int code) { return code >= VK_FIRST_TABLE && code <= VK_LAST_TABLE; }

// Calls fn(view) for every live table view whose kind word passes `want`.
template <class Want, class Fn> void each_table_view(Want want, Fn fn) {
    // Each slot is looked at only when its turn comes, so a view deleted by an earlier fn() is
    // passed over.
    for (Slot& s : ViewTable) {
        QMdiSubWindow* sub = s.hWnd;
        if (!sub || !want(s.kind)) continue;
        if (ViewWidget* v = view_of(sub)) fn(sub, v);
    }
}

void post_to_fixed(int which, std::int32_t lparam) {
    QMdiSubWindow* sub = fixed_views[which];
    ViewWidget* v = view_of(sub);
    // view_of() gives null for a null window, so testing v also guards the use of sub. An icon
    // gets no data notice.
    if (v && !sub->isMinimized()) v->post_notification(VN_DATA, lparam);
}

// Unlike post_to_fixed(), this reaches a minimised view too.
void send_position_to_fixed(int which) {
    if (ViewWidget* v = view_of(fixed_views[which])) v->send_notification(VN_POSITION, view_lparam(-1, 0));
}

bool is_faders(std::uint16_t kind) { return (kind & 0xFF) == VK_FADERS; }

QMdiSubWindow* host(QMdiArea* mdi, ViewWidget* view, const ViewKindInfo& info) {
    auto* sub = new ViewSubWindow(view);
    sub->setWindowTitle(QString::fromLatin1(info.caption));
    mdi->addSubWindow(sub);
    return sub;
}

// The size a new view gets (three quarters of the area), also the size a
// fixed view comes back to from its icon.
QSize default_view_size(QMdiArea* mdi) {
    const QSize client = mdi->viewport()->size();
    // An area of 800 by 600 gives 600 by 450; one of 400 by 240 would give 300 by 180 and is held
    // at 320 by 200.
    return {std::max(320, client.width() * 3 / 4), std::max(200, client.height() * 3 / 4)};
}

// The plain ViewWidget serves fixed views without a factory; OpenView() turns down a code that has
// none before it gets here.
ViewWidget* make_view(int code) {
    ViewFactory& f = factories[code];
    if (f) return f();
    return new ViewWidget(code);
}

// The views to arrange: every live view, fixed ones first, in NextView order.
// (Its own walk, so that a caller's NextView enumeration is left alone.)
std::vector<QMdiSubWindow*> all_views() {
    std::vector<QMdiSubWindow*> out;
    for (auto& f : fixed_views)
        if (f) out.push_back(f);
    for (Slot& s : ViewTable)
        if (s.hWnd) out.push_back(s.hWnd);
    return out;
}

// Restores the maximised views and returns the non-iconic ones.
std::vector<QMdiSubWindow*> views_to_arrange() {
    std::vector<QMdiSubWindow*> out;
    for (QMdiSubWindow* w : all_views()) {
        if (w->isMaximized()) w->showNormal();
        if (!w->isMinimized() && !w->isHidden()) out.push_back(w);
    }
    return out;
}

// Shares the area among the views in n / m rows of m cells, m being the largest number whose
// square is not above n. The rows left over in the count go to the last rows, one view each: 7
// views give m = 2, 3 rows and 1 extra, so rows of 2, 2 and 3. Transposed, the rows become
// columns.
void tile(QMdiArea* mdi, bool transposed) {
    if (!mdi) return;
    // The icons come first, because the height of their rows is taken off the space for the tiles.
    const int icon_height = ArrangeIcons(mdi);
    const std::vector<QMdiSubWindow*> views = views_to_arrange();
    const int n = static_cast<int>(views.size());
    if (n == 0) return;
    int m = 1;
    while ((m + 1) * (m + 1) <= n) ++m;
    const int rows = n / m;
    int extra = n % m;
    const QSize client = mdi->viewport()->size();
    // Rows across the height (horizontal tiling) or columns across the width.
    const int along = transposed ? client.width() : client.height() - icon_height;
    const int across = transposed ? client.height() - icon_height : client.width();
    if (along <= 0 || across <= 0) return;
    // Whole division leaves a few pixels free at the far edge: 500 over 3 rows gives bands of 166
    // and 2 to spare.
    const int band = along / rows;
    int next = 0;
    for (int i = 0; i < rows; ++i) {
        int cols = m;
        // extra is less than m and there are at least m rows, so one more view in each of the last
        // rows uses it up.
        if (extra >= rows - i) {
            ++cols;
            --extra;
        }
        const int cell = across / cols;
        for (int k = 0; k < cols && next < n; ++k) {
            const QRect r = transposed ? QRect(i * band, cell * k, band, cell)
                                       : QRect(cell * k, i * band, cell, band);
            views[static_cast<std::size_t>(next++)]->setGeometry(r);
        }
    }
}

void follow_activation(QMdiSubWindow* sub) {
    // The view that becomes active says whether zoom applies to it.
    if (ViewWidget* v = view_of(sub)) zoomEnabled = v->supports_zoom();
}

} // namespace

// ZoomIn() divides by 3 and ZoomOut() multiplies by 3, each within its limit, so from this start
// they reach 1, 3 and 9.
std::uint16_t zoomFactor = 3;
bool zoomEnabled = false;

const ViewKindInfo* view_kind_info(int code) {
    for (const ViewKindInfo& k : kinds)
        if (k.code == code) return &k;
    return nullptr;
}

int view_code_of_command(int command) {
    for (const ViewKindInfo& k : kinds)
        if (k.command != 0 && k.command == command) return k.code;
    return 0;
}

// An empty factory withdraws the view again, and its command is then disabled. Factories for the
// fixed views have to be set before CreateFixedViews(), which does not remake a live view.
void SetViewFactory(int code, ViewFactory factory) {
    if (code < VK_FIRST_TABLE || code > VK_LAST) return;
    factories[code] = std::move(factory);
}

bool HasViewFactory(int code) {
    return code >= VK_FIRST_TABLE && code <= VK_LAST && static_cast<bool>(factories[code]);
}

// Can be called again: the former connection is dropped first, so an activation is not handled
// twice, and fixed views that still exist are kept.
void CreateFixedViews(QMdiArea* mdi) {
    if (!mdi) return;
    area = mdi;
    QObject::disconnect(activation);
    activation = QObject::connect(mdi, &QMdiArea::subWindowActivated, mdi, follow_activation);
    // The position in this list is the index that TrackSheetWindow() and its fellows, and the
    // Notify calls, rely on.
    const int codes[3] = {VK_TRACK_SHEET, VK_SONG_EDITOR, VK_TEMPO_MAP};
    for (int i = 0; i < 3; ++i) {
        if (fixed_views[i]) continue;
        ViewWidget* view = make_view(codes[i]);
        QMdiSubWindow* sub = host(mdi, view, *view_kind_info(codes[i]));
        fixed_views[i] = sub;
        sub->resize(default_view_size(mdi));
        sub->showMinimized();
    }
    mdi->setActiveSubWindow(fixed_views[0]);
}

// Deletes the windows outright, so unlike in CloseAllViews() no view can refuse. The factories
// stay registered, and CreateFixedViews() can start afresh.
void DestroyAllViews() {
    for (Slot& s : ViewTable) {
        delete s.hWnd.data();
        s = Slot{};
    }
    for (auto& f : fixed_views) {
        delete f.data();
        f = nullptr;
    }
    QObject::disconnect(activation);
    area = nullptr;
    next_view_pos = 0;
    zoomFactor = 3;
    zoomEnabled = false;
}

QMdiArea* ViewArea() { return area; }
QMdiSubWindow* TrackSheetWindow() { return fixed_views[0]; }
QMdiSubWindow* SongEditorWindow() { return fixed_views[1]; }
QMdiSubWindow* TempoMapWindow() { return fixed_views[2]; }

// Not a silent test: it beeps when all slots are taken.
bool CanOpenView() {
    for (const Slot& s : ViewTable)
        if (!s.hWnd) return true;
    Beep();
    return false;
}

// Takes the first free slot. With none free the view is left out without a word and would miss the
// table's broadcasts, so OpenView() asks CanOpenView() first.
void RegisterView(QMdiSubWindow* view, std::uint16_t kind) {
    if (!view) return;
    for (Slot& s : ViewTable)
        if (!s.hWnd) {
            s.hWnd = view;
            s.kind = kind;
            return;
        }
}

void UnregisterView(QMdiSubWindow* view) {
    if (!view) return;
    for (Slot& s : ViewTable)
        if (s.hWnd == view) s = Slot{};
}

// Area, kind, factory and a free slot are all tested before a widget is made, so these refusals
// leave nothing to clean up. table_code() keeps the fixed views out of the table.
QMdiSubWindow* OpenView(int code) {
    const ViewKindInfo* info = view_kind_info(code);
    if (!area || !info || !table_code(code) || !HasViewFactory(code)) return nullptr;
    if (!CanOpenView()) return nullptr;
    ViewWidget* view = make_view(code);
    if (!view) return nullptr;
    QMdiSubWindow* sub = host(area, view, *info);
    // Registered before it is shown, so the table already knows the view when it becomes active
    // and renews its caption.
    RegisterView(sub, info->kind);
    sub->resize(default_view_size(area));
    sub->show();
    view->renew_caption();
    return sub;
}

// Positions 0 to 2 are the fixed views, those from 3 on are ViewTable[position - 3]. The position
// is shared by all callers, so two enumerations cannot run at the same time.
QMdiSubWindow* NextView(bool restart) {
    if (restart) next_view_pos = 0;
    while (next_view_pos < 3 + MAX_VIEWS) {
        const int i = next_view_pos++;
        QMdiSubWindow* w = i < 3 ? fixed_views[i].data() : ViewTable[i - 3].hWnd.data();
        if (w) return w;
    }
    return nullptr;
}

// Counts the table alone; the fixed views are not included.
int OpenViewCount() {
    int n = 0;
    for (const Slot& s : ViewTable) n += s.hWnd ? 1 : 0;
    return n;
}

std::uint16_t ViewKindWord(QMdiSubWindow* view) {
    if (!view) return 0;
    for (const Slot& s : ViewTable)
        if (s.hWnd == view) return s.kind;
    return 0;
}

void CloseAllViews() {
    // The fixed views are turned into icons, not closed, so their pointers stay good.
    for (auto& f : fixed_views)
        if (f) f->showMinimized();
    for (Slot& s : ViewTable) {
        QMdiSubWindow* sub = s.hWnd;
        if (!sub) continue;
        // A view that refuses to close stays in the table: it is still on
        // screen and must go on hearing the broadcasts.
        if (sub->close()) s = Slot{};
    }
}

// Lines the icons up from the bottom left and returns the height of their rows, which tiling and
// cascading leave free. In an area 500 wide, icons of 200 stand at 0 and 200; the third would end
// at 600 and starts a row above.
int ArrangeIcons(QMdiArea* mdi) {
    if (!mdi) return 0;
    const QSize client = mdi->viewport()->size();
    int x = 0, rows_height = 0, row_height = 0;
    for (QMdiSubWindow* w : all_views()) {
        if (!w->isMinimized() || w->isHidden()) continue;
        const QSize s = w->size();
        // The test of x > 0 keeps an icon wider than the area from opening a new row when the
        // present one is still empty.
        if (x > 0 && x + s.width() > client.width()) {
            rows_height += row_height;
            x = 0;
            row_height = 0;
        }
        row_height = std::max(row_height, s.height());
        w->move(x, client.height() - rows_height - s.height());
        x += s.width();
    }
    return rows_height + row_height;
}

void TileHorizontal(QMdiArea* mdi) { tile(mdi, false); }
void TileVertical(QMdiArea* mdi) { tile(mdi, true); }

void CascadeViews(QMdiArea* mdi) {
    if (!mdi) return;
    const int icon_height = ArrangeIcons(mdi);
    std::vector<QMdiSubWindow*> views = views_to_arrange();
    if (views.empty()) return;
    // The active view ends in front.
    QMdiSubWindow* active = mdi->activeSubWindow();
    const auto it = std::find(views.begin(), views.end(), active);
    // Moves the active view to the end and keeps the order of the rest; the loop below raises the
    // views in turn, so the last one ends on top.
    if (it != views.end()) std::rotate(it, it + 1, views.end());
    const QSize client = mdi->viewport()->size();
    const int width = client.width();
    const int height = client.height() - icon_height;
    if (width <= 0 || height <= 0) return;
    // An offset of a title bar and a little more keeps each caption in sight. The minimum of 8
    // also means that the division by step cannot be by zero.
    const int step = std::max(8, mdi->style()->pixelMetric(QStyle::PM_TitleBarHeight) + 4);
    const int n = static_cast<int>(views.size());
    // Windows keep at least two thirds of the area; the offsets start over
    // when the stack would leave less.
    const int per_stack = std::max(1, std::min(n, std::min(width, height) / 3 / step + 1));
    // With 10 views, a step of 25 and 900 by 600 pixels, a stack holds 600 / 3 / 25 + 1 = 9 views
    // of 700 by 400; the tenth starts again at offset 0.
    const int w = width - step * (per_stack - 1);
    const int h = height - step * (per_stack - 1);
    for (int i = 0; i < n; ++i) {
        const int o = (i % per_stack) * step;
        views[static_cast<std::size_t>(i)]->setGeometry(o, o, w, h);
        views[static_cast<std::size_t>(i)]->raise();
    }
}

void ZoomIn() {
    if (zoomFactor <= 1) return;
    zoomFactor = static_cast<std::uint16_t>(zoomFactor / 3);
    NotifyViews(nullptr, 1, -1);
    NotifyTempoMap(1);
    NotifySongEditor(1);
}

void ZoomOut() {
    if (zoomFactor > 8) return;
    zoomFactor = static_cast<std::uint16_t>(zoomFactor * 3);
    NotifyViews(nullptr, 1, -1);
    NotifyTempoMap(1);
    NotifySongEditor(1);
}

void ToggleFollowTrack() {
    song_header.follow_track = song_header.follow_track ? 0 : 1;
    route_echo();
    // Only a single current track is followed (none with several selected).
    if (song_header.follow_track && selected_track_count() < 2) NotifyFollow(current_track);
}

// Covers the timed views of the table, except icons; the fixed views and the faders get their
// position by calls of their own.
void NotifyPosition(QMdiSubWindow* except, int track) {
    const std::int32_t lp = view_lparam(track, 0);
    each_table_view([](std::uint16_t k) { return (k & VF_TIMED) != 0; },
                    [&](QMdiSubWindow* sub, ViewWidget* v) {
                        if (sub != except && !sub->isMinimized()) v->post_notification(VN_POSITION, lp);
                    });
}

void NotifyTrackSheet() { post_to_fixed(0, 0); }
void NotifySongEditor(int rescan) { post_to_fixed(1, view_lparam(0, rescan)); }
void NotifyTempoMap(int rescan) { post_to_fixed(2, view_lparam(0, rescan)); }

// The timed views without notes are told here, icons left out, and the note views by
// NotifyNoteViews(), which includes icons. The two filters exclude each other, so no view is told
// twice.
void NotifyViews(QMdiSubWindow* except, int rescan, int track) {
    const std::int32_t lp = view_lparam(track, rescan);
    each_table_view([](std::uint16_t k) { return (k & VF_TIMED) && !(k & VF_NOTES); },
                    [&](QMdiSubWindow* sub, ViewWidget* v) {
                        if (sub != except && !sub->isMinimized()) v->post_notification(VN_DATA, lp);
                    });
    NotifyNoteViews(except, rescan, track);
}

void NotifyNoteViews(QMdiSubWindow* except, int rescan, int track) {
    const std::int32_t lp = view_lparam(track, rescan);
    each_table_view([](std::uint16_t k) { return (k & VF_NOTES) != 0; },
                    [&](QMdiSubWindow* sub, ViewWidget* v) {
                        if (sub != except) v->post_notification(VN_DATA, lp);
                    });
}

// The Track Sheet and the faders have no rescan flag in their notices, so they are told the same
// way for either value.
void NotifyAll(int rescan) {
    NotifyTrackSheet();
    NotifySongEditor(rescan);
    NotifyViews(nullptr, rescan, -1);
    NotifyTempoMap(rescan);
    NotifyFaders();
}

// Icons are told as well, because their short caption carries the track number too.
void NotifyTitles(int track) {
    const std::int32_t lp = view_lparam(track, 0);
    each_table_view([](std::uint16_t k) { return (k & VF_TIMED) != 0; },
                    [&](QMdiSubWindow*, ViewWidget* v) { v->post_notification(VN_TITLE, lp); });
}

void NotifyFollow(int track) {
    // Tested here, so callers need not ask whether following is on.
    if (!song_header.follow_track) return;
    const std::int32_t lp = track & 0xFF;
    each_table_view([](std::uint16_t k) { return (k & VF_TIMED) != 0; },
                    [&](QMdiSubWindow*, ViewWidget* v) { v->send_notification(VN_FOLLOW, lp); });
}

void NotifyFaders() {
    each_table_view(is_faders, [](QMdiSubWindow*, ViewWidget* v) { v->post_notification(VN_MIXER, 0); });
}

void FadersToPosition() {
    each_table_view(is_faders, [](QMdiSubWindow*, ViewWidget* v) { v->send_notification(VN_POSITION, 0); });
}

// Runs as the engine's follow_position hook.
void ViewsToPosition() {
    // A slow view must not starve the driver: its queue is topped up after
    // each group of views.
    NotifyPosition(nullptr, -1);
    engine_fill();
    send_position_to_fixed(2);
    engine_fill();
    send_position_to_fixed(1);
    engine_fill();
    FadersToPosition();
    engine_fill();
}

void ViewsAfterStop() {
    send_position_to_fixed(1);
    NotifyViews(nullptr, 0, -1);
    NotifyTempoMap(0);
}

void InstallViewHooks() {
    song_hooks.begin_wait = BeginWait;
    song_hooks.end_wait = EndWait;
    engine_hooks.follow_position = ViewsToPosition;
    engine_hooks.notify_faders = NotifyFaders;
    SubscribeViewsToSongChanges();
}

// Undoes InstallViewHooks() entry by entry; a hook added there needs its line here, or it would go
// on being called after removal.
void RemoveViewHooks() {
    song_hooks.begin_wait = nullptr;
    song_hooks.end_wait = nullptr;
    engine_hooks.follow_position = nullptr;
    engine_hooks.notify_faders = nullptr;
    UnsubscribeViewsFromSongChanges();
}

// Gives 1 for a command that belongs to a view, even if it is disabled and opens nothing, 0 for
// the other commands handled here and -1 for an id that is not known here.
int ViewCommand(int id) {
    const int code = view_code_of_command(id);
    if (code) {
        if (ViewCommandEnabled(id)) OpenView(code);
        return 1;
    }
    switch (id) {
    case 309:
        if (zoomEnabled) ZoomIn();
        return 0;
    case 310:
        if (zoomEnabled) ZoomOut();
        return 0;
    case 311: ToggleFollowTrack(); return 0;
    // The four arranging calls return at once on a null area, so they do nothing before
    // CreateFixedViews().
    case 1000: TileVertical(area); return 0;
    case 1004: TileHorizontal(area); return 0;
    case 1001: CascadeViews(area); return 0;
    case 1002: ArrangeIcons(area); return 0;
    case 1003: CloseAllViews(); return 0;
    default: return -1;
    }
}

// Ids it does not know count as enabled, so the answer means something only for ids that
// ViewCommand() handles.
bool ViewCommandEnabled(int id) {
    if (const int code = view_code_of_command(id)) return HasViewFactory(code);
    if (id == 309 || id == 310) return zoomEnabled;
    return true;
}

bool ViewCommandChecked(int id) { return id == 311 && song_header.follow_track != 0; }

} // namespace quavero
