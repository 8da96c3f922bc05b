// The transport strip on real widgets, offscreen: its fonts and their fit at
// each screen class, the increase/decrease cursor, meter clicks on a map of
// several meters, and what is repainted while playing. With
// QUAVERO_SCREENSHOTS=DIR each picture is saved.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "conductor/conductor.h"
#include "driver/driver.h"
#include "engine/engine.h"
#include "shell/fonts.h"
#include "store/song_changes.h"
#include "store/song_header.h"
#include "store/timebase.h"
#include "store/track_table.h"
#include "tests/shell/support/shell_fixture.h"
#include "tests/support/song_fixture.h"
#include "views/transport_bar.h"

namespace quavero::test {

namespace {

void save(QWidget& w, const std::string& name) {
    const QPixmap p = w.grab();
    EXPECT_FALSE(p.isNull());
    if (const char* d = std::getenv("QUAVERO_SCREENSHOTS"))
        p.save(QString::fromUtf8(d) + "/" + QString::fromStdString(name) + ".png");
}

// A screen of each class as the program measures it: the class, the
// character unit (width / 80) and the strip's height less its frame.
struct Screen {
    int type, u, height;
    const char* name;
};
const Screen SCREENS[] = {{1, 8, 23, "640x350"}, {2, 8, 34, "640x480"}, {5, 10, 42, "800x600"},
                          {5, 24, 42, "1920x1080"}};

int line_height() { return QFontMetrics(QApplication::font()).lineSpacing(); }

// The rectangles painted, gathered from the bar's paint events.
class PaintLog : public QObject {
public:
    explicit PaintLog(QWidget* w) { w->installEventFilter(this); }
    std::vector<QRect> rects;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            for (const QRect& r : static_cast<QPaintEvent*>(e)->region()) rects.push_back(r);
        return false;
    }
};

class TransportBarTest : public SongTest {
protected:
    void SetUp() override {
        SongTest::SetUp();
        engine_clear_state();
        load_fonts(fonts_dir.path().string(), 20, 8); // the system's fonts stand in
    }
    void TearDown() override {
        drv_set(DP_RUNNING, 0);
        drv_set(DP_FAST_FORWARD, 0);
        recording = false;
        engine_clear_state();
        remove_fonts();
    }
    TempDir fonts_dir;
};

} // namespace

TEST_F(TransportBarTest, FacesAndTheirFitAtEveryScreenClass) {
    for (const Screen& s : SCREENS) {
        SCOPED_TRACE(s.name);
        TransportBar bar(s.type, s.u, line_height());
        bar.resize(80 * s.u, s.height);
        EXPECT_EQ(QFontInfo(bar.counter_font()).family(), face_family("DIGITAL"));
        EXPECT_EQ(QFontInfo(bar.smpte_font()).family(), face_family("DIGITAL"));
        EXPECT_EQ(QFontInfo(bar.meter_font()).family(), face_family("RMN"));
        EXPECT_EQ(bar.meter_font().pixelSize(), s.type == 1 ? 9 : s.type == 2 ? 13 : 19);
        // Every character of the widest position text inside its cell, and
        // the cells over the click areas of bar, beat and tick.
        const QFontMetrics cm(bar.counter_font());
        const QString widest = "888:88:888";
        for (int i = 0; i < widest.size(); ++i) {
            EXPECT_LT(cm.horizontalAdvance(widest[i]), bar.counter_cell(i).width()) << i;
            const TransportBar::Field want = i < 3 ? TransportBar::F_BAR
                                             : i == 3 || i == 6 ? TransportBar::F_NONE
                                             : i < 6           ? TransportBar::F_BEAT
                                                               : TransportBar::F_TICK;
            if (want != TransportBar::F_NONE) {
                EXPECT_EQ(bar.field_at(bar.counter_cell(i).center()), want) << i;
            }
        }
        const QRect digits = cm.tightBoundingRect(widest);
        EXPECT_LE(digits.height(), s.height - 6);
        // The SMPTE time ends before the position begins, above the sync row.
        const QFontMetrics sm(bar.smpte_font());
        EXPECT_LT(32 * s.u + sm.horizontalAdvance("00:00:00:00"), bar.counter_cell(0).left());
        EXPECT_LE(sm.tightBoundingRect("00:00:00:00").height(), bar.smpte_rect().height());
        EXPECT_LE(bar.smpte_rect().bottom(), s.height);
        // The widest meter numbers inside the meter's click areas.
        const QFontMetrics mm(bar.meter_font());
        EXPECT_LE(mm.horizontalAdvance("32"), bar.field_rect(TransportBar::F_NUMERATOR).width());

        set_song_pos(0);
        bar.redraw_transport();
        save(bar, std::string("transport_") + s.name + "_stopped");
        meter_map_reset_first(12, 16);
        set_song_pos(bar_start(1000) + 5);
        bar.redraw_transport();
        EXPECT_EQ(bar.counter_shown(), widest);
        EXPECT_EQ(bar.meter_shown(), "12");
        save(bar, std::string("transport_") + s.name + "_bar1000");
        meter_map_reset_first(4, 4);
        set_song_pos(bar_start(17) + 2 * 480 + 123);
        bar.set_transport_state(TB_PLAY);
        drv_set(DP_RUNNING, 1);
        bar.redraw_transport();
        save(bar, std::string("transport_") + s.name + "_playing");
        drv_set(DP_FAST_FORWARD, 2);
        bar.set_transport_state(TB_FAST_FORWARD);
        bar.redraw_counter();
        EXPECT_EQ(bar.counter_colour_shown(), QColor(0, 128, 0));
        save(bar, std::string("transport_") + s.name + "_fast_forward");
        drv_set(DP_FAST_FORWARD, 0);
        recording = true;
        bar.set_transport_state(TB_RECORD);
        bar.redraw_counter();
        EXPECT_EQ(bar.counter_colour_shown(), QColor(255, 0, 0));
        save(bar, std::string("transport_") + s.name + "_recording");
        bar.redraw_lead_in(3);
        EXPECT_TRUE(bar.lead_in_shown());
        save(bar, std::string("transport_") + s.name + "_lead_in");
        recording = false;
        drv_set(DP_RUNNING, 0);
        drv_set(DP_POSITION, 0);
    }
}

TEST_F(TransportBarTest, IncDecCursorOverTheClickAreasOnly) {
    TransportBar bar(2, 8, line_height());
    bar.resize(640, 34);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    auto move_to = [&](QPoint p) {
        QMouseEvent e(QEvent::MouseMove, QPointF(p), bar.mapToGlobal(QPointF(p)), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
        QApplication::sendEvent(&bar, &e);
    };
    const QPixmap& picture = incdec_cursor().pixmap();
    ASSERT_FALSE(picture.isNull());
    for (TransportBar::Field f : {TransportBar::F_BAR, TransportBar::F_BEAT, TransportBar::F_TICK,
                                  TransportBar::F_NUMERATOR, TransportBar::F_DENOMINATOR, TransportBar::F_TEMPO}) {
        move_to(bar.button_rect(TB_PLAY).center());
        EXPECT_EQ(bar.cursor().shape(), Qt::ArrowCursor) << f;
        move_to(bar.field_rect(f).center());
        EXPECT_EQ(bar.cursor().shape(), Qt::BitmapCursor) << f;
        EXPECT_EQ(bar.cursor().pixmap().cacheKey(), picture.cacheKey()) << f;
    }
    // Between the bar and beat fields (over the colon) and on the SMPTE time.
    move_to(QPoint(bar.field_rect(TransportBar::F_BAR).right() + 4, 10));
    EXPECT_EQ(bar.cursor().shape(), Qt::ArrowCursor);
    move_to(bar.field_rect(TransportBar::F_TEMPO).center());
    move_to(bar.smpte_rect().center());
    EXPECT_EQ(bar.cursor().shape(), Qt::ArrowCursor);
    save(bar, "transport_cursor_picture");
    QPixmap cursor_picture = picture;
    if (const char* d = std::getenv("QUAVERO_SCREENSHOTS"))
        cursor_picture.save(QString::fromUtf8(d) + "/incdec_cursor.png");
}

// The meter in force at the song position changes, also a later entry of
// the map; the song is modified and the views hear of a meter change.
TEST_F(TransportBarTest, MeterClicksChangeTheEntryInForceAtThePosition) {
    TransportBar bar(2, 8, line_height());
    bar.resize(640, 34);
    ASSERT_EQ(meter_map_add(3, 3, 4), 1); // bars 1-2 in 4/4, then 3/4
    const std::uint32_t bar3 = bar_start(3);
    ASSERT_EQ(bar3, 2u * 1920u);
    auto record_at = [](std::uint32_t t, std::uint8_t type) -> int {
        for (int i = 0; i < cond_count; ++i)
            if (cond_table()[i].time == t && cond_table()[i].type == type) return cond_table()[i].value;
        return -1;
    };
    std::vector<ChangeKind> heard;
    SongChangeSubscription sub([&](const SongChange& c) { heard.push_back(c.kind); });

    // Bar 5: after the later entry.
    set_song_pos(bar_start(5) + 480);
    song_modified = 0;
    bar.click_field(TransportBar::F_NUMERATOR, true);
    EXPECT_EQ(meter_map[1].bar, 3);
    EXPECT_EQ(meter_map[1].beats, 4);
    EXPECT_EQ(meter_map[0].beats, 4);
    EXPECT_EQ(song_header.meter_beats, 4);
    EXPECT_EQ(record_at(bar3, COND_METER), 4);
    EXPECT_EQ(bar.meter_shown(), "4");
    EXPECT_EQ(song_modified, 1);
    EXPECT_NE(std::find(heard.begin(), heard.end(), ChangeKind::Meter), heard.end());
    bar.click_field(TransportBar::F_DENOMINATOR, false); // 4/4 -> 4/2
    EXPECT_EQ(meter_map[1].value, 2);
    EXPECT_EQ(record_at(bar3, COND_BEAT), 960);
    EXPECT_EQ(bar.meter_value_shown(), "2");
    EXPECT_EQ(meter_map[0].value, 4);

    // Bar 2: the first meter, with the header and the driver; the later
    // entry's records follow its bar.
    set_song_pos(bar_start(2));
    bar.click_field(TransportBar::F_NUMERATOR, false); // 4/4 -> 3/4
    EXPECT_EQ(meter_map[0].beats, 3);
    EXPECT_EQ(song_header.meter_beats, 3);
    EXPECT_EQ(drv_get(DP_BEATS), 3);
    EXPECT_EQ(record_at(0, COND_METER), 3);
    EXPECT_EQ(meter_map[1].beats, 4);
    EXPECT_EQ(record_at(bar_start(3), COND_METER), 4);
    EXPECT_EQ(record_at(bar3, COND_METER), -1); // bar 3 now starts earlier
    EXPECT_EQ(bar.meter_shown(), "3");

    // A beat value that is no power of two steps to the next one.
    meter_map[1].value = 3;
    set_song_pos(bar_start(3));
    bar.click_field(TransportBar::F_DENOMINATOR, true);
    EXPECT_EQ(meter_map[1].value, 4);
    meter_map[1].value = 3;
    bar.click_field(TransportBar::F_DENOMINATOR, false);
    EXPECT_EQ(meter_map[1].value, 2);

    // Not while running.
    drv_set(DP_RUNNING, 1);
    bar.click_field(TransportBar::F_NUMERATOR, true);
    EXPECT_EQ(meter_map[1].beats, 4);
    drv_set(DP_RUNNING, 0);
}

TEST_F(TransportBarTest, TempoClicksSetTheTempoMapWithoutModifying) {
    TransportBar bar(5, 10, line_height());
    set_tempo(120);
    cond_set_initial_tempo(120);
    song_modified = 0;
    bar.click_field(TransportBar::F_TEMPO, true);
    EXPECT_EQ(song_header.tempo, 121);
    EXPECT_EQ(cond_first_tempo(), 121);
    EXPECT_EQ(tempo_at(0), 121);
    EXPECT_EQ(song_modified, 0);
}

// While playing, only the fields whose text changed are painted: the SMPTE
// time at most once a frame, the position once a beat; a new colour or the
// end of a lead-in count repaints the counters at once.
TEST_F(TransportBarTest, WhilePlayingOnlyChangedFieldsArePainted) {
    TransportBar bar(2, 8, line_height());
    bar.resize(640, 34);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    bar.redraw_transport();
    QApplication::processEvents();
    PaintLog log(&bar);
    drv_set(DP_RUNNING, 1);
    const QRect counters = bar.smpte_rect().united(bar.counter_rect());
    int counter_paints = 0;
    for (std::uint32_t t = 10; t <= 4 * 480; t += 10) {
        set_song_pos(t);
        bar.redraw_counter();
        QApplication::processEvents();
        bool counter_painted = false;
        for (const QRect& r : log.rects) {
            EXPECT_TRUE(counters.contains(r)) << t;
            counter_painted |= r.intersects(bar.counter_rect());
        }
        counter_paints += counter_painted;
        log.rects.clear();
    }
    EXPECT_EQ(counter_paints, 4); // once per beat

    // Recording begins at this position: both counters turn red at once.
    const int counter = bar.counter_repaints, smpte = bar.smpte_repaints;
    recording = true;
    bar.redraw_counter();
    EXPECT_EQ(bar.counter_repaints, counter + 1);
    EXPECT_EQ(bar.smpte_repaints, smpte + 1);
    EXPECT_EQ(bar.counter_colour_shown(), QColor(255, 0, 0));
    bar.redraw_counter();
    EXPECT_EQ(bar.counter_repaints, counter + 1);

    // A lead-in count, then the position again at the same beat.
    bar.redraw_lead_in(2);
    EXPECT_TRUE(bar.lead_in_shown());
    bar.redraw_lead_in(2); // the same beat again: nothing drawn
    EXPECT_EQ(bar.counter_repaints, counter + 2);
    bar.redraw_counter();
    EXPECT_FALSE(bar.lead_in_shown());
    EXPECT_EQ(bar.counter_repaints, counter + 3);
    // The next playback's lead-in shows its beat 2 although it was the last
    // number shown before.
    bar.redraw_lead_in(2);
    EXPECT_TRUE(bar.lead_in_shown());
    EXPECT_EQ(bar.counter_repaints, counter + 4);
    bar.redraw_counter();
    drv_set(DP_POSITION, 0);
}

} // namespace quavero::test
