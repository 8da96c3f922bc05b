/*
 * Converts between the live windows and a Layout record, and moves that record to and from a file.
 * Saving runs capture_layout(), the encoder and the file writer; restoring reads, decodes and
 * checks the whole file before apply_layout() touches a window. Both get their windows from the
 * layout_windows hook and return 0 while it is unset. Rectangles are kept in screen coordinates,
 * so the frame must be placed before the views inside it.
 */
#include "shell/layout.h"

#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "files/file_io.h"
#include "platform/paths.h"
#include "resources/strings.h"
#include "store/reports.h"
#include "store/song_hooks.h"

namespace quavero {

// Empty until it is installed. It is called afresh for each save and restore, so the window
// pointers are not kept between calls.
std::function<LayoutWindows()> layout_windows;

namespace {

// Limits instead of wrapping: 40000 becomes 32767, where a bare cast would give a negative
// coordinate.
std::int16_t clamp16(int v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); }

// Right and bottom are stored as the edge just past the window, not as QRect::right(), which is
// one less. With x 10 and width 100 the right edge is 110, and from_rect() gets the width 100
// back.
LayoutRect to_rect(const QRect& r) {
    return {clamp16(r.x()), clamp16(r.y()), clamp16(r.x() + r.width()), clamp16(r.y() + r.height())};
}

QRect from_rect(const LayoutRect& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

std::uint16_t state_of(const QWidget* w) {
    // Tested first because a widget can carry the minimized and maximized flags together; such a
    // window counts as iconic.
    if (w->isMinimized()) return WS_ICONIC;
    if (w->isMaximized()) return WS_MAXIMIZED;
    return WS_NORMAL;
}

// A view's outer rectangle in screen coordinates.
WindowPlace place_of(QMdiArea* area, QMdiSubWindow* sub) {
    WindowPlace p;
    p.state = state_of(sub);
    // A minimized or maximized view has no normal geometry to read here, so its rectangle keeps
    // the default value and place_view() ignores it.
    if (p.state == WS_NORMAL) {
        const QRect g = sub->geometry();
        p.rect = to_rect(QRect(area->viewport()->mapToGlobal(g.topLeft()), g.size()));
    }
    return p;
}

void place_view(QMdiArea* area, QMdiSubWindow* sub, const WindowPlace& p) {
    // A fixed view may be absent, and open_view() returns nullptr for a kind it cannot open.
    if (!sub) return;
    switch (p.state) {
    case WS_ICONIC:
        sub->showMinimized();
        break;
    case WS_MAXIMIZED:
        sub->showMaximized();
        break;
    default: {
        // Leaves the special state first; otherwise the geometry would be given to a window that
        // is still minimized or maximized.
        if (sub->isMinimized() || sub->isMaximized()) sub->showNormal();
        const QRect r = from_rect(p.rect);
        // The reverse of the mapping in place_of(). It depends on where the viewport is on the
        // screen now, which is why apply_layout() deals with the frame first.
        sub->setGeometry(QRect(area->viewport()->mapFromGlobal(r.topLeft()), r.size()));
        sub->show();
        break;
    }
    }
}

bool on_wayland() { return QGuiApplication::platformName().startsWith(QStringLiteral("wayland")); }

// Brackets the slow work with the wait hooks; the destructor ends the wait on whichever path
// leaves the scope. Either hook may be unset.
struct Wait {
    Wait() {
        if (song_hooks.begin_wait) song_hooks.begin_wait();
    }
    ~Wait() {
        if (song_hooks.end_wait) song_hooks.end_wait();
    }
};

} // namespace

std::string default_layout_path() { return config_dir() + "/" + DEFAULT_LAYOUT_FILE; }

Layout capture_layout(const LayoutWindows& w) {
    Layout l;
    l.frame.state = state_of(w.frame);
    if (l.frame.state == WS_NORMAL) l.frame.rect = to_rect(w.frame->frameGeometry());
    // A fixed view that does not exist is recorded as iconic, so its slot still holds a defined
    // state.
    for (int i = 0; i < 3; ++i)
        if (w.fixed[i]) l.fixed[i] = place_of(w.area, w.fixed[i]);
        else l.fixed[i].state = WS_ICONIC;
    if (w.views)
        for (const auto& [sub, kind] : w.views()) {
            // Views beyond the limit are left out, in the order that views() lists them.
            if (static_cast<int>(l.views.size()) == LAYOUT_MAX_VIEWS) break;
            l.views.push_back({kind, place_of(w.area, sub)});
        }
    return l;
}

bool frame_on_screen(const LayoutRect& r) {
    const QRect want = from_rect(r);
    // A partial overlap with one screen is enough; the frame need not fit entirely.
    for (QScreen* s : QGuiApplication::screens())
        if (s->geometry().intersects(want)) return true;
    return false;
}

void apply_layout(const LayoutWindows& w, const Layout& l) {
    switch (l.frame.state) {
    case WS_ICONIC:
        w.frame->showMinimized();
        break;
    case WS_MAXIMIZED:
        w.frame->showMaximized();
        break;
    default: {
        if (w.frame->isMinimized() || w.frame->isMaximized()) w.frame->showNormal();
        const QRect r = from_rect(l.frame.rect);
        // The rectangle is the outer one; the decorations take their part.
        const QSize decor = w.frame->frameGeometry().size() - w.frame->size();
        // resize() takes the inner size. An outer 800 by 600 with decorations of 10 by 30 gives
        // 790 by 570, and expandedTo() keeps a tiny rectangle from going below 1 by 1.
        w.frame->resize((r.size() - decor).expandedTo(QSize(1, 1)));
        // A Wayland compositor places windows itself.
        if (!on_wayland()) w.frame->move(r.topLeft());
        break;
    }
    }
    // Closing comes before opening, so the views listed in the layout are not added to those
    // already open.
    if (w.close_all) w.close_all();
    for (int i = 0; i < 3; ++i) place_view(w.area, w.fixed[i], l.fixed[i]);
    for (const ViewPlace& v : l.views) {
        // Only the low byte selects the view: 0x0103 opens kind 3. Codes outside 1 to 8 are
        // skipped and the remaining views are still placed.
        const int code = v.kind & 0xFF;
        if (code < 1 || code > 8 || !w.open_view) continue;
        place_view(w.area, w.open_view(code), v.place);
    }
}

int SaveLayout(const std::string& path) {
    if (!layout_windows) return 0;
    const LayoutWindows w = layout_windows();
    if (!w.frame || !w.area) return 0;
    Wait wait;
    const std::vector<std::uint8_t> bytes = encode_layout(capture_layout(w));
    return write_file_or_report(path, bytes) ? 1 : 0;
}

int RestoreLayout(const std::string& path, bool quiet_if_missing) {
    std::vector<std::uint8_t> bytes;
    int error = 0;
    if (!read_whole_file(path, bytes, error, LAYOUT_MAX_BYTES)) {
        // A file over the size limit is treated as damaged and not as a system error, so it gets
        // the same message as a failed decode.
        if (error == EFBIG) {
            show_message(S_PROBLEM_READING_FILE);
        } else if (!(quiet_if_missing && error == ENOENT)) {
            show_file_error(error, path);
        }
        return 0;
    }
    Layout l;
    std::string why;
    // The on-screen test applies to a normal frame alone, since the other states do not use the
    // rectangle. It is skipped on Wayland, where apply_layout() does not move the frame either.
    if (!decode_layout(bytes.data(), bytes.size(), l, why) ||
        (l.frame.state == WS_NORMAL && !on_wayland() && !frame_on_screen(l.frame.rect))) {
        show_message(S_PROBLEM_READING_FILE);
        return 0;
    }
    if (!layout_windows) return 0;
    const LayoutWindows w = layout_windows();
    if (!w.frame || !w.area) return 0;
    Wait wait;
    apply_layout(w, l);
    return 1;
}

} // namespace quavero
