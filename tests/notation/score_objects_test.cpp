// What the score objects draw and how they order themselves.
#include <gtest/gtest.h>

#include "notation/score_objects.h"
#include "tests/notation/notation_fixture.h"
#include "tests/support/song_fixture.h"

namespace quavero::test {
namespace {

const MusicMetrics m = normal_metrics();

// Steps grow downwards from the middle line, one per h / 12, and y is the glyph's top, half of h
// above the note's position. With an h of 36, step 0 gives 18 * 3 - 18 = 36.
Note note_at_step(int step, int key, NoteValue v = NV_QUARTER, bool dotted = false, int keysig = 0) {
    const int h = m.h;
    const int y = (step + 18) * (h / 12) - h / 2;
    return Note(m, 100, y, 0, 0, 0, make_event(0x90, 0, static_cast<std::uint8_t>(key), 100), v, dotted, keysig);
}

// Turns each drawn line's y back into a step, in drawing order, by reversing the sum in
// note_at_step without its glyph offset.
std::vector<int> ledger_steps(const Note& n) {
    DisplayList dl;
    n.draw(dl);
    std::vector<int> steps;
    for (const auto& op : dl.ops)
        if (op.kind == DrawKind::Line) steps.push_back(op.y / (m.h / 12) - 18);
    return steps;
}

// Ledger lines lie on even steps beyond the staff's outer lines at -4 and 4. Step -10 needs three,
// step -7 sits above the one at -6, and step 5 hangs under the staff without any.
TEST(ScoreObjects, LedgerLines) {
    EXPECT_EQ(ledger_steps(note_at_step(-10, 88)), (std::vector<int>{-10, -8, -6}));
    EXPECT_EQ(ledger_steps(note_at_step(-7, 84)), (std::vector<int>{-6}));
    EXPECT_EQ(ledger_steps(note_at_step(5, 59)), (std::vector<int>{}));
    EXPECT_EQ(ledger_steps(note_at_step(7, 57)), (std::vector<int>{6}));
}

TEST(ScoreObjects, DotOnALineGoesIntoTheSpaceAbove) {
    for (int step : {0, -1}) {
        const Note n = note_at_step(step, 71, NV_QUARTER, true);
        DisplayList dl;
        n.draw(dl);
        ASSERT_EQ(dl.ops.size(), 2u);
        EXPECT_EQ(dl.ops[1].code, G_DOT);
        EXPECT_EQ(dl.ops[1].x, n.right);
        // Even steps are lines, so the dot moves up one step of h / 12; odd steps are spaces and
        // keep the head's y.
        EXPECT_EQ(dl.ops[1].y, step == 0 ? n.y - m.h / 12 : n.y) << step;
    }
}

TEST(ScoreObjects, ShiftedHeadsAccidentalStaysLeftOfTheChord) {
    Note n = note_at_step(3, 66);
    n.accidental = 1;
    n.shiftRight();
    DisplayList dl;
    n.draw(dl);
    ASSERT_GE(dl.ops.size(), 2u);
    EXPECT_EQ(dl.ops[1].code, G_SHARP);
    // The shift adds headWidth - 3 to x and the sign takes headWidth + 3 off again, so it ends at
    // 94 less its own width whatever the head's width.
    EXPECT_EQ(dl.ops[1].x, n.x - m.width(G_SHARP) - n.headWidth - 3);
    EXPECT_EQ(n.x, 100 + n.headWidth - 3);
    // The bounds must reach out to the sign, which lies well left of the shifted head.
    EXPECT_LE(n.bounds().left, dl.ops[1].x);
}

TEST(ScoreObjects, IdentifiersOrderAndSelection) {
    const Note a = note_at_step(0, 71), b = note_at_step(0, 71), c = note_at_step(-1, 72);
    EXPECT_EQ(a.classId(), 257);
    EXPECT_STREQ(a.className(), "Note");
    EXPECT_TRUE(objects_equal(a, b));
    EXPECT_FALSE(a.isLessThan(b));
    EXPECT_TRUE(a.isLessThan(c));
    const Rest r(m, 0, 0, NV_HALF);
    EXPECT_FALSE(objects_equal(a, r));
    EXPECT_EQ(r.classId(), 258);
    const Beam b1(m, 0, 0, 10, 3, 3, false), b2(m, 0, 0, 10, 3, 3, false);
    // Beams do not compare equal even when built from the same values, unlike notes.
    EXPECT_FALSE(b1.isEqual(b2));
    gStaff g(m, 1, 36, 0, 4, 4);
    fStaff f(m, 1, 100, 0, 4, 4);
    EXPECT_EQ(g.classId(), 260);
    EXPECT_EQ(f.classId(), 261);
    EXPECT_EQ(g.middleKey, 71);
    EXPECT_EQ(f.yOffset, -36);
    EXPECT_EQ(g.firstColumnX, 1 + 25 + 1 + 25);
    // Equal keys keep their order; stems after notes of lower value order.
    g.columnTicks = 480;
    // No layout made this staff, so its column count is set by hand before anything is inserted
    // into column 0.
    g.columnCount = 1;
    auto first = std::make_unique<Note>(note_at_step(0, 71));
    // The staff takes ownership, but the Note itself stays where it is when the column shifts its
    // pointers, so this one remains valid while g lives.
    const Note* firstPtr = first.get();
    g.insert(0, std::move(first));
    g.insert(0, std::make_unique<Note>(note_at_step(0, 71)));
    g.insert(0, std::make_unique<Note>(note_at_step(2, 67)));
    ASSERT_EQ(g.columns[0].size(), 3u);
    // Key 67 was inserted last but sorts before 71, which moves the first note from index 0 to 1;
    // the second 71 stays behind it.
    EXPECT_EQ(g.columns[0][1].get(), firstPtr);
    EXPECT_TRUE(g.selectEvent(firstPtr->event));
    DisplayList dl;
    g.draw(dl);
    bool red = false;
    for (const auto& op : dl.ops) red = red || (op.kind == DrawKind::Color && op.code == 0xFF0000);
    EXPECT_TRUE(red);
    g.unselectAll();
    EXPECT_EQ(firstPtr->selected, 0);
    // A note's hit rectangle is found in document coordinates.
    EXPECT_EQ(g.noteAt(firstPtr->hitRect.left + 1, firstPtr->hitRect.top + 1)->event.data1, 71);
}

TEST(ScoreObjects, KeySignaturePlacesItsSigns) {
    // Key index 2 draws two sharps; flats start after index 7, so index 10 draws three.
    const KeySig sharps(m, 26, 36, 2, 12);
    DisplayList dl;
    sharps.draw(dl);
    ASSERT_EQ(dl.ops.size(), 2u);
    EXPECT_EQ(dl.ops[0].y, 36 - 12);
    // The second sharp lies 36 / 4 = 9 pixels below the first, which is three steps of 3 pixels.
    EXPECT_EQ(dl.ops[1].y, 36 - 12 + 36 / 4);
    EXPECT_EQ(dl.ops[1].x, 26 + m.width(G_SHARP));
    EXPECT_EQ(sharps.width(), 2 * m.width(G_SHARP) + 1);
    const KeySig flats(m, 26, 36, 10, 12);
    DisplayList fl;
    flats.draw(fl);
    ASSERT_EQ(fl.ops.size(), 3u);
    EXPECT_EQ(fl.ops[2].code, G_FLAT);
    // The third flat lies (5 * 36) / 12 = 15 pixels, or five steps, below the base line of 24.
    EXPECT_EQ(fl.ops[2].y, 36 - 12 + (5 * 36) / 12);
}

class RestCheck : public SongTest {};

// A value outside the rests' range must end in a message and not in a crash. The message goes to
// the fixture's sink, and the drawing still holds an operation, with code 0.
TEST_F(RestCheck, RestOfABadValueIsReported) {
    const Rest r(m, 0, 0, 9);
    DisplayList dl;
    r.draw(dl);
    ASSERT_EQ(sink.shown.size(), 1u);
    EXPECT_NE(sink.shown[0].text.find("rest"), std::string::npos);
    EXPECT_NE(sink.shown[0].text.find("71"), std::string::npos);
    EXPECT_EQ(dl.ops[0].code, 0);
}

} // namespace
} // namespace quavero::test
