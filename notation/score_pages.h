#pragma once
// The pages of a printed track: five systems a page in the large music font,
// each page from the previous page's end. Shared by the command line's score
// and the staff window's Print.
#include <cstdint>
#include <string>
#include <vector>

#include "notation/staff_layout.h"

namespace quavero {

constexpr int PAGE_WIDTH = 854;
constexpr int PAGE_CAPTION = 24;
constexpr int PAGE_STAFF_COUNT = 10;
constexpr int MAX_PAGES = 999;
// The page image's height for a caption height.
constexpr int page_height(int caption) { return (4 * caption + 3264) / 3; }

struct PageRequest {
    LayoutState state;             // track, options; displayStart is the first page's
    std::uint32_t throughTick = 0; // the last page holds this tick
    bool toTrackEnd = true;        // else through throughTick
    int maxPages = MAX_PAGES;
};

struct Pages {
    std::vector<ScoreLayout> pages;
    bool tooManyColumns = false;   // a page stopped at message 88
};

// Lays out pages until the page holding `throughTick`, or (toTrackEnd) until
// no event of the track lies at or after the next page's start.
Pages layout_pages(const Event* events, std::uint32_t count, const PageRequest& request, int key,
                   const MusicMetrics& large);

// After a layout: each system's right bar line stands at its treble staff's right edge.
void move_right_bar_lines(ScoreLayout& layout);

// Every page's layout as one JSON document (docs/score-json.md).
std::string pages_json(const Pages& pages, int track, const std::string& name, const std::string& instrument);

} // namespace quavero
