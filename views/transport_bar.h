#pragma once
// The transport strip: five buttons drawn by us (one set per screen class),
// the SMPTE and bar:beat:tick counters, the sync source, the meter and the
// tempo. The fields change with clicks that repeat while held; while
// playing only a field whose text changed is repainted.
#include <QColor>
#include <QCursor>
#include <QFont>
#include <QPixmap>
#include <QWidget>

#include <array>
#include <cstdint>
#include <string>

class QKeyEvent;
class QTimer;

namespace quavero {

enum TransportButtonIndex { TB_RECORD = 0, TB_PLAY, TB_REWIND, TB_FAST_FORWARD, TB_STOP };

// The bitmap name of a button in a state ("UP", "DOWN", "GRAY") for a
// screen class 1..5, as "RECORD640x480UP".
std::string transport_bitmap_name(int button, const char* state, int screen_type);
// "%3u:%02d:%03d" of a position, "888:88:888" from bar 1000 on.
std::string bar_beat_tick_text(std::uint32_t tick);
// The transport character a key stands for (F2..F6 by code, letters by
// text, lower case; 0 when none).
char transport_char(const QKeyEvent* key);
// Runs the transport operation of a character; false when it has none.
bool transport_key(char c);
// The increase/decrease cursor shown over the fields that clicks change.
const QCursor& incdec_cursor();

class TransportBar : public QWidget {
    Q_OBJECT
public:
    TransportBar(int screen_type, int char_unit, int line_height, QWidget* parent = nullptr);

    void set_transport_state(int index);
    bool pressed(int button) const { return pressed_[static_cast<std::size_t>(button)]; }
    bool enabled_button(int button) const { return enabled_[static_cast<std::size_t>(button)]; }
    const QPixmap& bitmap(int button, int state) const; // state 0 up, 1 down, 2 gray
    QRect button_rect(int button) const;

    void redraw_transport();
    void redraw_counter();
    void redraw_sync();
    void redraw_tempo();
    void redraw_meter();
    // Shows the number of a lead-in beat (1 for the first) in the counter's
    // place, when it differs from the one shown.
    void redraw_lead_in(int beat);

    // Field areas for clicks and repaints.
    enum Field { F_NONE = -1, F_BAR, F_BEAT, F_TICK, F_NUMERATOR, F_DENOMINATOR, F_TEMPO };
    QRect field_rect(Field f) const;
    QRect smpte_rect() const;
    QRect counter_rect() const;
    Field field_at(QPoint p) const;
    // One click: left increases, right decreases.
    void click_field(Field f, bool left);
    QColor counter_colour() const;
    // The colour the counters were last drawn in.
    QColor counter_colour_shown() const { return colour_; }
    const QFont& counter_font() const { return counter_font_; }
    const QFont& smpte_font() const { return smpte_font_; }
    const QFont& meter_font() const { return meter_font_; }
    // Where each character of the bar:beat:tick text is drawn: one cell of
    // two units each (less on wide screens), so that every part lies over
    // its click area.
    QRect counter_cell(int i) const;

    // What was shown last (for tests).
    const QString& smpte_shown() const { return smpte_text_; }
    const QString& counter_shown() const { return bbt_text_; }
    const QString& meter_shown() const { return meter_num_; }
    const QString& meter_value_shown() const { return meter_den_; }
    bool lead_in_shown() const { return lead_in_; }
    int counter_repaints = 0;
    int smpte_repaints = 0;

    QTimer* repeat_timer() const { return repeat_; }
    // The repeat timer fired: the last click again, then ten a second.
    void repeat_tick();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void make_bitmaps();
    void make_fonts();
    void update_button(int b);
    void draw_cells(QPainter& p, const QString& text) const;

    int screen_type_, u_, line_height_;
    int h_;    // height of the bar
    int row2_; // top of the second text row
    int cell_ = 0; // width of a character of bar:beat:tick (two units)
    int counter_base_ = 0, smpte_base_ = 0, label_base_ = 0, row2_base_ = 0, value_base_ = 0;
    int num_base_ = 0, den_base_ = 0;
    std::array<bool, 5> enabled_{}, pressed_{};
    std::array<std::array<QPixmap, 3>, 5> bitmaps_;
    bool rewind_held_ = false;
    QFont counter_font_, smpte_font_, meter_font_, label_font_, value_font_;
    QColor colour_ = Qt::black;
    QString smpte_text_, bbt_text_, sync_text_, tempo_text_, meter_num_, meter_den_;
    std::int64_t last_frame_ = -1;
    std::int64_t last_tick_ = -1;
    std::uint32_t last_bar_ = 0;
    int last_beat_ = 0;
    int last_lead_beat_ = -1;
    bool lead_in_ = false;
    QString lead_text_;
    QTimer* repeat_ = nullptr;
    Field repeat_field_ = F_NONE;
    bool repeat_left_ = true;
    QColor background_;
};

} // namespace quavero
