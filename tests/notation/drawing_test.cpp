// The music font and the page drawing, offscreen; the pages of a few real
// songs written to build/screenshots/notation/ to look at.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <random>

#include "conductor/conductor.h"
#include "notation/qt/music_font.h"
#include "notation/qt/score_page.h"
#include "notation/score_pages.h"
#include "platform/paths.h"
#include "store/timebase.h"
#include "tests/notation/notation_fixture.h"
#include "tests/support/song_fixture.h"

namespace quavero::test {
namespace {

// With false as the second argument, load can return a font that tests false, as
// NoFontDrawsNothing shows. Callers check for that and skip when Bravura is not there.
MusicFont bravura() { return MusicFont::load(data_dir() + "/fonts", false); }

TEST(MusicFontTest, EveryCodeResolvesInBothFonts) {
    const MusicFont noto = MusicFont::load_fallback();
    // The fallback font is checked before the possible skip, so its half of the test also runs
    // where Bravura is absent.
    ASSERT_EQ(noto.kind(), MusicFont::Kind::NotoMusic);
    for (int code : music_glyph_codes) EXPECT_TRUE(noto.resolves(code)) << "Noto Music " << code;
    const MusicFont b = bravura();
    if (!b) GTEST_SKIP() << "Bravura not fetched";
    for (int code : music_glyph_codes) EXPECT_TRUE(b.resolves(code)) << "Bravura " << code;
    EXPECT_TRUE(b.resolves(G_STAFF));
}

TEST(MusicFontTest, MetadataGivesTheTestsMetrics) {
    const MusicFont b = bravura();
    if (!b) GTEST_SKIP() << "Bravura not fetched";
    // Ties the metrics used by the layout tests to the real font. If this fails, the widths those
    // tests compute no longer match what Bravura gives at this size.
    EXPECT_EQ(b.metrics(36, 25), normal_metrics());
    EXPECT_EQ(b.metrics(48, 32), large_metrics());
    const MusicMetrics noto = MusicFont::load_fallback().metrics(48, 32);
    EXPECT_GT(noto.width(G_WHOLE_HEAD), noto.width(G_DOT));
}

TEST(MusicFontTest, NoFontDrawsNothing) {
    const MusicFont none = MusicFont::load("/nonexistent", false);
    EXPECT_FALSE(none);
    QImage img(40, 40, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    none.draw_glyph(p, G_FILLED_HEAD, 5, 0, 36);
    // The painter has to finish with the image before its pixels are read.
    p.end();
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(img.pixel(x, y), qRgb(255, 255, 255));
}

// Pure red has a qGray of 87 and so counts as dark too. A check that must tell a red head from a
// black one needs reddish.
bool dark(const QImage& img, int x, int y) { return qGray(img.pixel(x, y)) < 100; }
bool reddish(const QImage& img, int x, int y) {
    const QRgb c = img.pixel(x, y);
    return qRed(c) > 180 && qGreen(c) < 90 && qBlue(c) < 90;
}

class Page : public SongTest {};

TEST_F(Page, DarkAndRedWhereTheLayoutSays) {
    const MusicFont font = MusicFont::load(data_dir() + "/fonts");
    ASSERT_TRUE(font);
    const MusicMetrics m = font.metrics(48, 32);
    Track t;
    t.note(0, 480, 72).note(480, 480, 76);
    const std::vector<Event> ev = t.array();
    PageRequest r;
    r.state.resolutionOption = 480;
    Pages pages = layout_pages(ev.data(), static_cast<std::uint32_t>(ev.size()), r, 0, m);
    ASSERT_EQ(pages.pages.size(), 1u);
    // The reference is not const because selectEvent below changes the staff. The selection has to
    // be made before paint_page runs, since the colour of the head depends on it.
    ScoreLayout& page = pages.pages[0];
    Staff& st = *page.systems[0].treble;
    ASSERT_TRUE(st.selectEvent(ev[0]));
    QImage img(PAGE_WIDTH, page_height(PAGE_CAPTION), QImage::Format_RGB32);
    {
        QPainter p(&img);
        paint_page(p, page, font, nullptr);
    }
    int redHeads = 0, darkHeads = 0;
    st.forEachObject([&](const ScoreObject& o) {
        // The class id must be checked before the cast to Note, as the staff also holds stems,
        // rests and other objects.
        if (o.classId() != ID_NOTE) return;
        const auto& n = static_cast<const Note&>(o);
        const int cx = n.hitRect.left + n.headWidth / 2, cy = (n.hitRect.top + n.hitRect.bottom) / 2;
        // Each head is tested only for the colour its own flag calls for. The two counts of 1
        // below thus check that one note is selected, that one is not, and that both are painted
        // to match.
        if (n.selected) redHeads += reddish(img, cx, cy);
        else darkHeads += dark(img, cx, cy);
    });
    EXPECT_EQ(redHeads, 1);
    EXPECT_EQ(darkHeads, 1);
    // A staff line is dark across the staff; the space between systems is white.
    const int line = st.y + st.cellHeight / 2;
    EXPECT_TRUE(dark(img, st.right - 10, line));
    EXPECT_EQ(img.pixel(400, page.captionHeight + 4 * m.h - 4), qRgb(255, 255, 255));
}

// ---- real songs, to look at

struct Song {
    // Serves as the track name on the page and as the file name of the picture. Two songs of the
    // same name would share one file, which is why RealSongs renames a song before drawing it
    // again.
    const char* name;
    int beats, value;
    Track track;
    LayoutState state;
};

std::string shots_dir() {
    const std::string dir = std::string(QUAVERO_BINARY_DIR) + "/screenshots/notation";
    QDir().mkpath(QString::fromStdString(dir));
    return dir;
}

void write_song(const Song& s, bool fallback = false) {
    // The meter map is shared state outside the song, so it has to be set before layout_pages
    // divides the ticks into bars.
    meter_map_init(static_cast<std::uint16_t>(s.beats), static_cast<std::uint16_t>(s.value));
    const MusicFont font = fallback ? MusicFont::load_fallback() : MusicFont::load(data_dir() + "/fonts");
    // A failed ASSERT leaves only this function; RealSongs then goes on with its next song.
    ASSERT_TRUE(font);
    const MusicMetrics m = font.metrics(48, 32);
    const std::vector<Event> ev = s.track.array();
    PageRequest r;
    r.state = s.state;
    const Pages pages = layout_pages(ev.data(), static_cast<std::uint32_t>(ev.size()), r, 0, m);
    PageTexts texts;
    texts.trackName = s.name;
    const std::string path = shots_dir() + "/" + s.name + ".png";
    ASSERT_TRUE(write_score_png(pages, font, texts, QString::fromStdString(path)));
    // The picture is read back from disk, so the check covers the written file as well as the
    // drawing.
    QImage img(QString::fromStdString(path));
    ASSERT_FALSE(img.isNull());
    int darkPixels = 0;
    // Looks at every third pixel in both directions, about one in nine, so 1000 dark samples stand
    // for roughly 9000 dark pixels.
    for (int y = 0; y < img.height(); y += 3)
        for (int x = 0; x < img.width(); x += 3) darkPixels += dark(img, x, y);
    EXPECT_GT(darkPixels, 1000) << path;
}

TEST_F(Page, RealSongs) {
    const std::uint32_t q = 480;
    {
        Song waltz{"waltz", 3, 4, {}, {}};
        // Melody: dotted half, then quarters; bass: root on 1, chords on 2 and 3.
        const int mel[] = {76, 79, 77, 76, 74, 72, 74, 76, 79, 84, 83, 81};
        for (int b = 0; b < 12; ++b) {
            const std::uint32_t t0 = static_cast<std::uint32_t>(b) * 3 * q;
            // A bar is 3 * 480 = 1440 ticks. Every fourth bar holds one note of 1420 ticks, 20
            // short of the bar. The others have a half and a quarter: bar 0 plays 76 for 960
            // ticks, then 79 - 2 = 77.
            if (b % 4 == 3)
                waltz.track.note(t0, 3 * q - 20, mel[b]);
            else
                waltz.track.note(t0, 2 * q, mel[b]).note(t0 + 2 * q, q, mel[(b + 1) % 12] - 2);
            // Root 48 carries 64 and 67, root 43 carries 59 and 62. Key 60 is the lowest on the
            // treble staff in the layout tests, so the chords over 43 are split between the
            // staves.
            const int root = b % 2 ? 43 : 48;
            waltz.track.note(t0, q, root);
            for (int beat = 1; beat < 3; ++beat)
                for (int k : {root + 16, root + 19}) waltz.track.note(t0 + static_cast<std::uint32_t>(beat) * q, q, k);
        }
        waltz.state.resolutionOption = 480;
        write_song(waltz);
    }
    {
        Song jig{"jig-6-8", 6, 8, {}, {}};
        const int tune[] = {74, 71, 71, 74, 71, 71, 74, 76, 78, 79, 78, 76, 74, 71, 69, 71, 74, 76};
        for (int i = 0; i < 48; ++i) {
            // Six eighths fill a bar, so the 18 keys last three bars and the 48 notes make eight.
            const int key = tune[i % 18];
            jig.track.note(static_cast<std::uint32_t>(i) * 240, i % 6 == 5 ? 200 : 230, key);
            // A bass note of 700 ticks falls on each half of the bar, 720 ticks apart: 43 on the
            // first eighth and 50 on the fourth.
            if (i % 3 == 0) jig.track.note(static_cast<std::uint32_t>(i) * 240, 700, i % 6 ? 50 : 43);
        }
        jig.state.beamOption = 1;
        write_song(jig);
    }
    {
        Song piano{"piano-held-bass", 4, 4, {}, {}};
        for (int bar = 0; bar < 8; ++bar) {
            const std::uint32_t t0 = static_cast<std::uint32_t>(bar) * 4 * q;
            // In even bars the bass lasts two bars, so it still sounds when the next bar adds its
            // own: 36 runs from tick 0 to 3840 while 38 enters at 1920.
            piano.track.note(t0, bar % 2 ? 4 * q : 8 * q, 36 + (bar % 4) * 2);          // held bass
            for (int e = 0; e < 8; ++e)
                piano.track.note(t0 + static_cast<std::uint32_t>(e) * 240, 240, 72 + (e * 3) % 9); // eighths
            piano.track.note(t0, 2 * q, 64).note(t0, 2 * q, 67);                           // a held chord
        }
        piano.state.beamOption = 1;
        write_song(piano);
        piano.name = "piano-held-bass-noto-music";
        write_song(piano, true);
    }
    {
        Song take{"unquantised-take", 4, 4, {}, {}};
        std::mt19937 rng(7);
        for (int i = 0; i < 48; ++i) {
            const int jitter = static_cast<int>(rng() % 41) - 20;
            // A first note with negative jitter would start before tick 0 and wrap to a huge
            // unsigned value, so the start is held at 0.
            const auto t0 = static_cast<std::uint32_t>(std::max(0, i * 240 + jitter));
            take.track.note(t0, 150 + rng() % 200, 60 + static_cast<int>(rng() % 17));
        }
        take.track.on(48 * 240, 79); // a hanging note
        // Automatic resolution: the first note's distance from tick 0 sets
        // sixty-fourth columns, one bar a system.
        write_song(take);
        take.name = "unquantised-take-16th";
        // The same take again in columns of 120 ticks. The limit option keeps notes from being
        // written shorter than a column.
        take.state.resolutionOption = 120;
        take.state.limitOption = 1;
        take.state.beamOption = 1;
        write_song(take);
    }
}

} // namespace
} // namespace quavero::test
