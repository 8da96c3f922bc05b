/*
 * Builds the pages of a track and writes them as JSON. The page loop in layout_pages calls
 * layoutStaves, sets the right bar lines, stores the layout and starts the next page one tick
 * after its displayEnd. It ends at the page limit, a stopped layout, the requested tick or the
 * last event.
 */
#include "notation/score_pages.h"

#include <algorithm>

namespace quavero {

void move_right_bar_lines(ScoreLayout& layout) {
    for (auto& s : layout.systems)
        if (s.laidOut) s.rightBar->x = s.rightBar->right = s.treble->layoutRight;
}

Pages layout_pages(const Event* events, std::uint32_t count, const PageRequest& request, int key,
                   const MusicMetrics& large) {
    Pages out;
    LayoutState state = request.state;
    state.staffCount = PAGE_STAFF_COUNT;
    // Leaves the last entry out of the search for further events; a count of 0 gives an empty
    // range.
    const Event* end = events + (count ? count - 1 : 0);
    for (int page = 0; page < std::max(1, request.maxPages); ++page) {
        ScoreLayout layout = layoutStaves(events, count, state, key, PAGE_WIDTH, PAGE_CAPTION, large);
        move_right_bar_lines(layout);
        const std::uint32_t shownEnd = layout.displayEnd;
        const bool stopped = layout.status != LayoutStatus::Ok;
        out.pages.push_back(std::move(layout));
        if (stopped) {
            out.tooManyColumns = true;
            break;
        }
        // An end at the top of the range would make next wrap to 0, and an end before the start
        // would never advance.
        if (shownEnd == 0xFFFFFFFFu || shownEnd < state.displayStart) break;
        const std::uint32_t next = shownEnd + 1;
        if (request.toTrackEnd) {
            // The binary search needs events sorted by time.
            const Event* e = std::partition_point(events, end, [&](const Event& x) { return x.time < next; });
            if (e >= end) break;
        } else if (request.throughTick <= shownEnd) {
            break;
        }
        state.displayStart = next;
    }
    return out;
}

namespace {
std::string json_text(const std::string& s) {
    std::string o = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            o += '\\';
            o += static_cast<char>(c);
        } else if (c < 0x20) {
            continue;
        } else if (c < 0x80) {
            o += static_cast<char>(c);
        } else { // track names are Latin-1 bytes
            // Two UTF-8 bytes per character: 0xE9 becomes 0xC3 0xA9.
            o += static_cast<char>(0xC0 | (c >> 6));
            o += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return o + '"';
}
} // namespace

std::string pages_json(const Pages& pages, int track, const std::string& name, const std::string& instrument) {
    std::string o = concat({"{\"track\": ", std::to_string(track), ", \"name\": ", json_text(name),
                            ", \"instrument\": ", json_text(instrument), ", \"pages\": ["});
    for (std::size_t i = 0; i < pages.pages.size(); ++i) {
        if (i) o += ",\n";
        o += layout_json(pages.pages[i]);
    }
    return o + "]}\n";
}

} // namespace quavero
