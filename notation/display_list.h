#pragma once
// What the score objects draw, in document coordinates: glyphs of the music
// font by code, lines, half-ellipse arcs, texts and colour changes. Tests read
// it; the Qt painter runs it.
#include <string>
#include <vector>

namespace quavero {

enum class DrawKind { Glyph, Staff, Line, Arc, Text, Color };
// Text fonts: the music font's time-signature digits, or the plain text font.
enum TextFont { TEXT_TIME_DIGITS = 0, TEXT_PLAIN = 1 };

struct DrawOp {
    DrawKind kind;
    int code = 0;  // Glyph: glyph code; Line: pen width; Arc: 0 upper half, 1 lower half;
                   // Text: TextFont; Color: 0xRRGGBB; Staff: cell height h
    int x = 0, y = 0, x2 = 0, y2 = 0; // Glyph/Text: cell top-left; Line: ends; Arc: rectangle;
                                      // Staff: five lines from x to x2 in the cell h high at y
    std::string text;
};

struct DisplayList {
    std::vector<DrawOp> ops;
    int ox = 0, oy = 0; // origin added to every coordinate

    void glyph(int code, int x, int y) { ops.push_back({DrawKind::Glyph, code, x + ox, y + oy, 0, 0, {}}); }
    void staff(int x, int y, int x2, int h) { ops.push_back({DrawKind::Staff, h, x + ox, y + oy, x2 + ox, 0, {}}); }
    void line(int x1, int y1, int x2, int y2, int pen = 1) {
        ops.push_back({DrawKind::Line, pen, x1 + ox, y1 + oy, x2 + ox, y2 + oy, {}});
    }
    void arc(int left, int top, int right, int bottom, bool upper) {
        ops.push_back({DrawKind::Arc, upper ? 0 : 1, left + ox, top + oy, right + ox, bottom + oy, {}});
    }
    void text(int font, int x, int y, std::string s) {
        ops.push_back({DrawKind::Text, font, x + ox, y + oy, 0, 0, std::move(s)});
    }
    void color(int rgb) { ops.push_back({DrawKind::Color, rgb, 0, 0, 0, 0, {}}); }
};

} // namespace quavero
