#pragma once
// The music font: Bravura (SMuFL) from the data directory's fonts/, placed
// by its metadata's boxes and anchors; else Noto Music, placed by measured
// bounds. Maps the score's glyph codes to the font's glyphs and draws what a
// font lacks (the staff lines always; with Noto Music also down-stem flags,
// time digits and the dot). Needs a QGuiApplication.
#include <QFont>
#include <QPointF>
#include <QString>
#include <map>
#include <string>

#include "notation/display_list.h"
#include "notation/music_metrics.h"

class QPainter;

namespace quavero {

class MusicFont {
public:
    enum class Kind { None, Bravura, NotoMusic };

    // Bravura from `fonts_dir` (bravura.otf and metadata.json), else the
    // system's Noto Music; Kind::None when neither loads.
    static MusicFont load(const std::string& fonts_dir, bool allow_fallback = true);
    // Noto Music alone (for tests of the fallback).
    static MusicFont load_fallback();

    Kind kind() const { return kind_; }
    explicit operator bool() const { return kind_ != Kind::None; }
    // The code's glyph is in the font (or drawn for it).
    bool resolves(int code) const;
    // Cell height h (36 normal, 48 large) and glyph width w (25, 32).
    MusicMetrics metrics(int h, int w) const;

    // A glyph whose cell (h high) has its top-left at (x, y).
    void draw_glyph(QPainter& p, int code, int x, int y, int h) const;
    // Time-signature digits from the cell top-left (x, y).
    void draw_digits(QPainter& p, const std::string& digits, int x, int y, int h) const;

private:
    QFont font_for(int h) const;
    double advance(int code) const; // staff spaces
    Kind kind_ = Kind::None;
    QString family_;
    std::map<int, double> advances_;       // Bravura: from the metadata
    std::map<int, QPointF> flag_anchors_;  // Bravura: stem anchors of the flags (staff spaces, y up)
};

// Runs a display list on a painter: glyphs through the music font, lines,
// arcs, texts, colours. `h` is the cell height the list was made with.
void paint_display_list(QPainter& p, const DisplayList& list, const MusicFont& font, int h);

} // namespace quavero
