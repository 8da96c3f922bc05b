/*
 * Builds notation symbols, keeps them in the columns of a staff and turns them into drawing
 * commands and JSON fields. Positions derive from the cell height h: h / 6 is one staff space, h /
 * 12 half a space. Symbols inside a staff use a local y in which the staff begins at h, and
 * Staff::draw adds the offset to the document. Notes, key signatures and staves keep a pointer to
 * their MusicMetrics, which must outlive them.
 */
#include "notation/score_objects.h"

#include <algorithm>
#include <cmath>

#include "store/reports.h"

namespace quavero {

// Multiplies before dividing and rounds down: at r = 480 an eighth is 240 and a dotted one 360,
// while at r = 24 a sixty-fourth is 1, with or without its dot. A value outside 0..6 gives 0.
std::uint32_t value_ticks(NoteValue v, bool dotted, std::uint32_t r) {
    static const std::uint32_t per_quarter_num[] = {1, 1, 1, 1, 1, 2, 4};
    static const std::uint32_t per_quarter_den[] = {16, 8, 4, 2, 1, 1, 1};
    if (v < 0 || v > 6) return 0;
    const std::uint32_t t = r * per_quarter_num[v] / per_quarter_den[v];
    return dotted ? t + t / 2 : t;
}

// Turns advances in staff spaces into pixel widths, plus 2. At h = 48 a space is 8, so 1.2 gives
// 9.6, rounded to 10, and a width of 12. adv must follow the order of music_glyph_codes.
MusicMetrics metrics_from_advances(int h, int w, const double (&adv)[sizeof music_glyph_codes / sizeof(int)]) {
    MusicMetrics m;
    m.h = h;
    m.w = w;
    const double space = h / 6;
    for (std::size_t i = 0; i < sizeof music_glyph_codes / sizeof(int); ++i)
        m.widths[static_cast<unsigned>(music_glyph_codes[i])] = static_cast<int>(std::lround(adv[i] * space)) + 2;
    return m;
}

std::string concat(std::initializer_list<std::string_view> parts) {
    std::string o;
    for (std::string_view p : parts) o.append(p);
    return o;
}

void JsonFields::add(const char* name, long long v) {
    out += ", \"";
    out += name;
    out += "\": ";
    out += std::to_string(v);
}

void JsonFields::add(const char* name, const std::string& s) {
    out += ", \"";
    out += name;
    out += "\": \"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        // Control characters are dropped. Without the cast, bytes from 0x80 up would be negative
        // where char is signed and be dropped too.
        if (static_cast<unsigned char>(c) < 0x20) continue;
        out += c;
    }
    out += '"';
}

void JsonFields::raw(const char* name, const std::string& json) {
    out += ", \"";
    out += name;
    out += "\": ";
    out += json;
}

void ScoreObject::fields(JsonFields& f) const {
    f.add("x", x);
    f.add("y", y);
}

// The class test is needed because the base isEqual answers true. Two rests are thus equal
// whatever their values, while a beam equals nothing, itself included.
bool objects_equal(const ScoreObject& a, const ScoreObject& b) {
    return a.classId() == b.classId() && a.isEqual(b);
}

// ---- Note

static int head_glyph(NoteValue v) { return v == NV_HALF ? G_HALF_HEAD : v == NV_WHOLE ? G_WHOLE_HEAD : G_FILLED_HEAD; }

Note::Note(const MusicMetrics& m, int x_, int y_, int ox, int oy, std::uint32_t index, const Event& e, NoteValue v,
           bool dot, int key_)
    : ScoreObject(x_, y_), metrics(&m), value(v), dotted(dot ? 1 : 0), cellHeight(m.h),
      headWidth(m.width(G_REFERENCE_HEAD)), wholeHeadWidth(m.width(G_WHOLE_HEAD)), dotWidth(m.width(G_DOT)),
      eventIndex(index), event(e), key(key_) {
    const int h = cellHeight;
    // Counts half spaces downwards from the middle of the staff. At h = 48, y = 48 gives 72 / 4 -
    // 18 = 0 and y = 72 gives 6, the first ledger line below.
    step = (y + h / 2) / (h / 12) - 18;
    right = x + m.width(head_glyph(value));
    bottom = 3 * h;
    // In document coordinates, hence ox and oy: one staff space high around the head's centre and
    // as wide as a whole head, whatever the value.
    hitRect = {x + ox, y + h / 2 - h / 12 + oy, x + ox + wholeHeadWidth, y + h / 2 + h / 12 + oy};
}

bool Note::isEqual(const ScoreObject& o) const {
    return o.classId() == ID_NOTE && static_cast<const Note&>(o).event.data1 == event.data1;
}

bool Note::isLessThan(const ScoreObject& o) const {
    return o.classId() == ID_NOTE && event.data1 < static_cast<const Note&>(o).event.data1;
}

void Note::draw(DisplayList& out) const {
    const int h = cellHeight;
    if (selected) out.color(0xFF0000);
    out.glyph(head_glyph(value), x, y);
    if (accidental >= 0) {
        // The natural, sharp and flat codes must be consecutive, in the order of accidental's 0,
        // 1, 2.
        const int code = G_NATURAL + accidental;
        const int gw = metrics->width(code);
        // The sign of a shifted head goes clear of the column the head left: with headWidth 12 the
        // shift was 9 and the sign ends at x - 15, 6 pixels before the old x.
        out.glyph(code, shiftedRight ? x - gw - headWidth - 3 : x - gw, y);
    }
    // A y that is a multiple of the staff space puts the head on a line, so the dot moves up half
    // a space to stay visible.
    if (dotted) out.glyph(G_DOT, right, y % (h / 6) == 0 ? y - h / 12 : y);
    // Ledger lines run from the head back towards the staff. An odd step puts the head in a space,
    // so the first line is half a space nearer the staff: step 7 at h = 48 has its centre at 100
    // and one line at 96.
    if (step > 5) {
        int ly = y + h / 2 - (step % 2 ? h / 12 : 0);
        for (int s = step; s > 5; s -= 2, ly -= h / 6) out.line(x - 2, ly, right, ly);
    } else if (step < -5) {
        int ly = y + h / 2 + (step % 2 ? h / 12 : 0);
        for (int s = step; s < -5; s += 2, ly += h / 6) out.line(x - 2, ly, right, ly);
    }
    if (selected) out.color(0x000000);
}

Rect Note::bounds() const {
    const int h = cellHeight;
    int left = x - 2;
    if (accidental >= 0)
        left = std::min(left, (shiftedRight ? x - headWidth - 3 : x) - metrics->width(G_NATURAL + accidental));
    return {left, std::min(0, y), right + dotWidth, std::max(3 * h, y + h)};
}

void Note::fields(JsonFields& f) const {
    ScoreObject::fields(f);
    f.add("value", value);
    f.add("dotted", dotted);
    f.add("stemDown", stemDown);
    f.add("step", step);
    f.add("key", event.data1);
    f.add("channel", (event.status & 0x0F) + 1);
    f.add("time", event.time);
    f.add("event", eventIndex);
    f.add("shiftedRight", shiftedRight);
    f.add("shiftedLeft", shiftedLeft);
    f.add("selected", selected);
    f.raw("hitRect", concat({"[", std::to_string(hitRect.left), ", ", std::to_string(hitRect.top), ", ",
                             std::to_string(hitRect.right), ", ", std::to_string(hitRect.bottom), "]"}));
    static const char* const names[] = {"natural", "sharp", "flat"};
    f.add("accidental", accidental < 0 ? std::string("none") : std::string(names[accidental]));
}

// The hit area moves with the head so that clicks still find it, and right moves because the dot
// and ledger lines use it.
void Note::shiftRight() {
    const int d = headWidth - 3;
    x += d;
    right += d;
    hitRect.left += d;
    hitRect.right += d;
    shiftedRight = 1;
}

void Note::shiftLeft() {
    const int d = headWidth - 3;
    x -= d;
    right -= d;
    hitRect.left -= d;
    hitRect.right -= d;
    shiftedLeft = 1;
    shiftedRight = 0;
}

// ---- Rest

int rest_glyph(NoteValue v) {
    static const int glyphs[] = {G_REST_64, G_REST_32, G_REST_16, G_REST_8, G_REST_QUARTER, G_REST_HALF, G_REST_WHOLE};
    return v >= 0 && v <= 6 ? glyphs[v] : 0;
}

Rest::Rest(const MusicMetrics& m, int x_, int y_, NoteValue v) : ScoreObject(x_, y_), value(v), h(m.h) {
    width = m.width(rest_glyph(v));
    right = x + width;
    bottom = y + h;
}

void Rest::draw(DisplayList& out) const {
    if (value < 0 || value > 6) report_position("rest", 71);
    out.glyph(rest_glyph(value), x, y);
}

void Rest::fields(JsonFields& f) const {
    ScoreObject::fields(f);
    f.add("value", value);
}

// ---- Stem

Stem::Stem(const MusicMetrics& m, int x_, int top, int bottom_, NoteValue v, bool dot, bool dn)
    : ScoreObject(x_, top), dotted(dot ? 1 : 0), value(v), down(dn ? 1 : 0), h(m.h) {
    bottom = bottom_;
    right = x_;
}

bool Stem::isEqual(const ScoreObject& o) const {
    return o.classId() == ID_STEM && static_cast<const Stem&>(o).value == value;
}

bool Stem::isLessThan(const ScoreObject& o) const {
    return o.classId() == ID_STEM && value < static_cast<const Stem&>(o).value;
}

void Stem::draw(DisplayList& out) const {
    // Eighths and shorter carry a flag unless beamed. The flag codes of a direction run on from
    // the eighth, so value 0 adds 3. The glyph's cell is centred on the stem's free end.
    if (!beamed && value >= 0 && value <= 3) {
        const int code = (down ? G_FLAG_DOWN_8 : G_FLAG_UP_8) + (3 - value);
        out.glyph(code, x - h / 6, stemEnd() - h / 2);
    }
    out.line(x, y, x, bottom);
}

// Moves both ends by d, so the length is kept and flipping back with the same d restores the stem.
// Asking for the present direction does nothing.
void Stem::flip(bool toDown, int d) {
    if (static_cast<int>(toDown) == down) return;
    if (toDown) {
        y += d;
        bottom += d;
    } else {
        y -= d;
        bottom -= d;
    }
    down = toDown ? 1 : 0;
}

void Stem::fields(JsonFields& f) const {
    ScoreObject::fields(f);
    f.add("bottom", bottom);
    f.add("value", value);
    f.add("dotted", dotted);
    f.add("down", down);
    f.add("beamed", beamed);
    f.add("shifted", shifted);
}

// ---- Beam

Beam::Beam(const MusicMetrics& m, int x1, int y_, int x2, NoteValue leftV, NoteValue rightV, bool dn)
    : ScoreObject(x1, y_), rightValue(rightV), leftValue(leftV), down(dn ? 1 : 0),
      stub(m.width(G_REFERENCE_HEAD) - 2) {
    right = x2;
    bottom = y_;
}

// The longer value sets the beams that span both stems, the shorter one the stubs. Two sixteenths
// (2, 2) get one full line beyond the first; an eighth and a sixteenth (3, 2) get a stub at the
// right instead, if stubRight is set.
void Beam::draw(DisplayList& out) const {
    const int k = std::min(leftValue, rightValue), m = std::max(leftValue, rightValue);
    const int toward = down ? -1 : 1; // towards the note heads
    out.line(x, y, right, y, 3);
    for (int i = 1; i <= 3; ++i)
        if (m <= 3 - i) out.line(x, y + toward * 5 * i, right, y + toward * 5 * i, 3);
    if (leftValue == rightValue) return;
    int from = 0, to = 0;
    if (leftValue < rightValue && stubLeft) {
        from = x;
        to = x + stub;
    } else if (rightValue < leftValue && stubRight) {
        from = right - stub;
        to = right;
    } else {
        return;
    }
    for (int i = 1; i <= 3; ++i)
        if (k <= 3 - i) out.line(from, y + toward * 5 * i, to, y + toward * 5 * i, 3);
}

// The third extra beam lies 15 pixels from y and is 3 thick, so 17 on both sides covers either
// stem direction.
Rect Beam::bounds() const { return {x, y - 17, right + 1, y + 17}; }

void Beam::fields(JsonFields& f) const {
    ScoreObject::fields(f);
    f.add("right", right);
    f.add("leftValue", leftValue);
    f.add("rightValue", rightValue);
    f.add("down", down);
    f.add("stubLeft", stubLeft);
    f.add("stubRight", stubRight);
}

// ---- Tie

Tie::Tie(int x1, int y_, int x2, int h, bool stemDown) : ScoreObject(x1, y_ - h / 6), cellHeight(h) {
    bottom = y + h / 3;
    right = x2;
    upward = stemDown ? 1 : 0;
}

void Tie::draw(DisplayList& out) const {
    const int h = cellHeight;
    const int s = upward ? -1 : 1;
    const int top = y + s * (h / 12), bot = bottom + s * (h / 12);
    out.arc(x, top, right, bot, upward);
    out.arc(x, top + 1, right, bot - 1, upward);
}

Rect Tie::bounds() const {
    const int s = upward ? -1 : 1;
    return {x, y + s * (cellHeight / 12) + s, right + 1, bottom + s * (cellHeight / 12) + 1};
}

void Tie::fields(JsonFields& f) const {
    ScoreObject::fields(f);
    f.add("right", right);
    f.add("bottom", bottom);
    f.add("upward", upward);
}

// ---- BarLine

void BarLine::draw(DisplayList& out) const {
    out.line(x, y, x, bottom);
    if (number != 0) out.text(TEXT_PLAIN, x, bottom + 1, std::to_string(number));
}

Rect BarLine::bounds() const {
    return {x, y, x + 1 + (number ? 8 * static_cast<int>(std::to_string(number).size()) : 0),
            bottom + 1 + (number ? 16 : 0)};
}

void BarLine::fields(JsonFields& f) const {
    ScoreObject::fields(f);
    f.add("bottom", bottom);
    f.add("number", number);
}

// ---- KeySig

KeySig::KeySig(const MusicMetrics& m, int x_, int y_, int key_, int clefOffset_)
    : ScoreObject(x_, y_), metrics(&m), key(key_ >= 0 && key_ < KEY_COUNT ? key_ : 0), clefOffset(clefOffset_) {}

bool KeySig::isEqual(const ScoreObject& o) const {
    return o.classId() == ID_KEYSIG && static_cast<const KeySig&>(o).key == key;
}

int KeySig::width() const { return signs() * metrics->width(key < 8 ? G_SHARP : G_FLAT) + 1; }

// Keys 1 to 7 are sharps and 8 upwards flats, so key 9 has two flats. The tables give the heights
// in the order a signature adds its signs; they hold seven entries, which signs() must not exceed.
void KeySig::draw(DisplayList& out) const {
    const int code = key < 8 ? G_SHARP : G_FLAT;
    const int cw = metrics->width(code), g = metrics->h;
    const int sharps[7] = {0, g / 4, -g / 12, g / 6, (5 * g) / 12, g / 12, g / 3};
    const int flats[7] = {g / 3, g / 12, (5 * g) / 12, g / 6, g / 2, g / 4, (7 * g) / 12};
    const int yb = y - clefOffset;
    for (int i = 0; i < signs(); ++i) out.glyph(code, x + i * cw, yb + (key < 8 ? sharps[i] : flats[i]));
}

Rect KeySig::bounds() const { return {x, y - clefOffset, x + width(), y - clefOffset + metrics->h + metrics->h}; }

void KeySig::fields(JsonFields& f) const {
    ScoreObject::fields(f);
    f.add("key", key);
}

// ---- TimeSig

bool TimeSig::isEqual(const ScoreObject& o) const {
    if (o.classId() != ID_TIMESIG) return false;
    const auto& t = static_cast<const TimeSig&>(o);
    return t.numerator == numerator && t.denominator == denominator;
}

void TimeSig::draw(DisplayList& out) const {
    out.text(TEXT_TIME_DIGITS, x, y, std::to_string(numerator));
    out.text(TEXT_TIME_DIGITS, x, denominatorY, std::to_string(denominator));
}

Rect TimeSig::bounds() const { return {x, y, x + 2 * (h / 3) + 2, denominatorY + h / 3}; }

void TimeSig::fields(JsonFields& f) const {
    ScoreObject::fields(f);
    f.add("denominatorY", denominatorY);
    f.add("numerator", numerator);
    f.add("denominator", denominator);
}

// ---- Staff

Staff::Staff(const MusicMetrics& m, int x_, int y_, int height, int key, int num, int den, int clefOffset, bool bass)
    : ScoreObject(x_, y_), metrics(&m), glyphWidth(m.w), cellHeight(m.h), columns(MAX_COLUMNS),
      isBass(bass ? 1 : 0) {
    const int h = m.h, w = m.w;
    bottom = y + height;
    // The pitch of the middle line: D3 (50) in bass, B4 (71) in treble.
    middleKey = bass ? 50 : 71;
    yOffset = bass ? -h : 0;
    columnUnit = m.width(G_WHOLE_HEAD);
    // Placed left to right, each start depending on the width before it. With x = 10, w = 32 and
    // no signs, the key signature starts at 42, the time signature at 43 and the first column at
    // 75.
    keySig = std::make_unique<KeySig>(m, x + w, h, key, clefOffset);
    timeSig = std::make_unique<TimeSig>(m, x + w + keySig->width(), h + h / 6, h + h / 2, num, den);
    firstColumnX = timeSig->x + w;
    right = layoutRight = firstColumnX + 8 * columnUnit;
    if (bass)
        clef = std::make_unique<fClef>(m, x, h);
    else
        clef = std::make_unique<gClef>(m, x, h);
}

// The key signature is raised by h / 3 here and by h / 6 on the bass staff, which thus shows the
// same signs two half spaces lower.
gStaff::gStaff(const MusicMetrics& m, int x_, int y_, int key, int num, int den)
    : Staff(m, x_, y_, m.h, key, num, den, m.h / 3, false) {}

fStaff::fStaff(const MusicMetrics& m, int x_, int y_, int key, int num, int den)
    : Staff(m, x_, y_, m.h, key, num, den, m.h / 6, true) {}

// A key out of range becomes 0. The time signature and first column keep their places until
// setMeter derives them from the new width, so set the key before the meter.
void Staff::setKey(int key) { keySig->key = key >= 0 && key < KEY_COUNT ? key : 0; }

void Staff::setMeter(int num, int den) {
    timeSig->numerator = num;
    timeSig->denominator = den;
    timeSig->x = x + glyphWidth + keySig->width();
    firstColumnX = timeSig->x + glyphWidth;
}

// Empties all columns, not just those in use, and frees their objects, so pointers from noteAt end
// here. The clef and signatures stay.
void Staff::clear() {
    for (auto& c : columns) c.clear();
    others.clear();
}

// column must lie in 0..MAX_COLUMNS - 1. A note of pitch 64 goes before 67, equals go behind those
// present, and classes without an order are appended.
void Staff::insert(int column, std::unique_ptr<ScoreObject> o) {
    auto& list = columns[static_cast<unsigned>(column)];
    const int id = o->classId();
    auto at = std::find_if(list.begin(), list.end(),
                           [&](const std::unique_ptr<ScoreObject>& p) { return p->classId() == id && o->isLessThan(*p); });
    list.insert(at, std::move(o));
}

const Note* Staff::noteAt(int docX, int docY) const {
    for (int c = 0; c < columnCount; ++c)
        for (const auto& o : columns[static_cast<unsigned>(c)])
            if (o->classId() == ID_NOTE && static_cast<const Note&>(*o).hitRect.contains(docX, docY))
                return static_cast<const Note*>(o.get());
    return nullptr;
}

// Matches by content, not by index, so several heads holding a copy of the same event are all
// marked. Earlier selections stay.
bool Staff::selectEvent(const Event& e) {
    bool any = false;
    for (int c = 0; c < columnCount; ++c)
        for (auto& o : columns[static_cast<unsigned>(c)]) {
            if (o->classId() != ID_NOTE) continue;
            auto& n = static_cast<Note&>(*o);
            if (n.event.time == e.time && n.event.status == e.status && n.event.data1 == e.data1 &&
                n.event.data2 == e.data2) {
                n.selected = 1;
                any = true;
            }
        }
    return any;
}

void Staff::unselectAll() {
    for (int c = 0; c < columnCount; ++c)
        for (auto& o : columns[static_cast<unsigned>(c)])
            if (o->classId() == ID_NOTE) static_cast<Note&>(*o).selected = 0;
}

void Staff::draw(DisplayList& out) const {
    if (!valid) return;
    const int h = cellHeight;
    out.staff(x, y, right, h);
    const int saved = out.oy;
    // With y = 200 and h = 48 the shift is 152, so local 48 lands on 200. The staff lines use the
    // staff's own y and are drawn before the shift; the old offset is restored afterwards.
    out.oy += y - h;
    timeSig->draw(out);
    clef->draw(out);
    keySig->draw(out);
    forEachObject([&](const ScoreObject& o) { o.draw(out); });
    out.oy = saved;
}

void gStaff::draw(DisplayList& out) const { Staff::draw(out); }
void fStaff::draw(DisplayList& out) const { Staff::draw(out); }

void Staff::fields(JsonFields& f) const {
    ScoreObject::fields(f);
    f.add("right", right);
    f.add("bottom", bottom);
    f.add("startTime", startTime);
    f.add("columnTicks", columnTicks);
    f.add("columnCount", columnCount);
    f.add("firstColumnX", firstColumnX);
    f.add("columnUnit", columnUnit);
    f.add("middleKey", middleKey);
    f.add("yOffset", yOffset);
    f.add("key", keySig->key);
    f.add("numerator", timeSig->numerator);
    f.add("denominator", timeSig->denominator);
}

} // namespace quavero
