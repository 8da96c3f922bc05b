/*
 * Paints the transport strip and turns clicks and key characters into transport operations and
 * song edits. The redraw methods read the shared song position, meter map, song header and driver
 * parameters, store the resulting text and colour in members, and invalidate just the area
 * concerned; paintEvent later draws from those members. A press on a button goes through
 * transport_key, a press on a number through click_field, which a timer repeats while the mouse is
 * held. Horizontal positions are multiples of the character unit u_. The constructor has to settle
 * bitmaps, row split and fonts, in that order, before its first redraw.
 */
#include "views/transport_bar.h"

#include <QApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "conductor/conductor.h"
#include "driver/driver.h"
#include "engine/engine.h"
#include "resources/strings.h"
#include "shell/fonts.h"
#include "shell/shell_state.h"
#include "store/song_changes.h"
#include "store/song_header.h"
#include "store/timebase.h"
#include "store/track_table.h"

namespace quavero {

namespace {

// Indexed by button number, so the order must match the TB_ constants and the letters in
// mousePressEvent.
const char* const BUTTON_NAMES[5] = {"RECORD", "PLAY", "REWIND", "FF", "STOP"};
const char* const STATE_NAMES[3] = {"UP", "DOWN", "GRAY"};

// Types 1 and 3 share a size, as do 2 and 4, and the rest take the largest. bitmap_size,
// meter_rows and bar_height divide the types the same way and must stay in step.
const char* suffix_of(int screen_type) {
    switch (screen_type) {
    case 1: case 3: return "640x350";
    case 2: case 4: return "640x480";
    default: return "800x600";
    }
}

QSize bitmap_size(int screen_type) {
    switch (screen_type) {
    case 1: case 3: return {26, 21};
    case 2: case 4: return {34, 30};
    default: return {40, 38};
    }
}

// The bar's meter rows: numerator y, denominator y, the boundary.
struct MeterRows {
    // In pixels, the first three measured from the top of the bar; font_h is the size requested
    // for the meter font.
    int num, den, boundary, font_h;
};
MeterRows meter_rows(int screen_type) {
    switch (screen_type) {
    case 1: case 3: return {3, 13, 12, 9};
    case 2: case 4: return {4, 18, 17, 13};
    default: return {3, 22, 22, 19};
    }
}

// The strip's height by screen class, less its one-pixel frame.
int bar_height(int screen_type) {
    switch (screen_type) {
    case 1: case 3: return 25 - 2;
    case 2: case 4: return 36 - 2;
    default: return 44 - 2;
    }
}

// The largest pixel size (from `hi` down to 6) of a font at which `fits` holds.
QFont fitted_font_of(QFont font, int hi, const std::function<bool(const QFont&)>& fits) {
    // Size 6 is never tested: it is the fallback when nothing larger fits, so the result may still
    // be wider or taller than asked.
    for (int px = std::max(hi, 6); px > 6; --px) {
        font.setPixelSize(px);
        if (fits(font)) return font;
    }
    font.setPixelSize(6);
    return font;
}

QFont fitted_font(const char* face, QFont::StyleHint hint, int hi, const std::function<bool(const QFont&)>& fits) {
    QFont f = face_font(QString::fromLatin1(face), hi);
    f.setStyleHint(hint);
    return fitted_font_of(f, hi, fits);
}

// Picks the last map entry that starts at or before the bar of this tick. With entries at bars 1,
// 5 and 9, a tick in bar 7 gives index 1. Index 0 is returned when no entry qualifies.
int meter_index_at(std::uint32_t tick) {
    const std::uint32_t bar = ticks_to_bbt(tick).bar;
    int idx = 0;
    for (int i = 0; i < meter_count; ++i)
        if (meter_map[i].bar <= bar) idx = i;
    return idx;
}

} // namespace

// Button 1 with "DOWN" on screen type 1 gives "PLAY640x350DOWN"; a button number outside 0 to 4 is
// clamped.
std::string transport_bitmap_name(int button, const char* state, int screen_type) {
    return std::string(BUTTON_NAMES[std::clamp(button, 0, 4)]) + suffix_of(screen_type) + state;
}

// The text has ten characters, one for each counter cell: bar 12, beat 3, tick 45 becomes "
// 12:03:045". A bar of 1000 or more would need an eleventh, so a fixed pattern is shown instead.
std::string bar_beat_tick_text(std::uint32_t tick) {
    const BarBeatTick p = ticks_to_bbt(tick);
    if (p.bar >= 1000) return "888:88:888";
    char b[32];
    std::snprintf(b, sizeof b, "%3u:%02d:%03d", p.bar, int(p.beat), int(p.tick));
    return b;
}

// Function keys are matched first because they carry no text. Other keys count only as a single
// printable ASCII character, lowered so that Shift or Caps Lock makes no difference; 0 means no
// character.
char transport_char(const QKeyEvent* key) {
    switch (key->key()) {
    case Qt::Key_F2: return 'p';
    case Qt::Key_F3: return 'r';
    case Qt::Key_F4: return 's';
    case Qt::Key_F5: return 'w';
    case Qt::Key_F6: return 'f';
    default: break;
    }
    const QString t = key->text();
    if (t.size() != 1 || t[0].unicode() < 0x20 || t[0].unicode() >= 0x7F) return 0;
    return static_cast<char>(t[0].toLower().unicode());
}

// The result tells the caller whether the character was a transport key at all, not whether the
// operation succeeded.
bool transport_key(char c) {
    switch (c) {
    case 'p': transport_play(); return true;
    case 'r': transport_record(); return true;
    case 's': transport_stop(); return true;
    case 'w': transport_rewind(); return true;
    case 'f': transport_fast_forward(); return true;
    case ' ': transport_pause(); return true;
    default: return false;
    }
}

// Built on the first call and kept, since a pixmap can be made only once the application object
// exists.
const QCursor& incdec_cursor() {
    // Up and down arrow heads, black with a white rim so that they show on
    // any background; the hot spot between them.
    static const QCursor cursor = [] {
        QPixmap pm(32, 32);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, 1.5));
        p.setBrush(Qt::black);
        const QPointF up[3] = {{16, 2}, {25, 12}, {7, 12}};
        const QPointF down[3] = {{16, 30}, {25, 20}, {7, 20}};
        p.drawPolygon(up, 3);
        p.drawPolygon(down, 3);
        p.drawRect(QRectF(14, 12, 4, 8));
        p.end();
        return QCursor(pm, 16, 16);
    }();
    return cursor;
}

TransportBar::TransportBar(int screen_type, int char_unit, int line_height, QWidget* parent)
    : QWidget(parent), screen_type_(screen_type), u_(std::max(char_unit, 1)), line_height_(line_height),
      h_(bar_height(screen_type)) {
    setObjectName("Transport");
    // The starting state is stopped: Stop drawn down and no button greyed.
    enabled_.fill(true);
    pressed_.fill(false);
    pressed_[TB_STOP] = true;
    make_bitmaps();
    // Two rows of text: the second starts below a line of the system font,
    // but the rows share the bar's height when that line is taller.
    row2_ = std::clamp(line_height_, 8, std::max(8, (h_ - 3) / 2)) + 2;
    // The fonts are measured against u_, h_ and row2_, so this follows their calculation. With h_
    // at 42, a line height of 16 puts the second row at 18, while a line height of 30 is held to
    // 19 and puts it at 21.
    make_fonts();
    background_ = screen_type_ == 1 || numColors < 16 ? QColor(Qt::white) : QColor(192, 192, 192);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, background_);
    setPalette(pal);
    // Without tracking, move events arrive only while a button is held, and the cursor would not
    // change on hovering.
    setMouseTracking(true);
    repeat_ = new QTimer(this);
    connect(repeat_, &QTimer::timeout, this, &TransportBar::repeat_tick);
    // No minimum width: a frame narrower than the fields clips them rather
    // than being held at 76 units (1824 pixels on a screen 1920 wide).
    setMinimumHeight(h_);
    // Fills the cached texts, which are empty until now.
    redraw_transport();
}

void TransportBar::make_fonts() {
    const QString digits = QStringLiteral("0123456789");
    // Top and height of the digits: the counters and the meter are placed
    // by what is drawn, not by the font's leading.
    auto digit_box = [&](const QFont& f) { return QFontMetrics(f).tightBoundingRect(digits); };
    // bar:beat:tick: a digit fills its two-unit cell but for a small gap, and
    // the digits stand between y = 3 and 3 pixels above the bottom.
    const int gap = std::max(2, u_ / 4);
    // The digit 8 stands for the width of all digits, and the digit height must leave 3 pixels
    // free above and below.
    counter_font_ = fitted_font("DIGITAL", QFont::Monospace, h_, [&](const QFont& f) {
        return QFontMetrics(f).horizontalAdvance(QChar('8')) <= 2 * u_ - gap && digit_box(f).height() <= h_ - 6;
    });
    // Centred in the height when the width limits the digits.
    const QRect cd = digit_box(counter_font_);
    // The box's top is negative, counted up from the baseline, so subtracting it moves from the
    // digits' top to their baseline. With h_ at 42 and digits 30 high with top -30, the baseline
    // is 3 + 3 + 30 = 36 and the digits span y 6 to 36.
    counter_base_ = 3 + (h_ - 6 - cd.height()) / 2 - cd.top();
    // On a wide screen the digits reach the bar's height long before their
    // cells' width: the cells then close up to the digits, and the click
    // areas with them.
    cell_ = std::min(2 * u_, QFontMetrics(counter_font_).horizontalAdvance(QChar('8')) + std::max(gap, u_ / 2));
    // SMPTE: in the first row, ending a unit before the bar:beat:tick field.
    smpte_font_ = fitted_font("DIGITAL", QFont::Monospace, h_, [&](const QFont& f) {
        return QFontMetrics(f).horizontalAdvance(QStringLiteral("00:00:00:00")) <= 10 * u_ + u_ / 2 &&
               digit_box(f).height() <= row2_ - 3;
    });
    smpte_base_ = 3 - digit_box(smpte_font_).top();
    // The labels and the tempo value: a row each.
    const int row = h_ - row2_;
    label_font_ = QApplication::font();
    // Measured with the internal sync text alone; paintEvent clips the other sync texts to that
    // same width.
    label_font_ = fitted_font_of(label_font_, row, [&](const QFont& f) {
        const QFontMetrics m(f);
        return m.height() <= row && m.horizontalAdvance(QString::fromLatin1(load_string(S_INTERNAL_SYNC))) <= 10 * u_ + u_ / 2;
    });
    label_base_ = 2 + QFontMetrics(label_font_).ascent();
    row2_base_ = row2_ + QFontMetrics(label_font_).ascent();
    // Four characters are measured because redraw_tempo pads its number to three places and adds a
    // space.
    value_font_ = fitted_font_of(QFontDatabase::systemFont(QFontDatabase::FixedFont), row, [&](const QFont& f) {
        const QFontMetrics m(f);
        return m.height() <= row && m.horizontalAdvance(QStringLiteral("300 ")) <= 4 * u_;
    });
    value_base_ = row2_ + QFontMetrics(value_font_).ascent();
    // The meter numbers at the size of the screen class; the digits of
    // each stay on their side of the boundary.
    const MeterRows m = meter_rows(screen_type_);
    meter_font_ = face_font(QStringLiteral("RMN"), m.font_h);
    meter_font_.setStyleHint(QFont::Serif);
    meter_font_.setFixedPitch(true);
    const QRect d = digit_box(meter_font_);
    const int ascent = QFontMetrics(meter_font_).ascent();
    // The numerator's baseline stays above the dividing line. On a 640x480 class screen with an
    // ascent of 12 it is min(4 + 12, 17 - 1) = 16.
    num_base_ = std::min(m.num + ascent, m.boundary - 1);
    // The outer max wins over the bottom margin, so the denominator's digits start at least 2
    // pixels below the line even when the font is tall for the bar.
    den_base_ = std::max(std::min(m.den + ascent, h_ - 3), m.boundary + 2 - d.top());
}

// Draws each button in the three states that paintEvent selects by index: 0 up, 1 down, 2 grey.
void TransportBar::make_bitmaps() {
    const QSize s = bitmap_size(screen_type_);
    for (int b = 0; b < 5; ++b)
        for (int st = 0; st < 3; ++st) {
            const bool down = st == 1;
            QPixmap pm(s);
            pm.fill(down ? QColor(168, 168, 168) : QColor(192, 192, 192));
            QPainter p(&pm);
            // Raised when up, sunken (and darker) when down; the edges
            // sharp, the symbol smooth.
            p.setPen(down ? QColor(64, 64, 64) : Qt::white);
            p.drawLine(0, 0, s.width() - 1, 0);
            p.drawLine(0, 0, 0, s.height() - 1);
            p.setPen(down ? Qt::white : QColor(64, 64, 64));
            p.drawLine(s.width() - 1, 0, s.width() - 1, s.height() - 1);
            p.drawLine(0, s.height() - 1, s.width() - 1, s.height() - 1);
            p.setRenderHint(QPainter::Antialiasing);
            const QColor ink = st == 2 ? QColor(128, 128, 128) : b == TB_RECORD ? QColor(200, 0, 0) : Qt::black;
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            // The symbol moves one pixel right and down with a pressed button, which makes it look
            // pushed in.
            const double cx = s.width() / 2.0 + (down ? 1 : 0), cy = s.height() / 2.0 + (down ? 1 : 0);
            const double r = s.height() * 0.28;
            // Draws a triangle centred on x, pointing right for dir 1 and left for dir -1. Rewind
            // and fast-forward place two of them side by side.
            auto tri = [&](double x, double dir) {
                QPainterPath path;
                path.moveTo(x - dir * r * 0.6, cy - r);
                path.lineTo(x + dir * r * 0.6, cy);
                path.lineTo(x - dir * r * 0.6, cy + r);
                path.closeSubpath();
                p.drawPath(path);
            };
            switch (b) {
            case TB_RECORD: p.drawEllipse(QPointF(cx, cy), r, r); break;
            case TB_PLAY: tri(cx, 1); break;
            case TB_REWIND: tri(cx - r * 0.6, -1), tri(cx + r * 0.6, -1); break;
            case TB_FAST_FORWARD: tri(cx - r * 0.6, 1), tri(cx + r * 0.6, 1); break;
            case TB_STOP: p.drawRect(QRectF(cx - r * 0.85, cy - r * 0.85, r * 1.7, r * 1.7)); break;
            }
            bitmaps_[static_cast<std::size_t>(b)][static_cast<std::size_t>(st)] = pm;
        }
}

const QPixmap& TransportBar::bitmap(int button, int state) const {
    return bitmaps_[static_cast<std::size_t>(std::clamp(button, 0, 4))][static_cast<std::size_t>(std::clamp(state, 0, 2))];
}

// The buttons touch each other, starting 2 pixels from the left edge. On the largest class, button
// 3 begins at 3 * 40 + 2 = 122.
QRect TransportBar::button_rect(int b) const {
    const QSize s = bitmap_size(screen_type_);
    return QRect(b * s.width() + 2, 2, s.width(), s.height());
}

void TransportBar::update_button(int b) { update(button_rect(b)); }

// Shows one button as pressed and releases the others. Rewind is left out because its look follows
// the mouse through rewind_held_. During a pause the call is ignored and the buttons keep the
// state they had.
void TransportBar::set_transport_state(int index) {
    if (paused) return;
    for (int b = 0; b < 5; ++b)
        if (b != TB_REWIND) pressed_[static_cast<std::size_t>(b)] = false;
    pressed_[static_cast<std::size_t>(std::clamp(index, 0, 4))] = true;
    // Recording greys Play and fast-forward, and either of those greys Record, so one has to stop
    // before changing between them. These flags also decide whether a click is accepted.
    enabled_[TB_PLAY] = enabled_[TB_FAST_FORWARD] = !pressed_[TB_RECORD];
    enabled_[TB_RECORD] = !(pressed_[TB_PLAY] || pressed_[TB_FAST_FORWARD]);
    for (int b = 0; b < 5; ++b)
        if (b != TB_REWIND) update_button(b);
}

QRect TransportBar::smpte_rect() const { return QRect(32 * u_, 2, 11 * u_, row2_ - 2); }
// Ten cells of at most two units end no later than 63.5 units, just short of the meter box at 64.
QRect TransportBar::counter_rect() const { return QRect(43 * u_ + u_ / 2, 2, 10 * cell_, h_ - 4); }

// With u_ at 8, a digit 10 pixels wide gets a cell of 14 rather than 16. Click fields and drawing
// both use cell_, so they stay aligned when the cells close up.
QRect TransportBar::counter_cell(int i) const {
    return QRect(43 * u_ + u_ / 2 + cell_ * i, 2, cell_, h_ - 4);
}

QRect TransportBar::field_rect(Field f) const {
    const int x = 43 * u_ + u_ / 2;
    const MeterRows m = meter_rows(screen_type_);
    switch (f) {
    // Three cells for the bar, two for the beat and three for the tick; the colons in cells 3 and
    // 6 belong to no field.
    case F_BAR: return QRect(x, 0, 3 * cell_, h_);
    case F_BEAT: return QRect(x + 4 * cell_, 0, 2 * cell_, h_);
    case F_TICK: return QRect(x + 7 * cell_, 0, 3 * cell_, h_);
    case F_NUMERATOR: return QRect(65 * u_, 0, 5 * u_, m.boundary);
    case F_DENOMINATOR: return QRect(65 * u_, m.boundary, 5 * u_, h_ - m.boundary);
    case F_TEMPO: return QRect(70 * u_, 0, 5 * u_, h_);
    default: return {};
    }
}

TransportBar::Field TransportBar::field_at(QPoint p) const {
    for (Field f : {F_BAR, F_BEAT, F_TICK, F_NUMERATOR, F_DENOMINATOR, F_TEMPO})
        if (field_rect(f).contains(p)) return f;
    return F_NONE;
}

// Recording takes precedence over fast-forward when both apply.
QColor TransportBar::counter_colour() const {
    if (recording) return QColor(255, 0, 0);
    if (drv_get(DP_FAST_FORWARD) > 1) return QColor(0, 128, 0);
    return Qt::black;
}

// Called repeatedly while the song plays, so it compares with the cached values and repaints only
// what has changed. Calling it also ends a lead-in display.
void TransportBar::redraw_counter() {
    // A new colour (recording, fast-forward) repaints both texts at once,
    // and so does the end of a lead-in count.
    const QColor colour = counter_colour();
    const bool recolour = colour != colour_;
    colour_ = colour;
    const bool after_lead_in = lead_in_;
    lead_in_ = false;
    if (after_lead_in) last_lead_beat_ = -1; // the next lead-in starts afresh
    int rate = smpte_rate();
    // Frames are counted at 30 a second when the rate reads 29, both in converting from ticks and
    // in splitting into fields.
    if (rate == 29) rate = 30;
    std::uint32_t frames;
    // Under SMPTE sync the frame number comes from the driver, relative or absolute by the option;
    // otherwise it is worked out from the song position.
    if (drv_get(DP_SYNC) == 2) frames = static_cast<std::uint32_t>(drv_get(smpte_option ? DP_SMPTE_REL : DP_SMPTE_ABS));
    else frames = ticks_to_frames(song_pos, rate);
    const bool run = sequencer_running();
    // The cached value is 64 bits wide so that its reset value of -1 cannot equal any unsigned
    // frame number. A stopped sequencer refreshes the text on every call.
    if (std::int64_t(frames) != last_frame_ || !run || recolour) {
        last_frame_ = frames;
        const Smpte t = frames_to_smpte(frames, rate);
        const QString s = QString::asprintf("%02d:%02d:%02d:%02d", t.hours, t.minutes, t.seconds, t.frames);
        if (s != smpte_text_ || !run || recolour) {
            smpte_text_ = s;
            ++smpte_repaints;
            update(smpte_rect());
        }
    }
    if (std::int64_t(song_pos) != last_tick_ || recolour || after_lead_in) {
        const BarBeatTick p = ticks_to_bbt(song_pos);
        last_tick_ = song_pos;
        // While running, the text is rebuilt only when the bar or beat changes, so the tick digits
        // stand still within a beat. When stopped, every new position is shown.
        if (!run || p.bar != last_bar_ || p.beat != last_beat_ || recolour || after_lead_in) {
            last_bar_ = p.bar;
            last_beat_ = p.beat;
            bbt_text_ = QString::fromStdString(bar_beat_tick_text(song_pos));
            ++counter_repaints;
            update(counter_rect());
        }
    }
}

// Puts the lead-in beat in place of the position until the next redraw_counter. A repeated call
// with the same beat costs nothing.
void TransportBar::redraw_lead_in(int beat) {
    if (beat == last_lead_beat_) return;
    last_lead_beat_ = beat;
    lead_in_ = true;
    // Padded to ten characters, so beat 3 appears in the first cell and the other nine stay empty.
    lead_text_ = QString::asprintf("%-10d", beat);
    last_tick_ = -1; // the counter is drawn anew after the lead-in
    ++counter_repaints;
    update(counter_rect());
}

// Value 2 is the same setting that makes redraw_counter take its frames from the driver.
void TransportBar::redraw_sync() {
    const int s = drv_get(DP_SYNC);
    sync_text_ = QString::fromLatin1(load_string(s == 1 ? S_MIDI_SYNC : s == 2 ? S_MTC_SMPTE_SYNC : S_INTERNAL_SYNC));
    update(QRect(32 * u_, row2_, 11 * u_, h_ - row2_));
}

void TransportBar::redraw_tempo() {
    tempo_text_ = QString::asprintf("%-3d ", int(song_header.tempo));
    update(QRect(70 * u_, row2_, 6 * u_, h_ - row2_));
}

// Shows the meter in force at the song position, so it has to run again after the position moves
// into another meter.
void TransportBar::redraw_meter() {
    const MeterRec& m = meter_map[meter_index_at(song_pos)];
    meter_num_ = QString::number(m.beats);
    meter_den_ = QString::number(m.value);
    update(QRect(64 * u_, 0, 6 * u_, h_));
}

// Forgets the cached positions first, because redraw_counter would otherwise skip values it
// believes are on screen. Used after a jump, when meter and counters can all differ.
void TransportBar::redraw_transport() {
    last_frame_ = last_tick_ = -1;
    last_bar_ = 0;
    last_beat_ = 0;
    redraw_sync();
    redraw_tempo();
    redraw_meter();
    redraw_counter();
    update();
}

// One step up for a left click and one down for a right click. Position and meter are locked while
// the sequencer runs; the tempo can be changed at any time.
void TransportBar::click_field(Field f, bool left) {
    const bool run = sequencer_running();
    const int d = left ? 1 : -1;
    switch (f) {
    case F_BAR:
    case F_BEAT:
    case F_TICK: {
        if (run) return;
        if (f == F_BAR) locate_nudge_bar(d);
        else if (f == F_BEAT) locate_nudge_beat(d);
        else locate_nudge_tick(d);
        redraw_transport();
        return;
    }
    case F_NUMERATOR:
    case F_DENOMINATOR: {
        if (run) return;
        // The meter in force at the song position: the first one or a
        // later entry of the map.
        const int i = meter_index_at(song_pos);
        // Clamping to 1 to 32 keeps the wrap-around and the doubling below within range, whatever
        // the map holds.
        int beats = std::clamp<int>(meter_map[i].beats, 1, 32), value = std::clamp<int>(meter_map[i].value, 1, 32);
        if (f == F_NUMERATOR) {
            beats = left ? (beats >= 32 ? 1 : beats + 1) : (beats <= 1 ? 32 : beats - 1);
        } else {
            // Beat values are powers of two; one that is not steps to the
            // next one in the click's direction.
            int up = 1;
            while (up < value) up *= 2;
            // For 6, up is 8: a left click gives 8 and a right click 4. For 8, up equals the
            // value, so the clicks give 16 and 4. The ends wrap: 32 goes up to 1, and 1 goes down
            // to 32.
            if (left) value = up > value ? up : (value >= 32 ? 1 : value * 2);
            else value = up > value ? up / 2 : (value <= 1 ? 32 : value / 2);
        }
        // If the edit is refused, the song is not marked modified and the display stays as it is.
        if (!meter_map_edit(i, static_cast<std::uint16_t>(beats), static_cast<std::uint16_t>(value))) return;
        mark_modified(SongChange{ChangeKind::Meter});
        redraw_meter();
        // The position has not moved, but the same tick can be another bar and beat under the new
        // meter, so the cached tick is dropped.
        last_tick_ = -1;
        redraw_counter();
        return;
    }
    case F_TEMPO: {
        // A zero limit in the header means unset and gives 1 or 999; the upper limit is never
        // allowed below the lower.
        const int lo = song_header.tempo_min ? song_header.tempo_min : 1;
        const int hi = std::max<int>(song_header.tempo_max ? song_header.tempo_max : 999, lo);
        int t = song_header.tempo + d;
        // The range wraps: with limits 1 and 999, a step up from 999 gives 1 and a step down from
        // 1 gives 999.
        if (t > hi) t = lo;
        if (t < lo) t = hi;
        set_tempo(static_cast<std::uint16_t>(t));
        // Stored before the calls below, which read the tempo back from the header.
        song_header.tempo = static_cast<std::uint16_t>(t);
        // The tempo map plays it from the start; its views and the Tempo
        // dialog show it. The song is not marked modified by these clicks.
        cond_set_initial_tempo(song_header.tempo);
        notify_song_changed(SongChange{ChangeKind::Conductor});
        redraw_tempo();
        redraw_counter();
        return;
    }
    default: return;
    }
}

// Repeats the field and direction stored at the press, even if the pointer has since left that
// field.
void TransportBar::repeat_tick() {
    repeat_->setInterval(100); // half a second, then ten a second
    click_field(repeat_field_, repeat_left_);
}

// Each character is centred in its own cell, so narrow and wide digits do not shift their
// neighbours. A digit 8 wide in a cell of 16 starts 4 pixels in. Text beyond ten characters is not
// drawn.
void TransportBar::draw_cells(QPainter& p, const QString& text) const {
    const QFontMetrics fm(counter_font_);
    for (int i = 0; i < text.size() && i < 10; ++i) {
        if (text[i] == QLatin1Char(' ')) continue;
        const QRect cell = counter_cell(i);
        const int w = fm.horizontalAdvance(text[i]);
        p.drawText(cell.left() + (cell.width() - w) / 2, counter_base_, QString(text[i]));
    }
}

// Buttons and counters are skipped when outside the area to repaint; the labels, tempo and meter
// are drawn each time and Qt cuts them to that area.
void TransportBar::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QRect clip = event->rect();
    p.fillRect(clip, background_);
    for (int b = 0; b < 5; ++b) {
        if (!button_rect(b).intersects(clip)) continue;
        const bool down = pressed_[static_cast<std::size_t>(b)] || (b == TB_REWIND && rewind_held_);
        int st = down ? 1 : 0;
        // Grey overrides pressed. Rewind and Stop are never shown grey.
        if (!enabled_[static_cast<std::size_t>(b)] && b != TB_REWIND && b != TB_STOP) st = 2;
        p.drawPixmap(button_rect(b).topLeft(), bitmap(b, st));
    }
    if (smpte_rect().intersects(clip)) {
        p.setFont(smpte_font_);
        p.setPen(colour_);
        p.drawText(32 * u_, smpte_base_, smpte_text_);
    }
    if (counter_rect().intersects(clip)) {
        p.setFont(counter_font_);
        p.setPen(lead_in_ ? QColor(Qt::black) : colour_);
        draw_cells(p, lead_in_ ? lead_text_ : bbt_text_);
    }
    p.setFont(label_font_);
    p.setPen(Qt::black);
    const QFontMetrics lfm(label_font_);
    p.setClipRect(QRect(32 * u_, row2_, lfm.horizontalAdvance(QString::fromLatin1(load_string(S_INTERNAL_SYNC))), h_ - row2_));
    p.drawText(32 * u_, row2_base_, sync_text_);
    // Lifted again, or the tempo label and the meter to the right would be cut away.
    p.setClipping(false);
    p.drawText(70 * u_, label_base_, QString::fromLatin1(load_string(S_TEMPO_LABEL)));
    p.setFont(value_font_);
    p.drawText(71 * u_, value_base_, tempo_text_);
    // The meter: a framed box with the numerator over the denominator,
    // each centred in it.
    const MeterRows m = meter_rows(screen_type_);
    const QRect box(64 * u_, 2, 5 * u_, h_ - 3);
    p.setPen(QColor(64, 64, 64));
    p.setBrush(QColor(224, 224, 224));
    p.drawRect(box.adjusted(0, 0, -1, -1));
    p.drawLine(box.left() + 2, m.boundary, box.right() - 2, m.boundary);
    p.setFont(meter_font_);
    p.setPen(Qt::black);
    const QFontMetrics mfm(meter_font_);
    // Takes the text's width in the meter font, so one-digit and two-digit values share the same
    // centre.
    auto centred = [&](const QString& t) { return box.left() + (box.width() - mfm.horizontalAdvance(t)) / 2; };
    p.drawText(centred(meter_num_), num_base_, meter_num_);
    p.drawText(centred(meter_den_), den_base_, meter_den_);
}

// Buttons act on the press, except Rewind, which is only drawn down here and acts on release. A
// press on a number steps it at once and then starts the repeat timer.
void TransportBar::mousePressEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    for (int b = 0; b < 5; ++b) {
        if (!button_rect(b).contains(pos) || e->button() != Qt::LeftButton) continue;
        if (b == TB_REWIND) {
            rewind_held_ = true;
            update_button(b);
        } else if (enabled_[static_cast<std::size_t>(b)]) {
            // The letters follow the button numbers. The question mark fills Rewind's place and is
            // never sent, as that button is handled above.
            transport_key("rp?fs"[b]);
        }
        // A click on a greyed button ends here too, without effect.
        return;
    }
    const Field f = field_at(pos);
    if (f == F_NONE || (e->button() != Qt::LeftButton && e->button() != Qt::RightButton)) return;
    repeat_field_ = f;
    repeat_left_ = e->button() == Qt::LeftButton;
    click_field(f, repeat_left_);
    repeat_->start(500);
}

// Qt sends the release to the widget that took the press, so Rewind runs even if the pointer has
// left the button. The repeat stops whichever mouse button is released.
void TransportBar::mouseReleaseEvent(QMouseEvent*) {
    repeat_->stop();
    if (rewind_held_) {
        rewind_held_ = false;
        update_button(TB_REWIND);
        transport_key('w');
    }
    if (parentWidget()) parentWidget()->setFocus();
}

void TransportBar::mouseMoveEvent(QMouseEvent* e) {
    const bool over = field_at(e->position().toPoint()) != F_NONE;
    // A cursor made from a pixmap reports the bitmap shape, which shows whether the arrows are
    // already set. The cursor thus changes only on entering or leaving a field, not on every move.
    if (over == (cursor().shape() == Qt::BitmapCursor)) return;
    if (over) setCursor(incdec_cursor());
    else unsetCursor();
}

} // namespace quavero
