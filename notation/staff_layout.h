#pragma once
// The staff layout of one track: which note columns a system has, how many
// bars go into it, and which notes, rests, stems, beams, ties and bar lines
// stand for the track's notes. A pure function of the events (read only),
// the layout options, the key and the font metrics: it never writes the song.
#include <cstdint>
#include <memory>
#include <vector>

#include "notation/score_objects.h"
#include "store/event.h"

namespace quavero {

// The layout options of a staff window (a printed page uses a copy).
struct LayoutState {
    int track = 0;
    int staffCount = 8;              // 2, 4, 6, 8 on screen, 10 printing
    std::uint32_t displayStart = 0;  // first tick of a bar
    std::uint32_t systemBar0 = 1;    // its bar number
    int resolutionOption = 0;        // RESOLUTION: 0 automatic, else ticks per column
    int displayChannel = 0;          // DISP_CHANNEL: 0 all, else 1..16
    int beamOption = 0;              // BEAM
    int limitOption = 0;             // LIMITRES
};

// Options as read from a file or typed: a resolution other than 0, r, r/2,
// r/4, r/8, r/16 means automatic; a staff count other than 2, 4, 6, 8 (10
// when printing) means 8; a channel outside 0..16 means 0.
LayoutState sanitize_layout_state(LayoutState s, bool printing = false);
// A key index outside 0..14 means 0.
int sanitize_key(int key);

// The note value and dot flag of a duration. A duration of NO_NOTE_OFF (no
// note-off) is a dotted whole, so such a note is tied pieces to the end.
struct ValueDot {
    NoteValue value;
    bool dotted;
    bool operator==(const ValueDot&) const = default;
};
ValueDot noteValueFor(std::uint32_t d, std::uint32_t resolution = 480);

enum class LayoutStatus { Ok, TooManyColumns };

struct System {
    std::uint32_t start = 0;
    std::uint32_t bar = 1;           // systemBar
    int numerator = 4, denominator = 4;
    bool laidOut = false;            // false after a layout that stopped early
    std::unique_ptr<gStaff> treble;
    std::unique_ptr<fStaff> bass;
    std::unique_ptr<BarLine> leftBar, rightBar;
};

struct ScoreLayout {
    std::vector<System> systems;
    std::uint32_t displayStart = 0, displayEnd = 0;
    std::uint32_t columnTicks = 0;   // T
    LayoutStatus status = LayoutStatus::Ok;
    int key = 0;
    int width = 0, captionHeight = 0;
    const MusicMetrics* metrics = nullptr;
};

// One note a system shows: a note-on of the track, the tick its piece starts
// from and its duration; `startedBefore` when it comes in from the left edge.
struct Placement {
    std::uint32_t index;
    std::uint32_t duration;
    bool startedBefore;
};

// Which notes each system shows, system by system in order: the note-ons of
// its window [lo, hi) in track order (lo and hi are the system's start and
// end less half a column, so a note that rounds onto the next system's first
// column is that system's), then the notes carried in from before lo by the
// note-offs of the window, then the notes sounding through the whole window.
class NoteSource {
public:
    virtual ~NoteSource() = default;
    virtual void system(std::uint32_t start, std::uint32_t lo, std::uint32_t hi, std::vector<Placement>& out) = 0;
};
// The near-linear source over a sorted track array (DATA_END last).
std::unique_ptr<NoteSource> make_note_source(const Event* events, std::uint32_t count, int displayChannel);

// buildStaves and the whole layout: staves of `state.staffCount` / 2 systems
// below a caption `captionHeight` high, for a drawing area `width` wide.
// The meter of each system comes from the store's meter map. `source` is for
// tests (null: the near-linear one).
ScoreLayout layoutStaves(const Event* events, std::uint32_t count, const LayoutState& state, int key, int width,
                         int captionHeight, const MusicMetrics& metrics, NoteSource* source = nullptr);

// displayStart = the first tick of the bar holding `position`; its bar.
void anchorDisplay(LayoutState& state, std::uint32_t position);

// Every object's draw, in document coordinates: each system's staves and
// its left and right bar lines.
DisplayList draw_layout(const ScoreLayout& layout);

// The score JSON of a layout (docs/score-json.md), one object per page.
std::string layout_json(const ScoreLayout& layout);

} // namespace quavero
