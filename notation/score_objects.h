#pragma once
// The notation objects one layout makes from a track's notes: notes, rests,
// stems, beams, ties, bar lines, clefs, key and time signatures, and the
// staves that own them. Plain in-memory objects, rebuilt on every layout and
// never stored; a note keeps its note-on's index and a copy, never a pointer.
#include <cstdint>
#include <memory>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "notation/display_list.h"
#include "notation/key_signature.h"
#include "notation/music_metrics.h"
#include "store/event.h"

namespace quavero {

enum ClassId : int {
    ID_SCORE_OBJECT = 256, ID_NOTE = 257, ID_REST = 258, ID_STAFF = 259, ID_GSTAFF = 260, ID_FSTAFF = 261,
    ID_FCLEF = 263, ID_GCLEF = 264, ID_TIMESIG = 265, ID_KEYSIG = 266, ID_BARLINE = 267, ID_TIE = 268,
    ID_STEM = 269, ID_BEAM = 270,
};

// A note value 0 (sixty-fourth) .. 6 (whole).
using NoteValue = int;
constexpr NoteValue NV_64TH = 0, NV_32ND = 1, NV_16TH = 2, NV_EIGHTH = 3, NV_QUARTER = 4, NV_HALF = 5, NV_WHOLE = 6;
// Ticks of a value (with its dot) at `resolution` ticks per quarter.
std::uint32_t value_ticks(NoteValue v, bool dotted, std::uint32_t resolution);

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const Rect&) const = default;
};

// The pieces one after another (appending keeps GCC's -O3 string checks quiet).
std::string concat(std::initializer_list<std::string_view> parts);

// A JSON object being written: the fields of one score object.
struct JsonFields {
    std::string out;
    void add(const char* name, long long v);
    void add(const char* name, const std::string& s);
    void raw(const char* name, const std::string& json);
};

class ScoreObject {
public:
    ScoreObject(int x_, int y_) : x(x_), y(y_) {}
    virtual ~ScoreObject() = default;
    virtual int classId() const { return ID_SCORE_OBJECT; }
    virtual const char* className() const { return "ScoreObject"; }
    virtual bool isEqual(const ScoreObject&) const { return true; }
    virtual bool isLessThan(const ScoreObject&) const { return false; }
    virtual void draw(DisplayList& out) const = 0;
    virtual Rect bounds() const { return {x, y, right, bottom}; }
    // The object's fields for the score JSON (after "class").
    virtual void fields(JsonFields& f) const;

    int x, y;
    int right = 0, bottom = 0;
};

// Two objects are equal when their classes are and isEqual holds.
bool objects_equal(const ScoreObject& a, const ScoreObject& b);

class Note : public ScoreObject {
public:
    // A note of the given value at (x, y) in staff coordinates; (ox, oy) the
    // staff's origin in the document, for hitRect.
    Note(const MusicMetrics& m, int x, int y, int ox, int oy, std::uint32_t eventIndex, const Event& e, NoteValue v,
         bool dotted, int key);
    int classId() const override { return ID_NOTE; }
    const char* className() const override { return "Note"; }
    bool isEqual(const ScoreObject& o) const override;
    bool isLessThan(const ScoreObject& o) const override;
    void draw(DisplayList& out) const override;
    Rect bounds() const override;
    void fields(JsonFields& f) const override;
    void shiftRight();
    void shiftLeft();

    const MusicMetrics* metrics;
    NoteValue value;
    int stemDown = 0;
    int dotted;
    int step;
    int cellHeight, headWidth, wholeHeadWidth, dotWidth;
    int shiftedRight = 0, shiftedLeft = 0;
    Rect hitRect;
    int selected = 0;
    std::uint32_t eventIndex; // of the note-on in the track
    Event event;              // a copy of it
    int key;                  // key signature index, for the accidental
    int accidental = -1;      // the sign shown: -1 none, 0 natural, 1 sharp, 2 flat
};

class Rest : public ScoreObject {
public:
    Rest(const MusicMetrics& m, int x, int y, NoteValue v);
    int classId() const override { return ID_REST; }
    const char* className() const override { return "Rest"; }
    void draw(DisplayList& out) const override;
    void fields(JsonFields& f) const override;
    NoteValue value;
    int width;
    int h;
};
// The rest glyph of a value, 0 (drawn as character 0) when outside 0..6.
int rest_glyph(NoteValue v);

class Stem : public ScoreObject {
public:
    Stem(const MusicMetrics& m, int x, int top, int bottom_, NoteValue v, bool dotted, bool down);
    int classId() const override { return ID_STEM; }
    const char* className() const override { return "Stem"; }
    bool isEqual(const ScoreObject& o) const override;
    bool isLessThan(const ScoreObject& o) const override;
    void draw(DisplayList& out) const override;
    Rect bounds() const override { return {x - 12, y, x + 12, bottom}; }
    void fields(JsonFields& f) const override;
    int stemEnd() const { return down ? bottom : y; }
    void setStemEnd(int v) { (down ? bottom : y) = v; }
    void flip(bool toDown, int d);
    int beamed = 0;
    int dotted;
    NoteValue value;
    int down;
    int shifted = 0;
    int h;
};

class Beam : public ScoreObject {
public:
    Beam(const MusicMetrics& m, int x1, int y_, int x2, NoteValue leftV, NoteValue rightV, bool down_);
    int classId() const override { return ID_BEAM; }
    const char* className() const override { return "Beam"; }
    bool isEqual(const ScoreObject&) const override { return false; }
    bool isLessThan(const ScoreObject&) const override { return false; }
    void draw(DisplayList& out) const override;
    Rect bounds() const override;
    void fields(JsonFields& f) const override;
    NoteValue rightValue, leftValue;
    int down;
    int stubLeft = 0, stubRight = 1;
    int stub; // (width of glyph 36) - 2
};

class Tie : public ScoreObject {
public:
    Tie(int x1, int y_, int x2, int h, bool stemDown);
    int classId() const override { return ID_TIE; }
    const char* className() const override { return "Tie"; }
    void draw(DisplayList& out) const override;
    Rect bounds() const override;
    void fields(JsonFields& f) const override;
    int cellHeight;
    int upward; // the ending note's stemDown: the tie arches upwards
};

class BarLine : public ScoreObject {
public:
    BarLine(int x_, int y_, int length) : ScoreObject(x_, y_) { bottom = y_ + length; right = x_; }
    int classId() const override { return ID_BARLINE; }
    const char* className() const override { return "BarLine"; }
    void draw(DisplayList& out) const override;
    Rect bounds() const override;
    void fields(JsonFields& f) const override;
    int number = 0;
};

class gClef : public ScoreObject {
public:
    gClef(const MusicMetrics& m, int x_, int y_) : ScoreObject(x_, y_), h(m.h), w(m.w) {}
    int classId() const override { return ID_GCLEF; }
    const char* className() const override { return "gClef"; }
    void draw(DisplayList& out) const override { out.glyph(G_TREBLE_CLEF, x, y); }
    Rect bounds() const override { return {x, y - h / 2, x + w, y + h + h / 2}; }
    int h, w;
};

class fClef : public ScoreObject {
public:
    fClef(const MusicMetrics& m, int x_, int y_) : ScoreObject(x_, y_), h(m.h), w(m.w) {}
    int classId() const override { return ID_FCLEF; }
    const char* className() const override { return "fClef"; }
    void draw(DisplayList& out) const override { out.glyph(G_BASS_CLEF, x, y); }
    Rect bounds() const override { return {x, y, x + w, y + h}; }
    int h, w;
};

class KeySig : public ScoreObject {
public:
    KeySig(const MusicMetrics& m, int x_, int y_, int key_, int clefOffset_);
    int classId() const override { return ID_KEYSIG; }
    const char* className() const override { return "KeySig"; }
    bool isEqual(const ScoreObject& o) const override;
    void draw(DisplayList& out) const override;
    Rect bounds() const override;
    void fields(JsonFields& f) const override;
    int width() const;
    int signs() const { return key == 0 ? 0 : key < 8 ? key : key - 7; }
    const MusicMetrics* metrics;
    int key;
    int clefOffset;
};

class TimeSig : public ScoreObject {
public:
    TimeSig(const MusicMetrics& m, int x_, int y_, int denominatorY_, int num, int den)
        : ScoreObject(x_, y_), denominatorY(denominatorY_), numerator(num), denominator(den), h(m.h) {}
    int classId() const override { return ID_TIMESIG; }
    const char* className() const override { return "TimeSig"; }
    bool isEqual(const ScoreObject& o) const override;
    void draw(DisplayList& out) const override;
    Rect bounds() const override;
    void fields(JsonFields& f) const override;
    int denominatorY, numerator, denominator;
    int h;
};

using ObjectList = std::vector<std::unique_ptr<ScoreObject>>;

class Staff : public ScoreObject {
public:
    static constexpr int MAX_COLUMNS = 128;
    int classId() const override { return ID_STAFF; }
    const char* className() const override { return "Staff"; }
    void draw(DisplayList& out) const override;
    void fields(JsonFields& f) const override;

    void setKey(int key);
    void setMeter(int numerator, int denominator);
    void setColumnTicks(std::uint32_t t) { columnTicks = t; }
    void setStartTime(std::uint32_t t) { startTime = t; }
    void setLimitToResolution(int v) { limitToResolution = v; }
    // False (and nothing changed) for more than 128 columns: the caller shows message 88.
    bool setColumns(int n);
    void clear();
    // Inserts into a column list in its order (before the first object of
    // the same class it is less than).
    void insert(int column, std::unique_ptr<ScoreObject> o);
    const Note* noteAt(int docX, int docY) const;
    bool selectEvent(const Event& e);
    void unselectAll();
    // The staff's own objects, then every column's, then the others'.
    template <typename F> void forEachObject(F&& f) const {
        for (int c = 0; c < columnCount; ++c)
            for (const auto& o : columns[static_cast<unsigned>(c)]) f(*o);
        for (const auto& o : others) f(*o);
    }

    const MusicMetrics* metrics;
    int valid = 1;
    int middleKey;
    int limitToResolution = 1;
    std::unique_ptr<TimeSig> timeSig;
    std::unique_ptr<KeySig> keySig;
    std::unique_ptr<ScoreObject> clef;
    int glyphWidth, cellHeight;
    int firstColumnX;
    ObjectList others;
    std::vector<ObjectList> columns; // MAX_COLUMNS lists
    int columnCount = 0;
    std::uint32_t startTime = 0;
    std::uint32_t columnTicks = 0;
    int yOffset;
    int columnUnit;
    std::vector<std::uint8_t> beatGrid;
    int layoutRight = 0;
    Rect hitArea;
    int isBass;

protected:
    Staff(const MusicMetrics& m, int x_, int y_, int height, int key, int num, int den, int clefOffset, bool bass);
};

class gStaff : public Staff {
public:
    gStaff(const MusicMetrics& m, int x_, int y_, int key, int num, int den);
    int classId() const override { return ID_GSTAFF; }
    const char* className() const override { return "gStaff"; }
    void draw(DisplayList& out) const override;
};

class fStaff : public Staff {
public:
    fStaff(const MusicMetrics& m, int x_, int y_, int key, int num, int den);
    int classId() const override { return ID_FSTAFF; }
    const char* className() const override { return "fStaff"; }
    void draw(DisplayList& out) const override;
};

} // namespace quavero
