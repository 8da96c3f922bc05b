#pragma once
// A printed page of a track: the page image's layout drawn on a painter,
// with the texts of the first page. Shared by the command line's score and
// the staff window's Print.
#include <QString>
#include <string>

#include "notation/qt/music_font.h"
#include "notation/score_pages.h"

class QPainter;

namespace quavero {

struct PageTexts {
    std::string title, author, trackName, instrument; // empty: not shown
};

// One page in page-image coordinates (PAGE_WIDTH wide): white, the texts
// when `texts` is given (the first page), every staff and bar line.
void paint_page(QPainter& p, const ScoreLayout& page, const MusicFont& font, const PageTexts* texts);

// The first page at twice the size on white. False when it cannot be written.
bool write_score_png(const Pages& pages, const MusicFont& font, const PageTexts& texts, const QString& path);
// An A4 page each, vector, 10 mm margins. False when it cannot be written.
bool write_score_pdf(const Pages& pages, const MusicFont& font, const PageTexts& texts, const QString& path);

} // namespace quavero
