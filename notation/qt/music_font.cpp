/*
 * Loads a music font and paints display lists with it. MusicFont::load prefers Bravura from the
 * given directory and may fall back to the installed Noto Music; either way it records glyph
 * advances in staff spaces, which metrics() turns into the widths the layout uses.
 * paint_display_list then runs the drawing operations in order and hands glyphs and time digits to
 * the font. Sizes derive from the cell height h, with a staff space of h / 6 in whole pixels. Qt's
 * font classes need a running QGuiApplication, so load only after it exists.
 */
#include "notation/qt/music_font.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <cmath>

namespace quavero {
namespace {

struct GlyphMap {
    int code;
    const char* smufl;      // SMuFL glyph name
    char32_t bravura;       // its code point
    char32_t noto;          // Noto Music's (0: drawn)
};

// The codes must cover music_glyph_codes, or metrics() gets an advance of 0 for the one left out.
// Up and down flags share their Noto code points, and draw_glyph mirrors the down ones; the dot
// has none and is drawn as an ellipse.
const GlyphMap glyph_map[] = {
    {27, "accidentalNatural", 0xE261, 0x266E}, {28, "accidentalSharp", 0xE262, 0x266F},
    {29, "accidentalFlat", 0xE260, 0x266D},    {30, "augmentationDot", 0xE1E7, 0},
    {32, "gClef", 0xE050, 0x1D11E},            {33, "fClef", 0xE062, 0x1D122},
    {34, "noteheadWhole", 0xE0A2, 0x1D15D},    {36, "noteheadBlack", 0xE0A4, 0x1D158},
    {37, "flag8thUp", 0xE240, 0x1D16E},        {38, "flag16thUp", 0xE242, 0x1D16F},
    {39, "flag32ndUp", 0xE244, 0x1D170},       {40, "flag64thUp", 0xE246, 0x1D171},
    {41, "noteheadBlack", 0xE0A4, 0x1D158},    {42, "noteheadHalf", 0xE0A3, 0x1D157},
    {44, "restWhole", 0xE4E3, 0x1D13B},        {45, "restHalf", 0xE4E4, 0x1D13C},
    {46, "restQuarter", 0xE4E5, 0x1D13D},      {47, "rest8th", 0xE4E6, 0x1D13E},
    {60, "flag8thDown", 0xE241, 0x1D16E},      {61, "flag16thDown", 0xE243, 0x1D16F},
    {62, "flag32ndDown", 0xE245, 0x1D170},     {63, "flag64thDown", 0xE247, 0x1D171},
    {64, "rest16th", 0xE4E7, 0x1D13F},         {65, "rest32nd", 0xE4E8, 0x1D140},
    {66, "rest64th", 0xE4E9, 0x1D141},
};

const GlyphMap* find_glyph(int code) {
    for (const auto& g : glyph_map)
        if (g.code == code) return &g;
    return nullptr;
}

QString text_of(char32_t cp) { return QString::fromUcs4(&cp, 1); }

bool is_flag(int code) { return (code >= 37 && code <= 40) || (code >= 60 && code <= 63); }
bool is_down_flag(int code) { return code >= 60 && code <= 63; }

} // namespace

// Bravura counts as loaded only when the font registers and its metadata yields advance widths.
// Any other outcome leads to the fallback or, when that is not allowed, to the object as
// constructed.
MusicFont MusicFont::load(const std::string& fonts_dir, bool allow_fallback) {
    MusicFont f;
    const QString dir = QString::fromStdString(fonts_dir);
    QFile meta(dir + "/metadata.json");
    const int id = QFile::exists(dir + "/bravura.otf") ? QFontDatabase::addApplicationFont(dir + "/bravura.otf") : -1;
    if (id >= 0 && meta.open(QIODevice::ReadOnly)) {
        const QJsonObject root = QJsonDocument::fromJson(meta.readAll()).object();
        const QJsonObject adv = root.value("glyphAdvanceWidths").toObject();
        const QJsonObject anchors = root.value("glyphsWithAnchors").toObject();
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty() && !adv.isEmpty()) {
            f.kind_ = Kind::Bravura;
            f.family_ = families.front();
            for (const auto& g : glyph_map) {
                // A name the metadata lacks gives 0 here, and a flag without an anchor gets (0, 0)
                // below; neither stops the load.
                f.advances_[g.code] = adv.value(g.smufl).toDouble();
                if (is_flag(g.code)) {
                    const QJsonArray a =
                        anchors.value(g.smufl).toObject().value(is_down_flag(g.code) ? "stemDownSW" : "stemUpNW").toArray();
                    f.flag_anchors_[g.code] = QPointF(a.at(0).toDouble(), a.at(1).toDouble());
                }
            }
            return f;
        }
    }
    if (!allow_fallback) return f;
    return load_fallback();
}

MusicFont MusicFont::load_fallback() {
    MusicFont f;
    // The system's font (Debian's fonts-noto-core), found through fontconfig.
    if (!QFontDatabase::families().contains("Noto Music")) return f;
    // The kind and family must be set before font_for is called, since it picks its sizing rule
    // and font from them.
    f.kind_ = Kind::NotoMusic;
    f.family_ = "Noto Music";
    // Advances measured in staff spaces at a size where a black head is one space high.
    const QFont font = f.font_for(60);
    const QFontMetricsF fm(font);
    // Matches the 60 passed to font_for: one staff space is then 10 pixels, so dividing by it
    // turns pixels into spaces.
    const double space = 60 / 6;
    for (const auto& g : glyph_map) {
        // The dot's 0.4 is the diameter draw_glyph gives its ellipse, twice 0.2 spaces; change
        // them together.
        double a = 0;
        if (g.noto)
            a = fm.horizontalAdvance(text_of(g.noto)) / space;
        else if (g.code == 30)
            a = 0.4;
        f.advances_[g.code] = a;
    }
    return f;
}

QFont MusicFont::font_for(int h) const {
    QFont font(family_);
    // Without this Qt would quietly take a missing glyph from another font, at proportions the
    // sizing below knows nothing of.
    font.setStyleStrategy(QFont::NoFontMerging);
    if (kind_ == Kind::Bravura) {
        // A height of 36 gives 24 pixels, and so does 40, because h / 6 drops the remainder. h
        // must be at least 6 for a usable size.
        font.setPixelSize(4 * (h / 6)); // an em is four staff spaces
    } else {
        // Scale Noto Music so that its black note head is one staff space high.
        QFont probe(family_);
        probe.setStyleStrategy(QFont::NoFontMerging);
        probe.setPixelSize(100);
        const QRectF r = QFontMetricsF(probe).tightBoundingRect(text_of(0x1D158));
        // If the head measures 40 pixels at the probe size of 100, a height of 36 wants 6, so the
        // scale is 0.15 and the font 15 pixels. The 0.3 stands in when the head has no measurable
        // height.
        const double scale = r.height() > 0 ? (h / 6.0) / r.height() : 0.3;
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(100 * scale))));
    }
    return font;
}

double MusicFont::advance(int code) const {
    auto it = advances_.find(code);
    return it == advances_.end() ? 0 : it->second;
}

bool MusicFont::resolves(int code) const {
    if (kind_ == Kind::None) return false;
    // The staff has no entry in glyph_map; paint_display_list draws it as lines.
    if (code == G_STAFF) return true;
    const GlyphMap* g = find_glyph(code);
    if (!g) return false;
    const char32_t cp = kind_ == Kind::Bravura ? g->bravura : g->noto;
    if (cp == 0) return true; // drawn
    // The size is arbitrary here, as a font's character coverage does not depend on it.
    const QRawFont raw = QRawFont::fromFont(font_for(48));
    return raw.supportsCharacter(cp);
}

MusicMetrics MusicFont::metrics(int h, int w) const {
    double adv[sizeof music_glyph_codes / sizeof(int)];
    // The array has to follow the order of music_glyph_codes, because metrics_from_advances
    // matches widths to codes by position.
    for (std::size_t i = 0; i < sizeof music_glyph_codes / sizeof(int); ++i) adv[i] = advance(music_glyph_codes[i]);
    return metrics_from_advances(h, w, adv);
}

void MusicFont::draw_glyph(QPainter& p, int code, int x, int y, int h) const {
    if (kind_ == Kind::None) return;
    // Integer division on purpose of alignment: font_for and the staff lines truncate the same
    // way, so glyphs and lines share one spacing.
    const double s = h / 6;
    const double mid = y + h / 2;
    const GlyphMap* g = find_glyph(code);
    if (!g) return;
    // The glyph's origin: heads, signs, dots and rests on the cell's middle
    // line; the whole rest a space higher; clefs on their lines; flags by
    // their stem anchor at (cell x + h/6, middle).
    QPointF origin(x + 1, mid);
    if (code == G_REST_WHOLE) origin.setY(mid - s);
    if (code == G_TREBLE_CLEF) origin.setY(mid + s);
    if (code == G_BASS_CLEF) origin.setY(mid - s);
    const bool flag = is_flag(code);
    const QPointF stem(x + h / 6, mid);
    p.save();
    // Taken while the pen still has its colour; the dot switches the pen off and is filled by this
    // brush alone.
    p.setBrush(p.pen().color());
    if (kind_ == Kind::Bravura) {
        if (flag) {
            const QPointF a = flag_anchors_.count(code) ? flag_anchors_.at(code) : QPointF();
            // Anchors are in staff spaces with y pointing up, the painter's y points down, hence
            // the opposite signs. With h at 36, an anchor one space right and half a space up puts
            // the origin 6 pixels left of the stem and 3 below it.
            origin = QPointF(stem.x() - a.x() * s, stem.y() + a.y() * s);
        }
        p.setFont(font_for(h));
        p.drawText(origin, text_of(g->bravura));
        p.restore();
        return;
    }
    // Noto Music: placed by measured bounds.
    if (code == G_DOT) {
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(x + 1 + s * 0.2, mid), s * 0.2, s * 0.2);
        p.restore();
        return;
    }
    const QFont font = font_for(h);
    p.setFont(font);
    const QString t = text_of(g->noto);
    // The bounds are relative to the baseline origin, so subtracting an edge from a target puts
    // the ink's edge exactly there.
    const QRectF b = QFontMetricsF(font).tightBoundingRect(t);
    QPointF at;
    if (flag) {
        // Flags stand on the stem's free end: the up flags hang down from it;
        // the down flags are the same shapes mirrored.
        const double left = stem.x() - b.left();
        if (!is_down_flag(code)) {
            at = QPointF(left, stem.y() - b.top());
        } else {
            // Translating and then flipping maps y to 2 * stem.y - y, which leaves the stem's end
            // in place: with it at 100, ink from 100 to 120 lands on 80 to 100.
            p.translate(0, 2 * stem.y());
            p.scale(1, -1);
            at = QPointF(left, stem.y() - b.top());
        }
    } else if (code == G_TREBLE_CLEF) {
        // The ink ends 3.2 spaces below the middle line, 1.2 below the bottom staff line.
        at = QPointF(x + 1 - b.left(), mid + 3.2 * s - b.bottom());
    } else if (code == G_BASS_CLEF) {
        at = QPointF(x + 1 - b.left(), mid - 2 * s - b.top());
    } else if (code == G_REST_WHOLE) {
        // The whole rest hangs from the line above the middle, while the half rest below stands on
        // the middle line.
        at = QPointF(x + 1 - b.left(), mid - s - b.top());
    } else if (code == G_REST_HALF) {
        at = QPointF(x + 1 - b.left(), mid - b.bottom());
    } else {
        at = QPointF(x + 1 - b.left(), mid - b.center().y());
    }
    p.drawText(at, t);
    p.restore();
}

void MusicFont::draw_digits(QPainter& p, const std::string& digits, int x, int y, int h) const {
    if (kind_ == Kind::None) return;
    const double s = h / 6;
    p.save();
    if (kind_ == Kind::Bravura) {
        QString t;
        for (char c : digits)
            if (c >= '0' && c <= '9') t += text_of(0xE080 + static_cast<char32_t>(c - '0'));
        p.setFont(font_for(h));
        p.drawText(QPointF(x + 1, y + h / 6), t);
    } else {
        QFont serif("DejaVu Serif");
        serif.setBold(true);
        serif.setPixelSize(static_cast<int>(std::lround(2.6 * s)));
        p.setFont(serif);
        const QString t = QString::fromStdString(digits);
        const QRectF b = QFontMetricsF(serif).tightBoundingRect(t);
        // Centres the ink on y + h / 6, whatever the serif font's own baseline.
        p.drawText(QPointF(x + 1 - b.left(), y + h / 6 - b.center().y()), t);
    }
    p.restore();
}

// Operations run in list order, and a colour holds until the next Color operation, starting from
// black. h should be the height the list was laid out for, since glyphs, digits and plain text
// take their size from it.
void paint_display_list(QPainter& p, const DisplayList& list, const MusicFont& font, int h) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    QColor colour(Qt::black);
    QFont text("DejaVu Sans");
    text.setPixelSize(std::max(8, h / 4));
    for (const DrawOp& op : list.ops) {
        switch (op.kind) {
        case DrawKind::Color:
            colour = QColor((op.code >> 16) & 0xFF, (op.code >> 8) & 0xFF, op.code & 0xFF);
            break;
        case DrawKind::Staff: {
            p.setPen(QPen(colour, std::max(1.0, h / 36.0)));
            const int cell = op.code;
            for (int i = -2; i <= 2; ++i) {
                // A cell of 36 at y 0 gives lines at 6, 12, 18, 24 and 30. The cell height comes
                // from the operation, not from h.
                const double ly = op.y + cell / 2 + i * (cell / 6);
                p.drawLine(QPointF(op.x, ly), QPointF(op.x2, ly));
            }
            break;
        }
        case DrawKind::Line: {
            QPen pen(colour, op.code);
            // Wider lines end exactly at their coordinates; a one-pixel line is extended by half
            // its width at both ends.
            pen.setCapStyle(op.code > 1 ? Qt::FlatCap : Qt::SquareCap);
            p.setPen(pen);
            p.drawLine(QPointF(op.x, op.y), QPointF(op.x2, op.y2));
            break;
        }
        case DrawKind::Arc: {
            p.setPen(QPen(colour, 1));
            p.setBrush(Qt::NoBrush);
            const QRectF r(op.x, op.y, op.x2 - op.x, op.y2 - op.y);
            // Qt counts angles in sixteenths of a degree, counter-clockwise from three o'clock, so
            // a start of 0 sweeps the upper half and 180 * 16 the lower.
            p.drawArc(r, op.code == 0 ? 0 : 180 * 16, 180 * 16);
            break;
        }
        case DrawKind::Text:
            p.setPen(colour);
            if (op.code == TEXT_TIME_DIGITS) {
                font.draw_digits(p, op.text, op.x, op.y, h);
            } else {
                p.setFont(text);
                // drawText wants the baseline but op.y is the top of the text, so the ascent is
                // added.
                p.drawText(QPointF(op.x, op.y + QFontMetricsF(text).ascent()), QString::fromStdString(op.text));
            }
            break;
        case DrawKind::Glyph:
            p.setPen(colour);
            font.draw_glyph(p, op.code, op.x, op.y, h);
            break;
        }
    }
    p.restore();
}

} // namespace quavero
