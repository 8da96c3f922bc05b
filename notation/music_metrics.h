#pragma once
// The music font's two governing metrics and its glyph widths, as the layout
// and the score objects need them. Plain data: the Qt font layer fills it
// from the font, tests give it directly.
#include <array>

namespace quavero {

// Glyph codes of the music font.
enum Glyph : int {
    G_NATURAL = 27, G_SHARP = 28, G_FLAT = 29, G_DOT = 30, G_STAFF = 31,
    G_TREBLE_CLEF = 32, G_BASS_CLEF = 33, G_WHOLE_HEAD = 34, G_REFERENCE_HEAD = 36,
    G_FLAG_UP_8 = 37, G_FLAG_UP_16 = 38, G_FLAG_UP_32 = 39, G_FLAG_UP_64 = 40,
    G_FILLED_HEAD = 41, G_HALF_HEAD = 42,
    G_REST_WHOLE = 44, G_REST_HALF = 45, G_REST_QUARTER = 46, G_REST_8 = 47,
    G_FLAG_DOWN_8 = 60, G_FLAG_DOWN_16 = 61, G_FLAG_DOWN_32 = 62, G_FLAG_DOWN_64 = 63,
    G_REST_16 = 64, G_REST_32 = 65, G_REST_64 = 66,
};

// Every code the objects draw (glyph 31 and the time digits apart).
constexpr int music_glyph_codes[] = {27, 28, 29, 30, 32, 33, 34, 36, 37, 38, 39, 40, 41, 42,
                                     44, 45, 46, 47, 60, 61, 62, 63, 64, 65, 66};

struct MusicMetrics {
    int h = 36;                      // cell height: a staff space is h/6
    int w = 25;                      // widest glyph: clef width and gap after the time signature
    std::array<int, 128> widths{};   // width of each glyph code in pixels
    int width(int code) const { return code >= 0 && code < 128 ? widths[static_cast<unsigned>(code)] : 0; }
    bool operator==(const MusicMetrics&) const = default;
};

// Metrics from advance widths in staff spaces (h/6), one per code of
// music_glyph_codes (in that order): rounded, plus a 2-pixel side bearing.
MusicMetrics metrics_from_advances(int h, int w, const double (&advances)[sizeof music_glyph_codes / sizeof(int)]);

} // namespace quavero
