/*
 * Carries out what the user does on the track sheet: shows cells as text, steps or toggles
 * settings, moves the cursor and selection, and copies, merges, splits, strips or erases track
 * events. It works on shared tables: track_records holds settings and the selected flags, patinfo
 * the event arrays, and current_track and solo_track the cursor and solo. Setting commands change
 * the selected records and then report the change; cursor moves that change the selection report
 * it too, and most also route the MIDI echo again. Copy, merge and separate build their result
 * before the undo snapshot and the install, so a failed allocation leaves the song as it was.
 */
#include "engine/track_commands.h"

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <cstring>

#include "driver/driver.h"
#include "engine/engine.h"
#include "engine/track_output.h"
#include "files/bank_macros.h"
#include "files/song_state.h"
#include "files/undo.h"
#include "notation/key_signature.h"
#include "platform/messages.h"
#include "resources/strings.h"
#include "store/reports.h"
#include "store/song_header.h"
#include "store/song_hooks.h"
#include "store/sysex.h"
#include "store/track_table.h"

namespace quavero {

TrackSheetHooks track_sheet_hooks;
SheetCursor sheet;

namespace {

// Does no range check, so the index must already lie in 0 to NUM_TRACKS - 1.
TrackRecord& rec(int t) { return track_records[t]; }
bool running() { return sequencer_running(); }

void settings_changed(int trk) { mark_modified(SongChange{ChangeKind::TrackSettings, trk}); }
void selection_changed() { notify_song_changed(SongChange{ChangeKind::Selection, current_track}); }

int snapshot_tracks(const char* name, const TrackSet& tracks) { return take_undo_snapshot(name, tracks); }

// Cuts the result at 63 characters, which is ample for the short numeric and keyword cells. Track
// names go through display_text instead.
template <typename... A> std::string fmt(const char* f, A... a) {
    char b[64];
    std::snprintf(b, sizeof b, f, a...);
    return b;
}

// The top bits of the lead byte give the number of continuation bytes, and each of those must look
// like 10xxxxxx. A sequence cut short by the terminating zero fails that test, so the scan does
// not run past the end of the string.
bool valid_utf8(const unsigned char* s) {
    while (*s) {
        int n = *s < 0x80 ? 0 : (*s >> 5) == 6 ? 1 : (*s >> 4) == 14 ? 2 : (*s >> 3) == 30 ? 3 : -1;
        if (n < 0) return false;
        ++s;
        for (int i = 0; i < n; ++i, ++s)
            if ((*s & 0xC0) != 0x80) return false;
    }
    return true;
}

// Clamps after the step, so a Ctrl step near a limit lands on it: 125 plus 10 with an upper limit
// of 128 gives 128.
int step_value(int v, bool plus, bool ctrl, int lo, int hi) {
    const int d = ctrl ? 10 : 1;
    return std::clamp(plus ? v + d : v - d, lo, hi);
}

} // namespace

// With two or more tracks selected there is no single track to act on, hence -1. Otherwise the
// clamp makes the result usable as an index even if current_track is out of range.
int current_track_or_none() {
    if (selected_track_count() >= 2) return -1;
    return std::clamp(current_track, 0, NUM_TRACKS - 1);
}

void clear_selection() {
    for (auto& r : track_records) r.selected = 0;
}

// Sends every input's thru to the channel and port of the current track. Track channels count from
// 1 with 0 for none, while the driver call gets them from 0: channel 10 is passed as 9, and both
// channel 0 and a multiple selection are passed as -1. Call it after changing the current track,
// its port or its channel.
void route_echo_current() {
    const int cur = current_track_or_none();
    const int inputs = std::max<std::int32_t>(drv_get(DP_NUM_INPUTS), 0);
    const int channel = cur >= 0 ? rec(cur).channel - 1 : -1;
    const int port = cur >= 0 ? rec(cur).port : 0;
    for (int i = 0; i < inputs; ++i) {
        drv_thru_channel(i, channel);
        drv_thru_port(i, port);
    }
    // The hook is optional, and it is called only when one definite track is current.
    if (song_header.follow_track && cur >= 0 && track_sheet_hooks.notify_follow) track_sheet_hooks.notify_follow(cur);
}

void select_only_track(int trk) {
    select_only(std::clamp(trk, 0, NUM_TRACKS - 1));
    route_echo_current();
}

void reset_track_sheet() {
    sheet.top_track = 0;
    sheet.current_column = 0;
    sheet.anchor_track = 0;
    select_only_track(0);
}

// Text that is not valid UTF-8 is taken as one character per byte, and each byte from 0x80 up
// becomes two: 0xE9 turns into 0xC3 0xA9. The check covers the whole string first, so a single bad
// sequence makes all of its high bytes go this way.
std::string display_text(const char* bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes);
    if (valid_utf8(s)) return bytes;
    std::string out;
    for (; *s; ++s) {
        if (*s < 0x80) {
            out.push_back(static_cast<char>(*s));
        } else {
            out.push_back(static_cast<char>(0xC0 | (*s >> 6)));
            out.push_back(static_cast<char>(0x80 | (*s & 0x3F)));
        }
    }
    return out;
}

std::string cell_text(int trk, int column) {
    const TrackRecord& r = rec(trk);
    // These fields store the value plus one, so that 0 can mean not set: a stored 101 is shown as
    // 100, and a stored 1 as 0.
    auto none_or = [](int field) { return field == 0 ? std::string(" ---") : fmt(" %-3d", field - 1); };
    switch (column) {
    case COL_NUMBER: return fmt("%2d ", trk + 1);
    case COL_NAME: {
        char n[TRACK_NAME_LEN + 1] = {};
        // The stored name need not end in a zero. Copying one byte less than the field into a
        // larger zeroed buffer guarantees a terminator for display_text.
        std::memcpy(n, r.name, TRACK_NAME_LEN - 1);
        std::string out(1, ' ');
        out += display_text(n); // appended: GCC 12 at -O3 misreads a literal + string
        return out;
    }
    case COL_INSTRUMENT: {
        char n[TRACK_NAME_LEN + 1] = {};
        std::memcpy(n, r.instrument, TRACK_NAME_LEN - 1);
        std::string out(1, ' ');
        out += display_text(n);
        return out;
    }
    case COL_SOLO: return solo_track == trk + 1 ? " +" : "  ";
    case COL_STATUS: {
        static const char* s[] = {"", "Play", "Mute"};
        // A status beyond the table gives a blank cell instead of an index past its end; the mode
        // cell does the same.
        return fmt(" %-7s", r.play_status <= 2 ? s[r.play_status] : "");
    }
    case COL_MODE: {
        static const char* m[] = {"Linear", "Loop", "Link", "Setup"};
        return fmt(" %-6s", r.mode <= 3 ? m[r.mode] : "");
    }
    case COL_PORT: return fmt(" %-3d", r.port + 1);
    case COL_CHAN: return r.channel == 0 ? " ---" : fmt(" %-3d", r.channel);
    case COL_PITCH: return fmt(" %-4d", int(r.pitch));
    case COL_BANK: return none_or(r.bank);
    case COL_PATCH: return none_or(r.patch);
    case COL_VOL: return none_or(r.volume);
    // Pan is shown relative to the centre: 64 reads 0, 0 reads -64 and 127 reads 63.
    case COL_PAN: return fmt(" %-3d", int(r.pan) - 64);
    // The count includes the DATA_END marker, so a track holding nothing else shows 0.
    case COL_EVENTS: return fmt(" %-7ld", long(patinfo[trk].num_events) - 1);
    default: return "";
    }
}

// Steps one column on each selected track and returns whether any of them changed. Solo, status,
// mode, port, channel and pitch are refused while the sequencer runs; bank, patch, volume and pan
// can be stepped during play and are sent out at once.
bool step_setting(int column, bool plus, bool ctrl) {
    const bool run = running();
    bool changed = false;
    const int cur = current_track_or_none();
    if (column == COL_SOLO) {
        if (run || cur < 0) return false;
        // solo_track holds the track number from 1, with 0 for no solo. Plus moves the solo here
        // only if the track is set to play; minus removes it only if this track has it.
        if (plus && rec(cur).play_status == PLAY_PLAY && solo_track != cur + 1) solo_track = cur + 1, changed = true;
        if (!plus && solo_track == cur + 1) solo_track = 0, changed = true;
        if (changed) settings_changed(cur);
        return changed;
    }
    for (int t = 0; t < NUM_TRACKS; ++t) {
        TrackRecord& r = rec(t);
        if (!r.selected) continue;
        // Kept for the comparison after the switch: a step that was refused or already at its
        // limit leaves the record equal, so nothing is sent or marked as modified.
        const TrackRecord before = r;
        switch (column) {
        case COL_STATUS:
            if (run) break;
            // Both directions swap 1 and 2. They differ only for a status of 0, which plus turns
            // into 1 and minus into 2.
            r.play_status = plus ? (r.play_status == 1 ? 2 : 1) : (r.play_status == 2 ? 1 : 2);
            break;
        case COL_MODE:
            if (run) break;
            // Stepping cycles through 0, 1 and 2 and cannot reach 3 (Setup). A track already in
            // mode 3 leaves it, to 0 with plus and to 2 with minus.
            if (plus) r.mode = r.mode >= 2 ? 0 : static_cast<std::uint8_t>(r.mode + 1);
            else r.mode = r.mode == 0 ? 2 : r.mode == 3 ? 2 : static_cast<std::uint8_t>(r.mode - 1);
            break;
        case COL_PORT: {
            if (run) break;
            // Counting at least one output keeps the highest port at 0 or above when the driver
            // reports none.
            const int ports = std::max<std::int32_t>(drv_get(DP_NUM_OUTPUTS), 1);
            if (plus && r.port < ports - 1) ++r.port;
            if (!plus && r.port > 0) --r.port;
            break;
        }
        case COL_CHAN:
            if (run) break;
            r.channel = static_cast<std::uint8_t>(std::clamp(r.channel + (plus ? 1 : -1), 0, 16));
            break;
        case COL_PITCH: if (!run) r.pitch = static_cast<std::int8_t>(step_value(r.pitch, plus, ctrl, -127, 127)); break;
        // 0 stands for no bank, so 1 to 16384 cover the 14-bit bank numbers 0 to 16383. Patch and
        // volume use 0 to 128 in the same way.
        case COL_BANK: r.bank = static_cast<std::uint16_t>(step_value(r.bank, plus, ctrl, 0, 16384)); break;
        case COL_PATCH: r.patch = static_cast<std::uint8_t>(step_value(r.patch, plus, ctrl, 0, 128)); break;
        case COL_VOL: r.volume = static_cast<std::uint8_t>(step_value(r.volume, plus, ctrl, 0, 128)); break;
        case COL_PAN: r.pan = static_cast<std::uint8_t>(step_value(r.pan, plus, ctrl, 0, 127)); break;
        default: break;
        }
        if (std::memcmp(&before, &r, sizeof r) == 0) continue;
        changed = true;
        bool sent = true; // sent here: nothing to re-cue
        switch (column) {
        // The program follows the bank because a MIDI bank select takes effect only with the next
        // program change.
        case COL_BANK: send_bank(t); send_program(t); break;
        case COL_PATCH: send_program(t); break;
        case COL_VOL: send_volume(t); break;
        case COL_PAN: send_pan(t); break;
        default: sent = false; break;
        }
        if (sent) mark_modified(direct_setting_change(t));
        else settings_changed(t);
    }
    // The echo was set up from the old port and channel, so it is routed again, once after the
    // loop and not per track.
    if (changed && (column == COL_PORT || column == COL_CHAN)) route_echo_current();
    return changed;
}

// Works only while stopped. Solo needs a single current track, whereas status and mode apply to
// every selected one; other columns return false.
bool toggle_cell(int column) {
    if (running()) return false;
    const int cur = current_track_or_none();
    switch (column) {
    case COL_SOLO:
        if (cur < 0) return false;
        if (solo_track == cur + 1) solo_track = 0;
        else if (rec(cur).play_status == PLAY_PLAY) solo_track = cur + 1;
        else return false;
        settings_changed(cur);
        return true;
    case COL_STATUS:
    case COL_MODE: {
        bool changed = false;
        for (int t = 0; t < NUM_TRACKS; ++t) {
            TrackRecord& r = rec(t);
            if (!r.selected) continue;
            // Any status other than play becomes play. The mode goes round 0, 1, 2, so 2 returns
            // to 0, and 3 goes to 1.
            if (column == COL_STATUS) r.play_status = r.play_status == PLAY_PLAY ? PLAY_MUTE : PLAY_PLAY;
            else r.mode = static_cast<std::uint8_t>((r.mode + 1) % 3);
            settings_changed(t);
            changed = true;
        }
        return changed;
    }
    default: return false;
    }
}

// ---- cursor and selection ------------------------------------------------

void SheetCursor::set_visible_rows(int rows) {
    // More visible rows lower the highest allowed top_track, so it is clamped again after the new
    // height is set.
    visible_rows = std::clamp(rows, 0, NUM_TRACKS);
    top_track = std::clamp(top_track, 0, max_top());
}

// The top position at which the last track sits on the bottom row. The upper clamp keeps it a
// valid track index even with no visible rows.
int SheetCursor::max_top() const { return std::clamp(NUM_TRACKS - visible_rows, 0, NUM_TRACKS - 1); }
int SheetCursor::track_of_row(int row) const { return std::clamp(row + top_track, 0, NUM_TRACKS - 1); }
bool SheetCursor::visible(int trk) const { return trk >= top_track && trk < top_track + visible_rows; }
void SheetCursor::scroll_to(int top) { top_track = std::clamp(top, 0, max_top()); }

void SheetCursor::click(int row, int column, bool shift, bool ctrl) {
    // The column is taken over even when the click falls on no track.
    if (column >= 0 && column < SHEET_COLUMNS) current_column = column;
    if (row < 0 || row + top_track >= NUM_TRACKS) return;
    dragging = true;
    const int trk = row + top_track;
    // Clicking a track that is already selected leaves the selection, anchor and current track
    // alone, so a multiple selection survives the click.
    if (rec(trk).selected) return;
    if (!ctrl) clear_selection();
    // Shift selects from the anchor to the clicked track and leaves the anchor in place, so a
    // second Shift-click measures from the same start. A click without Shift moves the anchor.
    if (shift) {
        current_track = trk;
        for (int t = std::min(anchor_track, trk); t <= std::max(anchor_track, trk); ++t) rec(t).selected = 1;
    } else {
        anchor_track = current_track = trk;
        rec(trk).selected = 1;
    }
    selection_changed();
    route_echo_current();
}

void SheetCursor::drag(int row, bool ctrl) {
    if (!dragging) return;
    // Rebuilds the range from the anchor on every move, so dragging back shrinks it again. With
    // Ctrl nothing is cleared and the range only grows.
    auto select_range = [&](int to) {
        to = std::clamp(to, 0, NUM_TRACKS - 1);
        if (!ctrl) clear_selection();
        for (int t = std::min(anchor_track, to); t <= std::max(anchor_track, to); ++t) rec(t).selected = 1;
        current_track = to;
    };
    if (row >= 0 && row < visible_rows) {
        select_range(track_of_row(row));
        auto_scroll = 0;
    } else if (row < 0) {
        // Selects up to the edge row first and then scrolls by one. auto_scroll keeps the
        // direction (1 up, 2 down) for auto_scroll_tick, and returning inside the window resets it
        // to 0.
        select_range(top_track);
        if (top_track > 0) --top_track;
        auto_scroll = 1;
    } else {
        select_range(track_of_row(visible_rows - 1));
        if (top_track < max_top()) ++top_track;
        auto_scroll = 2;
    }
    selection_changed();
}

// Scrolls one row and adds the track that comes into view to the selection, clearing nothing.
// Returns false once the end is reached or no scrolling is due.
bool SheetCursor::auto_scroll_tick() {
    if (auto_scroll == 1 && top_track >= 1) {
        --top_track;
        current_track = top_track;
        rec(current_track).selected = 1;
    } else if (auto_scroll == 2 && top_track + visible_rows <= NUM_TRACKS - 1) {
        // Picks the track just below the window before scrolling: with top 0 and 10 rows it
        // selects track index 10, and top becomes 1.
        current_track = std::min(top_track + visible_rows, NUM_TRACKS - 1);
        rec(current_track).selected = 1;
        ++top_track;
    } else {
        return false;
    }
    selection_changed();
    return true;
}

bool SheetCursor::key(Key k, bool shift, bool ctrl) {
    const int before = current_track;
    // A reference to the global, so each assignment to cur below moves the current track directly.
    int& cur = current_track;
    cur = std::clamp(cur, 0, NUM_TRACKS - 1);
    auto select_new = [&](bool keep) {
        if (!keep) clear_selection();
        rec(cur).selected = 1;
    };
    auto into_view = [&](bool up) {
        // The cursor is off screen: the press only brings it back.
        if (visible_rows == 0) return false;
        // Up enters at the nearer edge: with rows 10 to 19 shown, a cursor at 30 goes to 19 and
        // one at 3 goes to 10. The other direction enters at the top row.
        if (up) cur = cur < top_track ? top_track : top_track + visible_rows - 1;
        else cur = top_track;
        select_new(false);
        return true;
    };
    switch (k) {
    case Up:
    case Down: {
        const bool up = k == Up;
        if (visible_rows > 0 && !visible(cur)) {
            into_view(up);
            break;
        }
        // At either end the key does nothing: it returns before the selection is touched or anyone
        // is notified.
        if (up ? cur == 0 : cur == NUM_TRACKS - 1) return false;
        cur += up ? -1 : 1;
        select_new(shift);
        // Scrolls just far enough to show the cursor: with 10 rows and top 0, moving to 10 makes
        // top 1.
        if (cur < top_track) top_track = cur;
        if (visible_rows > 0 && cur >= top_track + visible_rows) top_track = cur - visible_rows + 1;
        scroll_to(top_track);
        break;
    }
    case PageDown: {
        if (cur == NUM_TRACKS - 1) return false;
        if (visible_rows > 0 && !visible(cur)) {
            into_view(false);
            break;
        }
        const int step = std::max(visible_rows, 1);
        const int from = cur;
        // Near the end the window is pinned to its last position. If another full page no longer
        // fits after the step, the cursor jumps to the last track: with 10 rows, landing 4 tracks
        // short of it goes all the way.
        if (cur + step > NUM_TRACKS - 1 || top_track + step > max_top()) {
            top_track = max_top();
            cur = std::min(cur + step, NUM_TRACKS - 1);
            if (top_track + step > max_top() && cur + step > NUM_TRACKS - 1) cur = NUM_TRACKS - 1;
        } else {
            top_track += step;
            cur += step;
        }
        if (shift) {
            for (int t = from; t <= cur; ++t) rec(t).selected = 1;
        } else {
            select_new(false);
        }
        break;
    }
    case PageUp: {
        if (cur == 0) return false;
        if (visible_rows > 0 && !visible(cur)) {
            into_view(true);
            break;
        }
        const int step = std::max(visible_rows, 1);
        // The mirror of PageDown. With 10 rows, top 5 and the cursor at 15, top becomes 0, the
        // cursor first goes to 5, and as another page does not fit it ends at 0.
        if (cur - step < 0 || top_track - step < 0) {
            top_track = 0;
            cur = std::max(cur - step, 0);
            if (top_track == 0 && cur - step < 0) cur = 0;
        } else {
            top_track -= step;
            cur -= step;
        }
        select_new(false);
        break;
    }
    case Home:
        clear_selection();
        top_track = cur = 0;
        rec(0).selected = 1;
        current_column = 0;
        break;
    case End:
        if (ctrl) {
            // Ctrl+End extends the selection from the cursor to the last track and keeps what was
            // selected before. It must run before cur is moved.
            for (int t = cur; t < NUM_TRACKS; ++t) rec(t).selected = 1;
        } else {
            clear_selection();
            rec(NUM_TRACKS - 1).selected = 1;
        }
        cur = NUM_TRACKS - 1;
        top_track = max_top();
        break;
    // Columns wrap around at both ends. No track changes, so this returns without notifying or
    // routing the echo.
    case Left: current_column = (current_column + SHEET_COLUMNS - 1) % SHEET_COLUMNS; return false;
    case Right: current_column = (current_column + 1) % SHEET_COLUMNS; return false;
    }
    // Without Shift the anchor follows the cursor; with Shift it stays, as the fixed end of a
    // later range.
    anchor_track = shift ? anchor_track : cur;
    selection_changed();
    route_echo_current();
    return cur != before || k == Home || k == End;
}

// ---- track commands --------------------------------------------------------

bool copy_track(int src, int dst) {
    if (src < 0 || src >= NUM_TRACKS || dst < 0 || dst >= NUM_TRACKS || src == dst) return false;
    const PatInfo& s = patinfo[src];
    // At least one place is allocated, so that a source without events still has room for the
    // DATA_END written below.
    EventArray a = alloc_events(std::max<std::uint32_t>(s.num_events, 1));
    if (!a) {
        show_out_of_memory();
        return false;
    }
    std::uint32_t n = 0;
    for (; n < s.num_events; ++n)
        if (!copy_event(&a.data[n], &s.begaddr[n])) {
            // Releases the sysex copies made before the failure, since no track owns them yet. The
            // destination has not been touched.
            for (std::uint32_t i = 0; i < n; ++i)
                if (is_sysex(a.data[i])) free_sysex(sysex_handle_of(a.data[i]));
            show_out_of_memory();
            return false;
        }
    if (n == 0) a.data[n++] = make_event(DATA_END, 0);
    TrackSet t;
    t[dst] = true;
    snapshot_tracks("Copy", t);
    install_track_array(dst, std::move(a), n, true);
    // The whole record is copied, including the selected flag, which is then cleared so that
    // copying does not add the destination to the selection.
    rec(dst) = rec(src);
    rec(dst).selected = 0;
    mark_modified(SongChange{ChangeKind::TrackSettings, dst});
    return true;
}

bool merge_track(int src, int dst) {
    if (src < 0 || src >= NUM_TRACKS || dst < 0 || dst >= NUM_TRACKS || src == dst) return false;
    // A count of 1 is the end marker alone, so there is nothing to merge.
    if (patinfo[src].num_events <= 1) return false;
    // Both counts include an end marker and the result needs just one: 101 and 51 give 151. The
    // sum is made in 64 bits so it cannot wrap before the limit check.
    const std::uint64_t total = std::uint64_t(patinfo[src].num_events) + patinfo[dst].num_events - 1;
    if (total > MAX_EVENTS) {
        show_message(S_TOO_MANY_EVENTS, Icon::Warning);
        return false;
    }
    // The second input comes first on equal times and gets its own sysex copies.
    EventArray merged = merge_events(patinfo[dst].begaddr, patinfo[dst].num_events, patinfo[src].begaddr,
                                     patinfo[src].num_events, true);
    if (!merged) {
        show_out_of_memory();
        return false;
    }
    const auto count = static_cast<std::uint32_t>(total);
    TrackSet t;
    t[dst] = true;
    // The snapshot must come after the merge has succeeded and before the install, while the
    // destination still holds its old events.
    snapshot_tracks("Merge", t);
    install_track_array(dst, std::move(merged), count, false);
    mark_modified(SongChange{ChangeKind::Events, dst});
    return true;
}

// Counts the distinct channels in use and needs that many consecutive tracks from first_dst:
// events on three channels take first_dst to first_dst + 2. Refuses if these would run past the
// last track, and asks before overwriting tracks that hold events.
bool separate_channels(int src, int first_dst) {
    if (src < 0 || src >= NUM_TRACKS || first_dst < 0 || first_dst >= NUM_TRACKS) return false;
    const PatInfo& s = patinfo[src];
    if (s.num_events <= 1) return false;
    bool used[16] = {};
    int channels = 0;
    for (std::uint32_t i = 0; i + 1 < s.num_events; ++i) {
        const Event& e = s.begaddr[i];
        if (is_data_end(e)) continue;
        // Sysex has no channel and is counted with channel index 0, so it adds no further track
        // when that channel is in use.
        const int ch = is_sysex(e) ? 0 : channel_of(e);
        if (!used[ch]) used[ch] = true, ++channels;
    }
    if (first_dst + channels > NUM_TRACKS) {
        show_message_text(S_SEPARATE_TOO_MANY, format_text(load_string(S_SEPARATE_TOO_MANY), channels), Icon::Warning);
        return false;
    }
    TrackSet dests;
    bool in_use = false;
    for (int t = first_dst; t < first_dst + channels; ++t) {
        dests[t] = true;
        // The source may be one of the destinations and does not trigger the question.
        if (t != src && patinfo[t].num_events > 1) in_use = true;
    }
    if (in_use && ask_message(S_DESTINATION_IN_USE, Buttons::YesNo) != Answer::Yes) return false;
    // split_by_channel reads the source whole before it installs anything;
    // running out of memory on the way changes nothing, not even the undo.
    bool installed = false;
    // The callback takes the undo snapshot and notes that installing has begun, so the song is
    // marked modified whenever that point was reached, whatever the result.
    const int ok = split_by_channel(s.begaddr, s.num_events, first_dst, [&] {
        snapshot_tracks("Separate", dests);
        installed = true;
    });
    if (installed) mark_modified();
    return ok != 0;
}

// Removes one type of event from the selected tracks and returns whether any track changed.
// Channel 0 matches every channel and 1 to 16 a single one; type 6 takes everything from status
// 0xF0 up, whatever the channel.
bool strip_events(int type, int channel) {
    auto matches = [&](const Event& e) {
        // The end marker must survive, as it terminates the track's array.
        if (is_data_end(e)) return false;
        const std::uint8_t k = kind_of(e);
        const bool ch_ok = channel == 0 || channel_of(e) == channel - 1;
        switch (type) {
        case 0: return (k == 0x90 || k == 0x80) && ch_ok; // only this channel's note-offs: none left hanging
        case 1: return k == 0xD0 && ch_ok;
        case 2: return k == 0xA0 && ch_ok;
        case 3: return k == 0xE0 && ch_ok;
        case 4: return k == 0xB0 && ch_ok;
        case 5: return k == 0xC0 && ch_ok;
        case 6: return e.status >= 0xF0;
        default: return false;
        }
    };
    bool any = false;
    bool snap = false;
    for (int t = 0; t < NUM_TRACKS; ++t) {
        if (!rec(t).selected) continue;
        const PatInfo& p = patinfo[t];
        std::uint32_t keep = 0;
        // Counting first gives the exact size for the new array and leaves tracks without a match
        // untouched.
        for (std::uint32_t i = 0; i < p.num_events; ++i) keep += matches(p.begaddr[i]) ? 0 : 1;
        if (keep == p.num_events) continue;
        // One snapshot covers the whole command. It is taken before the first change, and not at
        // all if nothing matches.
        if (!snap) {
            take_undo_snapshot("Strip");
            snap = true;
        }
        EventArray a = alloc_events(keep);
        // Stops here but keeps the tracks already stripped; they are still marked as modified
        // below.
        if (!a) {
            show_out_of_memory();
            break;
        }
        std::uint32_t n = 0;
        // Kept events move over with their sysex handles, so only the dropped ones are freed. This
        // comes after the allocation because a freed sysex could not be restored if that failed.
        for (std::uint32_t i = 0; i < p.num_events; ++i)
            if (!matches(p.begaddr[i])) a.data[n++] = p.begaddr[i];
            else if (is_sysex(p.begaddr[i])) free_sysex(sysex_handle_of(p.begaddr[i]));
        install_track_array(t, std::move(a), n, false);
        any = true;
    }
    if (any) mark_modified();
    return any;
}

namespace {
// Clears the events, the status and the links but leaves the other settings, such as port, channel
// and name, to the caller.
void erase_one(int t) {
    clear_track(t);
    rec(t).play_status = PLAY_PLAY;
    for (int i = 0; i < NUM_LINKS; ++i) rec(t).set_link(i, 0);
}
} // namespace

void erase_tracks() {
    for (int t = 0; t < NUM_TRACKS; ++t)
        if (rec(t).selected) {
            erase_one(t);
            mark_modified(SongChange{ChangeKind::TrackSettings, t});
        }
}

void kill_tracks() {
    for (int t = 0; t < NUM_TRACKS; ++t)
        if (rec(t).selected) {
            erase_one(t);
            // Replacing the record would also overwrite the selected flag, so it is saved and put
            // back.
            const std::uint8_t sel = rec(t).selected;
            rec(t) = new_track_record(t);
            rec(t).selected = sel;
            // Never a macro the song reader refuses or the table lacks.
            if (rec(t).bank_macro >= BANK_MACRO_MAX || (macro_count > 0 && rec(t).bank_macro >= macro_count))
                rec(t).bank_macro = 0;
            mark_modified(SongChange{ChangeKind::TrackSettings, t});
        }
}

std::vector<int> links_of(int trk) {
    std::vector<int> v;
    for (int i = 0; i < NUM_LINKS; ++i) {
        const int l = rec(trk).link(i);
        // The first 0 ends the list. Links are track numbers from 1, not indices.
        if (l == 0) break;
        v.push_back(l);
    }
    return v;
}

bool set_links(int trk, const std::vector<int>& links) {
    if (links.empty() || links[0] == 0) {
        show_message(S_ZERO_NOT_ALLOWED, Icon::Warning);
        return false;
    }
    int i = 0;
    for (int l : links) {
        // Stops at the first number out of range, so {3, 0, 5} stores only 3.
        if (i >= NUM_LINKS || l < 1 || l > NUM_TRACKS) break;
        rec(trk).set_link(i++, static_cast<std::uint16_t>(l));
    }
    // Zeroes the remaining places; otherwise links_of would go on into entries of the old list.
    for (; i < NUM_LINKS; ++i) rec(trk).set_link(i, 0);
    mark_modified(SongChange{ChangeKind::TrackSettings, trk});
    return true;
}

void set_key_signature(int index) {
    // An index out of range falls back to 0 instead of being refused.
    if (index < 0 || index > KEY_INDEX_MAX) index = 0;
    song_header.key_signature = static_cast<std::uint16_t>(index);
    apply_key_signature(index);
    mark_modified(SongChange{ChangeKind::Header});
}

} // namespace quavero
