#include "views/transport_bar.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include "conductor/conductor.h"
#include "driver/driver.h"
#include "engine/engine.h"
#include "store/song_header.h"
#include "store/timebase.h"
#include "store/track_table.h"

namespace quavero {

namespace {

const char* const BUTTON_NAMES[5] = {"RECORD", "PLAY", "REWIND", "FF", "STOP"};
const char* const STATE_NAMES[3] = {"UP", "DOWN", "GRAY"};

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
    int num, den, boundary, font_h;
};
MeterRows meter_rows(int screen_type) {
    switch (screen_type) {
    case 1: case 3: return {3, 13, 12, 9};
    case 2: case 4: return {4, 18, 17, 13};
    default: return {3, 22, 22, 19};
    }
}

int meter_index_at(std::uint32_t tick) {
    const std::uint32_t bar = ticks_to_bbt(tick).bar;
    int idx = 0;
    for (int i = 0; i < meter_count; ++i)
        if (meter_map[i].bar <= bar) idx = i;
    return idx;
}

} // namespace

std::string transport_bitmap_name(int button, const char* state, int screen_type) {
    return std::string(BUTTON_NAMES[std::clamp(button, 0, 4)]) + suffix_of(screen_type) + state;
}

std::string bar_beat_tick_text(std::uint32_t tick) {
    const BarBeatTick p = ticks_to_bbt(tick);
    if (p.bar >= 1000) return "888:88:888";
    char b[32];
    std::snprintf(b, sizeof b, "%3u:%02d:%03d", p.bar, int(p.beat), int(p.tick));
    return b;
}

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

TransportBar::TransportBar(int screen_type, int char_unit, int line_height, QWidget* parent)
    : QWidget(parent), screen_type_(screen_type), u_(std::max(char_unit, 1)), line_height_(line_height) {
    setObjectName("Transport");
    enabled_.fill(true);
    pressed_.fill(false);
    pressed_[TB_STOP] = true;
    make_bitmaps();
    counter_font_ = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    counter_font_.setBold(true);
    counter_font_.setPixelSize(std::max(10, line_height_));
    meter_font_ = QFont("serif");
    meter_font_.setPixelSize(meter_rows(screen_type_).font_h);
    meter_font_.setFixedPitch(true);
    label_font_ = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    label_font_.setPixelSize(std::max(10, line_height_ - 2));
    background_ = screen_type_ == 1 ? QColor(Qt::white) : QColor(192, 192, 192);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, background_);
    setPalette(pal);
    setMouseTracking(true);
    repeat_ = new QTimer(this);
    connect(repeat_, &QTimer::timeout, this, &TransportBar::repeat_tick);
    const QSize b = bitmap_size(screen_type_);
    setMinimumSize(76 * u_, b.height() + 4);
    redraw_transport();
}

void TransportBar::make_bitmaps() {
    const QSize s = bitmap_size(screen_type_);
    for (int b = 0; b < 5; ++b)
        for (int st = 0; st < 3; ++st) {
            QPixmap pm(s);
            pm.fill(QColor(192, 192, 192));
            QPainter p(&pm);
            p.setRenderHint(QPainter::Antialiasing);
            const bool down = st == 1;
            // Raised when up, sunken when down.
            p.setPen(down ? QColor(64, 64, 64) : Qt::white);
            p.drawLine(0, 0, s.width() - 1, 0);
            p.drawLine(0, 0, 0, s.height() - 1);
            p.setPen(down ? Qt::white : QColor(64, 64, 64));
            p.drawLine(s.width() - 1, 0, s.width() - 1, s.height() - 1);
            p.drawLine(0, s.height() - 1, s.width() - 1, s.height() - 1);
            const QColor ink = st == 2 ? QColor(128, 128, 128) : b == TB_RECORD ? QColor(200, 0, 0) : Qt::black;
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            const double cx = s.width() / 2.0 + (down ? 1 : 0), cy = s.height() / 2.0 + (down ? 1 : 0);
            const double r = s.height() * 0.28;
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

QRect TransportBar::button_rect(int b) const {
    const QSize s = bitmap_size(screen_type_);
    return QRect(b * s.width() + 2, 2, s.width(), s.height());
}

void TransportBar::update_button(int b) { update(button_rect(b)); }

void TransportBar::set_transport_state(int index) {
    if (paused) return;
    for (int b = 0; b < 5; ++b)
        if (b != TB_REWIND) pressed_[static_cast<std::size_t>(b)] = false;
    pressed_[static_cast<std::size_t>(std::clamp(index, 0, 4))] = true;
    enabled_[TB_PLAY] = enabled_[TB_FAST_FORWARD] = !pressed_[TB_RECORD];
    enabled_[TB_RECORD] = !(pressed_[TB_PLAY] || pressed_[TB_FAST_FORWARD]);
    for (int b = 0; b < 5; ++b)
        if (b != TB_REWIND) update_button(b);
}

QRect TransportBar::smpte_rect() const { return QRect(32 * u_, 3, 11 * u_, line_height_ + 2); }
QRect TransportBar::counter_rect() const { return QRect(43 * u_ + u_ / 2, 3, 20 * u_, line_height_ + 2); }

QRect TransportBar::field_rect(Field f) const {
    const int x = 43 * u_ + u_ / 2;
    const MeterRows m = meter_rows(screen_type_);
    switch (f) {
    case F_BAR: return QRect(x, 0, 6 * u_, height());
    case F_BEAT: return QRect(x + 8 * u_, 0, 4 * u_, height());
    case F_TICK: return QRect(x + 14 * u_, 0, 6 * u_, height());
    case F_NUMERATOR: return QRect(65 * u_, 0, 5 * u_, m.boundary);
    case F_DENOMINATOR: return QRect(65 * u_, m.boundary, 5 * u_, height() - m.boundary);
    case F_TEMPO: return QRect(70 * u_, 0, 5 * u_, height());
    default: return {};
    }
}

TransportBar::Field TransportBar::field_at(QPoint p) const {
    for (Field f : {F_BAR, F_BEAT, F_TICK, F_NUMERATOR, F_DENOMINATOR, F_TEMPO})
        if (field_rect(f).contains(p)) return f;
    return F_NONE;
}

QColor TransportBar::counter_colour() const {
    if (recording) return QColor(255, 0, 0);
    if (drv_get(DP_FAST_FORWARD) > 1) return QColor(0, 128, 0);
    return Qt::black;
}

void TransportBar::redraw_counter() {
    lead_in_ = false;
    int rate = smpte_rate();
    if (rate == 29) rate = 30;
    std::uint32_t frames;
    if (drv_get(DP_SYNC) == 2) frames = static_cast<std::uint32_t>(drv_get(smpte_option ? DP_SMPTE_REL : DP_SMPTE_ABS));
    else frames = ticks_to_frames(song_pos, rate);
    const bool run = sequencer_running();
    if (std::int64_t(frames) != last_frame_ || !run) {
        last_frame_ = frames;
        const Smpte t = frames_to_smpte(frames, rate);
        const QString s = QString::asprintf("%02d:%02d:%02d:%02d", t.hours, t.minutes, t.seconds, t.frames);
        if (s != smpte_text_ || !run) {
            smpte_text_ = s;
            ++smpte_repaints;
            update(smpte_rect());
        }
    }
    if (std::int64_t(song_pos) != last_tick_) {
        const BarBeatTick p = ticks_to_bbt(song_pos);
        last_tick_ = song_pos;
        if (!run || p.bar != last_bar_ || p.beat != last_beat_) {
            last_bar_ = p.bar;
            last_beat_ = p.beat;
            bbt_text_ = QString::fromStdString(bar_beat_tick_text(song_pos));
            ++counter_repaints;
            update(counter_rect());
        }
    }
}

void TransportBar::redraw_lead_in() {
    const std::int32_t pos = drv_get(DP_POSITION);
    if (pos == last_lead_pos_) return;
    last_lead_pos_ = pos;
    const std::int32_t beat = lead_in_beat_ > 0 ? lead_in_beat_ : 1; // never a division by 0
    lead_in_ = true;
    lead_text_ = QString::asprintf("%-10d", pos / beat + 1);
    last_tick_ = -1; // the counter is drawn anew after the lead-in
    update(counter_rect());
}

void TransportBar::redraw_sync() {
    const int s = drv_get(DP_SYNC);
    sync_text_ = s == 1 ? "MIDI Sync" : s == 2 ? "MTC/SMPTE" : "Internal Sync";
    update(QRect(32 * u_, line_height_ + 2, 11 * u_, line_height_ + 2));
}

void TransportBar::redraw_tempo() {
    tempo_text_ = QString::asprintf("%-3d ", int(song_header.tempo));
    update(QRect(70 * u_, 0, 6 * u_, height()));
}

void TransportBar::redraw_meter() {
    const MeterRec& m = meter_map[meter_index_at(song_pos)];
    meter_num_ = QString::number(m.beats);
    meter_den_ = QString::number(m.value);
    update(QRect(64 * u_, 0, 6 * u_, height()));
}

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
        const int i = meter_index_at(song_pos);
        int beats = meter_map[i].beats, value = meter_map[i].value;
        if (f == F_NUMERATOR) beats = left ? (beats >= 32 ? 1 : beats + 1) : (beats <= 1 ? 32 : beats - 1);
        else value = left ? (value >= 32 ? 1 : value * 2) : (value <= 1 ? 32 : value / 2);
        if (i == 0) {
            set_first_meter(static_cast<std::uint16_t>(beats), static_cast<std::uint16_t>(value));
            meter_map_reset_first(static_cast<std::uint16_t>(beats), static_cast<std::uint16_t>(value));
        } else meter_map_edit(i, static_cast<std::uint16_t>(beats), static_cast<std::uint16_t>(value));
        mark_modified(SongChange{ChangeKind::Meter});
        redraw_meter();
        last_tick_ = -1;
        redraw_counter();
        return;
    }
    case F_TEMPO: {
        const int lo = song_header.tempo_min ? song_header.tempo_min : 1;
        const int hi = std::max<int>(song_header.tempo_max ? song_header.tempo_max : 999, lo);
        int t = song_header.tempo + d;
        if (t > hi) t = lo;
        if (t < lo) t = hi;
        set_tempo(static_cast<std::uint16_t>(t));
        song_header.tempo = static_cast<std::uint16_t>(t);
        redraw_tempo();
        redraw_counter();
        return;
    }
    default: return;
    }
}

void TransportBar::repeat_tick() {
    repeat_->setInterval(100); // half a second, then ten a second
    click_field(repeat_field_, repeat_left_);
}

void TransportBar::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QRect clip = event->rect();
    p.fillRect(clip, background_);
    for (int b = 0; b < 5; ++b) {
        if (!button_rect(b).intersects(clip)) continue;
        const bool down = pressed_[static_cast<std::size_t>(b)] || (b == TB_REWIND && rewind_held_);
        int st = down ? 1 : 0;
        if (!enabled_[static_cast<std::size_t>(b)] && b != TB_REWIND && b != TB_STOP) st = 2;
        p.drawPixmap(button_rect(b).topLeft(), bitmap(b, st));
    }
    const int ascent = QFontMetrics(counter_font_).ascent();
    p.setFont(counter_font_);
    p.setPen(counter_colour());
    if (smpte_rect().intersects(clip)) p.drawText(32 * u_, 3 + ascent, smpte_text_);
    if (counter_rect().intersects(clip)) {
        if (lead_in_) {
            p.setPen(Qt::black);
            p.drawText(43 * u_ + u_ / 2, 3 + ascent, lead_text_);
        } else {
            p.drawText(43 * u_ + u_ / 2, 3 + ascent, bbt_text_);
        }
    }
    p.setFont(label_font_);
    p.setPen(Qt::black);
    const QFontMetrics lfm(label_font_);
    p.setClipRect(QRect(32 * u_, line_height_ + 2, lfm.horizontalAdvance("Internal Sync"), line_height_ + 4));
    p.drawText(32 * u_, line_height_ + 2 + lfm.ascent(), sync_text_);
    p.setClipping(false);
    p.drawText(70 * u_, 2 + lfm.ascent(), "Tempo");
    p.drawText(71 * u_, line_height_ + 2 + lfm.ascent(), tempo_text_);
    // The meter: a framed box with the numerator over the denominator.
    const MeterRows m = meter_rows(screen_type_);
    const QRect box(64 * u_, 2, 5 * u_, std::max(height() - 4, m.den + m.font_h - 2));
    p.setPen(QColor(64, 64, 64));
    p.setBrush(QColor(224, 224, 224));
    p.drawRect(box.adjusted(0, 0, -1, -1));
    p.drawLine(box.left() + 2, m.boundary + 1, box.right() - 2, m.boundary + 1);
    p.setFont(meter_font_);
    p.setPen(Qt::black);
    const QFontMetrics mfm(meter_font_);
    p.drawText(65 * u_ + u_ / 2, m.num + mfm.ascent() - 1, meter_num_);
    p.drawText(65 * u_ + u_ / 2, m.den + mfm.ascent() - 1, meter_den_);
}

void TransportBar::mousePressEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    for (int b = 0; b < 5; ++b) {
        if (!button_rect(b).contains(pos) || e->button() != Qt::LeftButton) continue;
        if (b == TB_REWIND) {
            rewind_held_ = true;
            update_button(b);
        } else if (enabled_[static_cast<std::size_t>(b)]) {
            transport_key("rp?fs"[b]);
        }
        return;
    }
    const Field f = field_at(pos);
    if (f == F_NONE || (e->button() != Qt::LeftButton && e->button() != Qt::RightButton)) return;
    repeat_field_ = f;
    repeat_left_ = e->button() == Qt::LeftButton;
    click_field(f, repeat_left_);
    repeat_->start(500);
}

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
    setCursor(field_at(e->position().toPoint()) != F_NONE ? Qt::SizeVerCursor : Qt::ArrowCursor);
}

} // namespace quavero
