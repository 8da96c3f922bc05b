#pragma once
// The track sheet's model and the track commands, without windows: the cell
// texts, the cursor and selection rules of the mouse and keys, stepping a
// setting with + and -, and Copy, Merge, Separate Channels, Strip, Erase,
// Kill, Links and the key signature. Views call these and redraw.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quavero {

constexpr int SHEET_COLUMNS = 12; // Name .. Pan; the number and Events columns are not editable
enum SheetColumn {
    COL_NUMBER = -1, COL_NAME = 0, COL_INSTRUMENT, COL_SOLO, COL_STATUS, COL_MODE, COL_PORT, COL_CHAN,
    COL_PITCH, COL_BANK, COL_PATCH, COL_VOL, COL_PAN, COL_EVENTS
};

// What the commands ask of the windows above them; unset hooks do nothing.
struct TrackSheetHooks {
    std::function<void(int trk)> notify_follow; // views that follow the current track
    std::function<void()> redraw;               // the sheet's rows
};
extern TrackSheetHooks track_sheet_hooks;

// The current track for views and dialogs: current_track, or -1 when two or
// more tracks are selected.
int current_track_or_none();
// Only `trk` selected and current; the echo follows it.
void select_only_track(int trk);
// As at start-up and after a load: track 0 only, the first row and column.
void reset_track_sheet();
void clear_selection();
// Echo to the single current track (none with several selected); then the
// follow hook when Follow Track is on and there is a single current track.
void route_echo_current();

// The text of a cell as the sheet shows it.
std::string cell_text(int trk, int column);
// Names are bytes: shown as UTF-8 when they are, else as Latin-1.
std::string display_text(const char* bytes);

// Keypad + and -: steps the column's setting of every selected track; true
// when anything changed.
bool step_setting(int column, bool plus, bool ctrl);
// Enter on Solo, Status (one track) and Mode (one track): true when changed.
bool toggle_cell(int column);

// The cursor and selection rules of the sheet. Rows are visible row indices.
struct SheetCursor {
    int top_track = 0;
    int current_column = 0;
    int anchor_track = 0;
    int visible_rows = 0;
    int auto_scroll = 0; // 0 none, 1 up, 2 down
    bool dragging = false;

    void set_visible_rows(int rows);
    int max_top() const;
    int track_of_row(int row) const; // clamped to 0..63
    bool visible(int trk) const;
    // A left click on a track row (row may be past the last track: nothing).
    void click(int row, int column, bool shift, bool ctrl);
    // Moving with the button down; row < 0 above, >= visible_rows below.
    void drag(int row, bool ctrl);
    // One step of the auto-scroll timer; false when there was nothing to do.
    bool auto_scroll_tick();
    enum Key { Up, Down, PageUp, PageDown, Home, End, Left, Right };
    // True when the current track changed.
    bool key(Key k, bool shift, bool ctrl);
    void scroll_to(int top);
};
extern SheetCursor sheet;

// Track menu commands. Each answers whether it changed the song.
bool copy_track(int src, int dst);
bool merge_track(int src, int dst);
// Refused (message, nothing changed) when the channels need tracks past 64.
bool separate_channels(int src, int first_dst);
// Event type 0..6 (Note, Channel After Touch, Key After Touch, Pitch Bend,
// Control Change, Program Change, System Exclusive); channel 0 all, 1..16.
bool strip_events(int type, int channel);
void erase_tracks();
void kill_tracks();
// Tracks 1..64 in order; false with a message when the first is missing.
bool set_links(int trk, const std::vector<int>& links);
std::vector<int> links_of(int trk);

// The song's key signature (0..14; anything else is 0): note names follow
// and the song is marked modified.
void set_key_signature(int index);

} // namespace quavero
