#include "views/track_sheet.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStaticText>
#include <QStyle>
#include <QTimer>

#include <algorithm>

#include "engine/track_commands.h"
#include "shell/frame_window.h"
#include "shell/shell_state.h"
#include "views/track_dialogs.h"
#include "store/song_hooks.h"
#include "store/track_table.h"

namespace quavero {

namespace {

constexpr const char* HEADERS[] = {"Name", "Instrument", "Solo", "Status", "Mode", "Port", "Chan",
                                   "Pitch", "Bank", "Patch", "Vol", "Pan"};
const QColor GRID(192, 192, 192);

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

} // namespace

void minimize_on_close(QWidget* window) { window->installEventFilter(new CloseMinimizes(window)); }

TrackSheet::TrackSheet(QWidget* parent) : QWidget(parent) {
    setObjectName("TrkSheet");
    setWindowTitle("Track Sheet");
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    font_ = QFont("Helvetica");
    font_.setStyleHint(QFont::SansSerif);
    font_.setPixelSize(12);
    setFont(font_);
    const QFontMetrics fm(font_);
    char_width_ = std::max(1, fm.averageCharWidth());
    row_height_ = fm.height() + fm.leading();
    auto_timer_ = new QTimer(this);
    auto_timer_->setInterval(100);
    connect(auto_timer_, &QTimer::timeout, this, [this] {
        sheet.auto_scroll_tick();
        vbar_->setValue(sheet.top_track);
        update();
    });
    vbar_ = new QScrollBar(Qt::Vertical, this);
    hbar_ = new QScrollBar(Qt::Horizontal, this);
    connect(vbar_, &QScrollBar::valueChanged, this, [this](int v) {
        if (v == sheet.top_track) return;
        sheet.scroll_to(v);
        update();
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

void TrackSheet::redraw_rows() {
    if (isMinimized() || (window() && window()->isMinimized())) return;
    update();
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
    p.setFont(font_);
    const QRect clip = event->rect();
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int client_w = width() - bar, client_h = height() - bar;
    p.setClipRect(QRect(0, 0, client_w, client_h).intersected(clip));
    p.translate(-scroll_x_, 0);
    const QPalette& pal = palette();
    const QColor text = pal.color(QPalette::WindowText);
    const int ascent = QFontMetrics(font_).ascent();
    const QColor highlight = pal.color(QPalette::Highlight), highlighted_text = pal.color(QPalette::HighlightedText);
    const QColor window_colour = pal.color(QPalette::Window);

    // Headers.
    p.setPen(text);
    for (int c = 0; c < SHEET_COLUMNS; ++c) p.drawText(column_x(c) + 2, ascent, HEADERS[c]);
    p.drawText(column_x(COL_EVENTS) + 2, ascent, "Events");

    // Grid.
    p.setPen(GRID);
    const int right = std::max(client_w + scroll_x_, column_x(COL_EVENTS) + 10 * char_width_);
    for (int r = 0; r <= sheet.visible_rows; ++r) {
        const int y = row_y(r + 1) - 1;
        p.drawLine(0, y, right, y);
    }
    for (int c = 0; c <= SHEET_COLUMNS; ++c) {
        const int x = column_x(c) - 1;
        p.drawLine(x, row_y(1) - 1, x, client_h);
    }

    // Rows.
    for (int r = 0; r < sheet.visible_rows; ++r) {
        const int t = sheet.top_track + r;
        if (t >= NUM_TRACKS) break;
        const int y = row_y(r + 1);
        if (!QRect(0, y, width(), row_height_).translated(-scroll_x_, 0).intersects(clip) && scroll_x_ == 0) {
            continue;
        }
        const bool sel = track_records[t].selected != 0;
        const int base = y + (row_height_ + ascent) / 2 - 1;
        for (int c = COL_NUMBER; c <= COL_EVENTS; ++c) {
            const int x = column_x(c);
            const int w = (c == COL_EVENTS ? events_width_ : column_x(c + 1) - x) - 1;
            const bool hi = sel && c == sheet.current_column;
            p.fillRect(x, y, w, row_height_, hi ? highlight : window_colour);
            p.setPen(hi ? highlighted_text : text);
            // Laid-out texts are kept per cell and laid out again only
            // when the text changes: a full paint stays cheap.
            const std::string text_now = cell_text(t, c);
            CellText& cache = cells_[static_cast<std::size_t>(t)][static_cast<std::size_t>(c + 1)];
            if (!cache.valid || cache.bytes != text_now) {
                cache.bytes = text_now;
                cache.text.setText(QString::fromUtf8(text_now.c_str()));
                cache.text.setTextFormat(Qt::PlainText);
                cache.text.prepare(QTransform(), font_);
                cache.valid = true;
            }
            const QPointF at(x, base - ascent);
            if (c == COL_NAME || c == COL_INSTRUMENT) {
                // Only the long texts can reach past their cell.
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
}

void TrackSheet::after_cursor_move() {
    vbar_->setValue(sheet.top_track);
    update();
}

void TrackSheet::mousePressEvent(QMouseEvent* e) {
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
    update();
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

void TrackSheet::mouseReleaseEvent(QMouseEvent*) {
    auto_timer_->stop();
    sheet.auto_scroll = 0;
    sheet.dragging = false;
    route_echo_current();
    update();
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
    const bool keypad = e->modifiers() & Qt::KeypadModifier;
    switch (e->key()) {
    case Qt::Key_Up: sheet.key(SheetCursor::Up, shift, ctrl); break;
    case Qt::Key_Down: sheet.key(SheetCursor::Down, shift, ctrl); break;
    case Qt::Key_PageUp: sheet.key(SheetCursor::PageUp, shift, ctrl); break;
    case Qt::Key_PageDown: sheet.key(SheetCursor::PageDown, shift, ctrl); break;
    case Qt::Key_Home: sheet.key(SheetCursor::Home, shift, ctrl); break;
    case Qt::Key_End: sheet.key(SheetCursor::End, shift, ctrl); break;
    case Qt::Key_Left: sheet.key(SheetCursor::Left, shift, ctrl); break;
    case Qt::Key_Right: sheet.key(SheetCursor::Right, shift, ctrl); break;
    case Qt::Key_Return:
    case Qt::Key_Enter: edit_cell(); return;
    case Qt::Key_F1:
        if (FrameWindow* f = frame_window(); f && f->show_help) f->show_help("500");
        return;
    case Qt::Key_Plus:
    case Qt::Key_Minus:
        // The keypad's keys step; so do those of the main row.
        (void)keypad;
        step_setting(sheet.current_column, e->key() == Qt::Key_Plus, ctrl);
        break;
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
    after_cursor_move();
}

void TrackSheet::wheelEvent(QWheelEvent* e) {
    const int steps = e->angleDelta().y() / 120;
    sheet.scroll_to(sheet.top_track - steps);
    after_cursor_move();
}

} // namespace quavero
