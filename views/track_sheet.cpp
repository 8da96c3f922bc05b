#include "views/track_sheet.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStaticText>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/track_commands.h"
#include "shell/fonts.h"
#include "shell/frame_window.h"
#include "shell/shell_state.h"
#include "shell/view_registry.h"
#include "views/track_dialogs.h"
#include "store/song_hooks.h"
#include "store/track_table.h"

namespace quavero {

namespace {

constexpr const char* HEADERS[] = {"Name", "Instrument", "Solo", "Status", "Mode", "Port", "Chan",
                                   "Pitch", "Bank", "Patch", "Vol", "Pan"};
const QColor GRID(192, 192, 192);

// The raster engine hands any fill of more than about a hundred lines to its
// thread pool and waits for it; for a plain colour that costs far more than
// the fill. Tall areas are therefore filled in bands the engine keeps on
// this thread (the pixels are the same).
constexpr int BAND = 64;

void fill_banded(QPainter& p, const QRect& r, const QBrush& brush) {
    for (int y = r.top(); y <= r.bottom(); y += BAND)
        p.fillRect(QRect(r.left(), y, r.width(), std::min(BAND, r.bottom() + 1 - y)), brush);
}

class CloseMinimizes : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Close) {
            e->ignore();
            if (auto* w = qobject_cast<QWidget*>(o)) w->showMinimized();
            return true;
        }
        return false;
    }
};

// A scroll bar that keeps its last picture. The style draws it with tall
// gradient fills, which on a window showing all 64 rows cost more than the
// whole sheet, and the sheet repaints far more often than its scroll bars
// change. The picture is drawn as the scroll bar draws itself at rest (no
// part hovered or pressed); while the pointer is over it or a part is held
// it paints itself as usual. Any event other than a paint, and any change of
// value or range, draws the picture afresh.
class CachedScrollBar : public QScrollBar {
public:
    using QScrollBar::QScrollBar;

protected:
    bool event(QEvent* e) override {
        switch (e->type()) {
        case QEvent::Paint: break;
        case QEvent::HoverEnter:
        case QEvent::HoverMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove: touched_ = true; [[fallthrough]];
        default: dirty_ = true;
        }
        const bool done = QScrollBar::event(e);
        // Leaving with no button held leaves no part hovered or pressed.
        if (e->type() == QEvent::HoverLeave && !isSliderDown() && QGuiApplication::mouseButtons() == Qt::NoButton)
            touched_ = false;
        return done;
    }
    void sliderChange(SliderChange change) override {
        dirty_ = true;
        QScrollBar::sliderChange(change);
    }
    void paintEvent(QPaintEvent* e) override {
        const qreal dpr = devicePixelRatioF();
        // A fractional scale would resample the picture's bands.
        if (touched_ || underMouse() || isSliderDown() || dpr != std::floor(dpr)) {
            QScrollBar::paintEvent(e);
            return;
        }
        const QSize px = (QSizeF(size()) * dpr).toSize();
        if (dirty_ || picture_.size() != px || picture_.devicePixelRatio() != dpr) {
            picture_ = QImage(px, QImage::Format_ARGB32_Premultiplied);
            picture_.setDevicePixelRatio(dpr);
            QPainter under(&picture_);
            // What lies beneath: the sheet fills its whole area first.
            const QWidget* host = parentWidget() ? parentWidget() : this;
            under.fillRect(rect(), host->palette().brush(host->backgroundRole()));
            QStyleOptionSlider opt;
            initStyleOption(&opt);
            opt.subControls = QStyle::SC_All;
            opt.activeSubControls = QStyle::SC_None;
            style()->drawComplexControl(QStyle::CC_ScrollBar, &opt, &under, this);
            dirty_ = false;
        }
        QPainter p(this);
        for (int y = 0; y < height(); y += BAND) {
            const int h = std::min(BAND, height() - y);
            p.drawImage(QRectF(0, y, width(), h), picture_, QRectF(0, y * dpr, px.width(), h * dpr));
        }
    }

private:
    QImage picture_;
    bool dirty_ = true;
    bool touched_ = false;
};

} // namespace

void minimize_on_close(QWidget* window) { window->installEventFilter(new CloseMinimizes(window)); }

TrackSheet::TrackSheet(QWidget* parent) : QWidget(parent) {
    setObjectName("TrkSheet");
    setWindowTitle("Track Sheet");
    setFocusPolicy(Qt::StrongFocus);
    // The paint fills its own background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The program's shared "Helv" font (the user's text size) once it is
    // loaded; before that (a sheet on its own) a sans serif of 12 pixels.
    if (shared_fonts.helv.resolveMask() != 0) {
        font_ = shared_fonts.helv;
    } else {
        font_ = QFont("Helvetica");
        font_.setStyleHint(QFont::SansSerif);
        font_.setPixelSize(12);
    }
    setFont(font_);
    // Cells and the space around them in the window colours, as every
    // view's cells are drawn.
    setBackgroundRole(QPalette::Base);
    const QFontMetrics fm(font_);
    char_width_ = std::max(1, fm.averageCharWidth());
    row_height_ = fm.height() + fm.leading();
    auto_timer_ = new QTimer(this);
    auto_timer_->setInterval(100);
    connect(auto_timer_, &QTimer::timeout, this, [this] {
        if (!sheet.auto_scroll_tick()) return;
        NotifySongEditor(0);
        after_cursor_move();
    });
    vbar_ = new CachedScrollBar(Qt::Vertical, this);
    hbar_ = new CachedScrollBar(Qt::Horizontal, this);
    connect(vbar_, &QScrollBar::valueChanged, this, [this](int v) {
        if (v == sheet.top_track) return;
        sheet.scroll_to(v);
        update();
    });
    connect(vbar_, &QScrollBar::actionTriggered, this, [](int action) {
        if (action == QAbstractSlider::SliderPageStepAdd || action == QAbstractSlider::SliderPageStepSub)
            NotifyTrackSheet();
    });
    connect(hbar_, &QScrollBar::valueChanged, this, [this](int v) {
        scroll_x_ = v;
        update();
    });
    on_edit_cell = [this](int column) { edit_track_cell(this, column); };
    changes_ = SongChangeSubscription([this](const SongChange& c) {
        // Only marks what to repaint; the song is read when it paints.
        switch (c.kind) {
        case ChangeKind::Conductor:
        case ChangeKind::Meter:
        case ChangeKind::Header: return;
        case ChangeKind::Selection: redraw_selection(); return;
        case ChangeKind::TrackSettings:
        case ChangeKind::Events:
            if (c.track >= 0 && sheet.visible(c.track)) {
                update(row_rect(c.track - sheet.top_track));
                return;
            }
            update();
            return;
        default: update();
        }
    });
    compute_columns();
    setMinimumSize(20 * char_width_, 4 * row_height_ + 4);
}

TrackSheet::~TrackSheet() = default;

void TrackSheet::compute_columns() {
    const QFontMetrics fm(font_);
    auto w = [&](const char* text, int n) { return fm.horizontalAdvance(QString::fromLatin1(text, n)); };
    const int cw = char_width_;
    col_x_[0] = 0;
    col_x_[1] = 3 * cw;   // Name
    col_x_[2] = 25 * cw;  // Instrument
    col_x_[3] = 47 * cw;  // Solo
    // Each column as wide as its measured header text, and never narrower
    // than the widest text its cells can hold in this font.
    auto fit = [&](const char* header, int n, int extra, const char* widest) {
        return std::max(w(header, n) + extra, fm.horizontalAdvance(QString::fromLatin1(widest)) + 3);
    };
    col_x_[4] = col_x_[3] + fit("Solo ", 4, 0, " Solo");
    col_x_[5] = col_x_[4] + fit("Status ", 6, 0, " Status");
    col_x_[6] = col_x_[5] + fit("Linear ", 7, 0, " Linear");
    col_x_[7] = col_x_[6] + fit("Port ", 4, 0, " 256");
    col_x_[8] = col_x_[7] + fit("Chan ", 4, 0, " Chan");
    col_x_[9] = col_x_[8] + fit("Pitch ", 5, 0, " -127");
    col_x_[10] = col_x_[9] + fit("Bank ", 4, 4, " 16383");
    col_x_[11] = col_x_[10] + fit("Patch ", 5, 0, " Patch");
    col_x_[12] = col_x_[11] + fit("Vol ", 3, 4, " 127");
    col_x_[13] = col_x_[12] + fit("Pan ", 3, 2, " -64"); // Events
    events_width_ = 8 * cw;
}

int TrackSheet::column_x(int column) const { return col_x_[static_cast<std::size_t>(std::clamp(column + 1, 0, 13))]; }

int TrackSheet::column_at(int x) const {
    if (x >= 3 * char_width_ && x <= 24 * char_width_) return COL_NAME;
    if (x >= 25 * char_width_ && x <= 46 * char_width_) return COL_INSTRUMENT;
    for (int c = COL_SOLO; c <= COL_PAN; ++c)
        if (x >= column_x(c) && x < column_x(c + 1) - 1) return c;
    return -1;
}

int TrackSheet::row_y(int row) const { return row * (row_height_ + 1) + (row_height_ + 1) / 2 + 1; }

int TrackSheet::row_at(int y) const {
    return std::max(0, (y - (row_height_ + 1) / 2 - row_height_ - 1) / (row_height_ + 1));
}

QRect TrackSheet::row_rect(int visible_row) const {
    return QRect(0, row_y(visible_row + 1), width(), row_height_ + 1);
}

void TrackSheet::update_scroll_ranges() {
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int cw = width() - bar, ch = height() - bar;
    vbar_->setGeometry(cw, 0, bar, ch);
    hbar_->setGeometry(0, ch, cw, bar);
    const int rows = (ch - row_height_ - (row_height_ + 1) / 2 - 1) / (row_height_ + 1);
    sheet.set_visible_rows(std::max(rows, 0));
    vbar_->setRange(0, NUM_TRACKS - sheet.visible_rows);
    vbar_->setPageStep(std::max(sheet.visible_rows, 1));
    vbar_->setValue(sheet.top_track);
    hbar_->setRange(0, std::max(0, column_x(COL_EVENTS) + events_width_ - cw));
    hbar_->setPageStep(std::max(cw, 1));
    hbar_->setSingleStep(10);
}

void TrackSheet::resizeEvent(QResizeEvent*) {
    scroll_x_ = 0;
    sheet.top_track = 0;
    hbar_->setValue(0);
    update_scroll_ranges();
}

void TrackSheet::show_from_start() {
    scroll_x_ = 0;
    hbar_->setValue(0);
    vbar_->setValue(sheet.top_track);
    update(client_rect());
}

void TrackSheet::redraw_rows() {
    if (isMinimized() || (window() && window()->isMinimized())) return;
    update(client_rect());
}

void TrackSheet::redraw_selection() {
    for (int r = 0; r < sheet.visible_rows; ++r) {
        const int t = sheet.top_track + r;
        if (t >= NUM_TRACKS) break;
        if (row_cache_[static_cast<std::size_t>(t)] != track_records[t].selected) update(row_rect(r));
    }
}

void TrackSheet::paintEvent(QPaintEvent* event) {
    ++paints;
    QPainter p(this);
    const QRect clip = event->rect();
    const QPalette& pal = palette();
    // The background, which the widget leaves to its paint.
    fill_banded(p, clip, pal.brush(backgroundRole()));
    p.setFont(font_);
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int client_w = width() - bar, client_h = height() - bar;
    p.setClipRect(QRect(0, 0, client_w, client_h).intersected(clip));
    p.translate(-scroll_x_, 0);
    // Normal cells text on the window colour, the highlighted cell the two
    // swapped.
    const QColor text = pal.color(QPalette::Text);
    const int ascent = QFontMetrics(font_).ascent();
    const QColor window_colour = pal.color(QPalette::Base);
    const QColor highlight = text, highlighted_text = window_colour;

    // Headers.
    p.setPen(text);
    for (int c = 0; c < SHEET_COLUMNS; ++c) p.drawText(column_x(c) + 2, ascent, HEADERS[c]);
    p.drawText(column_x(COL_EVENTS) + 2, ascent, "Events");

    // Grid: one-pixel lines as fills.
    const int right = std::max(client_w + scroll_x_, column_x(COL_EVENTS) + 10 * char_width_);
    for (int r = 0; r <= sheet.visible_rows; ++r) p.fillRect(0, row_y(r + 1) - 1, right + 1, 1, GRID);
    const int grid_top = row_y(1) - 1;
    if (client_h >= grid_top)
        for (int c = 0; c <= SHEET_COLUMNS; ++c)
            fill_banded(p, QRect(column_x(c) - 1, grid_top, 1, client_h - grid_top + 1), GRID);

    // Rows.
    QColor pen = text;
    for (int r = 0; r < sheet.visible_rows; ++r) {
        const int t = sheet.top_track + r;
        if (t >= NUM_TRACKS) break;
        const int y = row_y(r + 1);
        if (y + row_height_ <= clip.top() || y > clip.bottom()) continue;
        const bool sel = track_records[t].selected != 0;
        // The texts are built again only when what they show changed: the
        // track's record, its event count or whether it is the soloed one.
        RowSource& source = sources_[static_cast<std::size_t>(t)];
        const bool solo = solo_track == t + 1;
        const bool same = source.valid && source.events == patinfo[t].num_events && source.solo == solo &&
                          std::memcmp(source.record, &track_records[t], sizeof(TrackRecord)) == 0;
        if (!same) {
            std::memcpy(source.record, &track_records[t], sizeof(TrackRecord));
            source.events = patinfo[t].num_events;
            source.solo = solo;
            source.valid = true;
        }
        const int base = y + (row_height_ + ascent) / 2 - 1;
        for (int c = COL_NUMBER; c <= COL_EVENTS; ++c) {
            const int x = column_x(c);
            const int w = (c == COL_EVENTS ? events_width_ : column_x(c + 1) - x) - 1;
            const bool hi = sel && c == sheet.current_column;
            p.fillRect(x, y, w, row_height_, hi ? highlight : window_colour);
            const QColor& want = hi ? highlighted_text : text;
            if (want != pen) {
                p.setPen(want);
                pen = want;
            }
            // Laid-out texts are kept per cell and laid out again only
            // when the text changes: a full paint stays cheap.
            CellText& cache = cells_[static_cast<std::size_t>(t)][static_cast<std::size_t>(c + 1)];
            if (!cache.valid || !same) {
                // Laid out again only when the text came out different.
                std::string text_now = cell_text(t, c);
                if (!cache.valid || cache.bytes != text_now) {
                    cache.bytes = std::move(text_now);
                    cache.text.setText(QString::fromUtf8(cache.bytes.c_str()));
                    cache.text.setTextFormat(Qt::PlainText);
                    cache.text.prepare(QTransform(), font_);
                    cache.valid = true;
                }
            }
            const QPointF at(x, base - ascent);
            // Only the long texts can reach past their cell; a clip costs,
            // so only one that comes near the cell's end gets it.
            if ((c == COL_NAME || c == COL_INSTRUMENT) && cache.text.size().width() + char_width_ > w) {
                p.save();
                p.setClipRect(x, y, w, row_height_, Qt::IntersectClip);
                p.drawStaticText(at, cache.text);
                p.restore();
            } else {
                p.drawStaticText(at, cache.text);
            }
        }
        row_cache_[static_cast<std::size_t>(t)] = track_records[t].selected;
    }
    painted_top_ = sheet.top_track;
    painted_column_ = sheet.current_column;
}

void TrackSheet::after_cursor_move() {
    vbar_->setValue(sheet.top_track);
    // A move of the cursor within the shown rows repaints only the rows it
    // changed; scrolling repaints the client area.
    if (sheet.top_track != painted_top_) {
        update(client_rect());
        return;
    }
    if (sheet.current_column != painted_column_) {
        for (int r = 0; r < sheet.visible_rows && sheet.top_track + r < NUM_TRACKS; ++r) {
            const auto t = static_cast<std::size_t>(sheet.top_track + r);
            if (track_records[t].selected || row_cache_[t]) update(row_rect(r));
        }
    }
    redraw_selection();
}

QRect TrackSheet::client_rect() const {
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    return QRect(0, 0, width() - bar, height() - bar);
}

void TrackSheet::mousePressEvent(QMouseEvent* e) {
    // The click that activates the sheet also selects: taking the focus
    // activates its sub-window, and the click then goes on as any other.
    setFocus();
    if (e->button() != Qt::LeftButton) return;
    const int x = static_cast<int>(e->position().x()) + scroll_x_;
    const int y = static_cast<int>(e->position().y());
    if (y < row_y(1)) return;
    const int row = row_at(y);
    const Qt::KeyboardModifiers m = e->modifiers();
    if (row >= sheet.visible_rows) {
        // Below the last whole row: only the column may change.
        sheet.click(NUM_TRACKS, column_at(x), false, false);
        sheet.dragging = true;
    } else {
        sheet.click(row, column_at(x), m & Qt::ShiftModifier, m & Qt::ControlModifier);
    }
    after_cursor_move();
}

void TrackSheet::mouseMoveEvent(QMouseEvent* e) {
    if (!sheet.dragging || !(e->buttons() & Qt::LeftButton)) return;
    const int y = static_cast<int>(e->position().y());
    int row;
    if (y < row_y(1)) row = -1;
    else row = row_at(y);
    sheet.drag(row, e->modifiers() & Qt::ControlModifier);
    if (sheet.auto_scroll != 0) {
        if (!auto_timer_->isActive()) auto_timer_->start();
    } else {
        auto_timer_->stop();
    }
    after_cursor_move();
}

void TrackSheet::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    auto_timer_->stop();
    sheet.auto_scroll = 0;
    sheet.dragging = false;
    // The Song Editor marks the bars of the selected tracks.
    NotifySongEditor(0);
    route_echo_current();
    redraw_selection();
}

void TrackSheet::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) edit_cell();
}

void TrackSheet::contextMenuEvent(QContextMenuEvent* e) {
    QMenu menu(this);
    const std::pair<int, const char*> items[] = {
        {1110, "Note Editor"},         {1117, "Staff Window"},      {1111, "Event List"},
        {1112, "Velocity Window"},     {1113, "After Touch Window"}, {1114, "Pitch Bend Window"},
        {1115, "Controllers Window"},  {1116, "Faders Window"}};
    for (const auto& [id, text] : items) {
        QAction* a = menu.addAction(text);
        a->setData(id);
    }
    if (QAction* chosen = menu.exec(e->globalPos()); chosen && on_view_command) on_view_command(chosen->data().toInt());
}

void TrackSheet::edit_cell() {
    if (on_edit_cell) on_edit_cell(sheet.current_column);
    update();
}

void TrackSheet::keyPressEvent(QKeyEvent* e) {
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    SheetCursor::Key k;
    switch (e->key()) {
    case Qt::Key_Up: k = SheetCursor::Up; break;
    case Qt::Key_Down: k = SheetCursor::Down; break;
    case Qt::Key_PageUp: k = SheetCursor::PageUp; break;
    case Qt::Key_PageDown: k = SheetCursor::PageDown; break;
    case Qt::Key_Home: k = SheetCursor::Home; break;
    case Qt::Key_End: k = SheetCursor::End; break;
    case Qt::Key_Left: k = SheetCursor::Left; break;
    case Qt::Key_Right: k = SheetCursor::Right; break;
    case Qt::Key_Return:
    case Qt::Key_Enter: edit_cell(); return;
    case Qt::Key_F1:
        if (FrameWindow* f = frame_window(); f && f->show_help) f->show_help("500");
        return;
    case Qt::Key_Plus:
    case Qt::Key_Minus:
        // The keypad's keys step; so do those of the main row. A step can
        // change other rows than the selected ones (the soloed track).
        step_setting(sheet.current_column, e->key() == Qt::Key_Plus, ctrl);
        update(client_rect());
        return;
    case Qt::Key_F2:
    case Qt::Key_F3:
    case Qt::Key_F4:
    case Qt::Key_F5:
    case Qt::Key_F6:
        // The frame's accelerators (commands 150-154) own these; one that
        // is greyed must do nothing here either.
        e->ignore();
        return;
    default:
        if (on_transport_key) on_transport_key(e);
        else e->ignore();
        return;
    }
    const bool moved = sheet.key(k, shift, ctrl);
    after_cursor_move();
    if (!moved) return;
    // The Song Editor follows the current track; after Home and End it
    // looks at the song afresh, and the sheet repaints whole.
    const bool jump = k == SheetCursor::Home || k == SheetCursor::End;
    NotifySongEditor(jump ? 1 : 0);
    if (jump) NotifyTrackSheet();
}

void TrackSheet::wheelEvent(QWheelEvent* e) {
    const int steps = e->angleDelta().y() / 120;
    sheet.scroll_to(sheet.top_track - steps);
    after_cursor_move();
}

} // namespace quavero
