// The track sheet's model and the track commands: cell texts, steps, the
// cursor and selection rules, the bytes sent, Copy, Merge, Separate, Strip,
// Erase, Kill, Links and the key signature.
#include <bitset>

#include "engine/track_commands.h"
#include "engine/track_output.h"
#include "files/bank_macros.h"
#include "files/undo.h"
#include "notation/note_names.h"
#include "resources/strings.h"
#include "store/song_header.h"
#include "tests/engine/engine_fixture.h"

namespace quavero::test {

// Each test begins with a new sheet cursor, 16 visible rows, track 0 selected and no bank macros.
// Settings are then changed through the sheet or the commands, and the result is read from the
// track records, the event store and the fake's direct stream.
class TrackSheetTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        clear_bank_macros();
        install_track_output();
        sheet = SheetCursor{};
        sheet.set_visible_rows(16);
        select_only_track(0);
        // Done last, so that anything sent during set-up is not taken for the test's own output.
        fake.calls.clear();
    }
    void TearDown() override {
        // The macro table outlives a test and would carry over into the next one.
        clear_bank_macros();
        EngineTest::TearDown();
    }
    // Collects the bytes of the direct stream in the order taken. The port is not included, so a
    // test that cares must look at the calls themselves.
    std::vector<std::vector<std::uint8_t>> sent() const {
        std::vector<std::vector<std::uint8_t>> out;
        for (const auto& c : fake.of("direct")) out.push_back(c.bytes);
        return out;
    }
    static std::vector<int> selected() {
        std::vector<int> v;
        for (int t = 0; t < NUM_TRACKS; ++t)
            if (track_records[t].selected) v.push_back(t);
        return v;
    }
};

TEST_F(TrackSheetTest, CellTexts) {
    TrackRecord& r = track_records[4];
    set_fixed_text(r.name, "Bass");
    // Several fields are stored with an offset. Patch 1 shows as 0 and volume 128 as 127, pan 0
    // shows as -64, and 0 in channel or bank shows as dashes.
    r.channel = 0, r.bank = 0, r.patch = 1, r.volume = 128, r.pan = 0, r.pitch = -12, r.play_status = 2, r.mode = 3;
    set_track(4, {on(0, 60), off(10, 60)});
    EXPECT_EQ(cell_text(4, COL_NUMBER), " 5 ");
    EXPECT_EQ(cell_text(4, COL_NAME), " Bass");
    EXPECT_EQ(cell_text(4, COL_STATUS), " Mute   ");
    EXPECT_EQ(cell_text(4, COL_MODE), " Setup ");
    EXPECT_EQ(cell_text(4, COL_PORT), " 1  ");
    EXPECT_EQ(cell_text(4, COL_CHAN), " ---");
    EXPECT_EQ(cell_text(4, COL_PITCH), " -12 ");
    EXPECT_EQ(cell_text(4, COL_BANK), " ---");
    EXPECT_EQ(cell_text(4, COL_PATCH), " 0  ");
    EXPECT_EQ(cell_text(4, COL_VOL), " 127");
    EXPECT_EQ(cell_text(4, COL_PAN), " -64");
    // The track also has its end entry, which the cell leaves out of the count.
    EXPECT_EQ(cell_text(4, COL_EVENTS), " 2      ");
    // The solo track counts from 1, so 5 is the track at index 4.
    solo_track = 5;
    EXPECT_EQ(cell_text(4, COL_SOLO), " +");
    // A lone 0xE9 is not valid UTF-8, so it is read as Latin-1 and comes out as the two bytes C3
    // A9.
    set_fixed_text(r.name, "Caf\xe9"); // not UTF-8: shown as Latin-1
    EXPECT_EQ(cell_text(4, COL_NAME), " Caf\xc3\xa9");
}

TEST_F(TrackSheetTest, StepsWithCtrlAndLimits) {
    // One step per case: `plus` gives the direction and `ctrl` makes it ten. A step past the limit
    // lands on the limit, so pan 5 less 10 gives 0 and bank 16380 plus 10 gives 16384.
    struct Case {
        int column;
        int start;
        bool plus, ctrl;
        int expect;
    } cases[] = {
        {COL_PITCH, 120, true, true, 127},   {COL_PITCH, -127, false, false, -127}, {COL_PITCH, -110, false, true, -120},
        {COL_PAN, 127, true, false, 127},    {COL_PAN, 5, false, true, 0},          {COL_BANK, 16380, true, true, 16384},
        {COL_BANK, 16384, true, false, 16384}, {COL_PATCH, 120, true, true, 128},  {COL_VOL, 5, false, true, 0},
        {COL_CHAN, 16, true, false, 16},     {COL_CHAN, 0, false, false, 0},
    };
    for (const Case& c : cases) {
        TrackRecord& r = track_records[0];
        auto set = [&](int v) {
            switch (c.column) {
            case COL_PITCH: r.pitch = static_cast<std::int8_t>(v); break;
            case COL_PAN: r.pan = static_cast<std::uint8_t>(v); break;
            case COL_BANK: r.bank = static_cast<std::uint16_t>(v); break;
            case COL_PATCH: r.patch = static_cast<std::uint8_t>(v); break;
            case COL_VOL: r.volume = static_cast<std::uint8_t>(v); break;
            case COL_CHAN: r.channel = static_cast<std::uint8_t>(v); break;
            }
        };
        auto get = [&]() -> int {
            switch (c.column) {
            case COL_PITCH: return r.pitch;
            case COL_PAN: return r.pan;
            case COL_BANK: return r.bank;
            case COL_PATCH: return r.patch;
            case COL_VOL: return r.volume;
            default: return r.channel;
            }
        };
        set(c.start);
        // Both flags are cleared for each case, so a step already at its limit, such as pan 127
        // going up, can be seen to leave them alone.
        song_modified = 0;
        recue_needed = false;
        step_setting(c.column, c.plus, c.ctrl);
        EXPECT_EQ(get(), c.expect) << c.column << " from " << c.start;
        EXPECT_EQ(song_modified, c.start != c.expect ? 1 : 0) << c.column; // the bank too
        // What is sent at once needs no re-cue; pitch and channel do.
        const bool played = c.column == COL_PITCH || c.column == COL_CHAN;
        EXPECT_EQ(recue_needed, played && c.start != c.expect) << c.column;
    }
    // Status of a blank track: Play, Mute, Play.
    track_records[0].play_status = 0;
    for (int expect : {1, 2, 1}) {
        step_setting(COL_STATUS, true, false);
        // Starting from 0, the steps go to 1 and 2 and then back to 1, so a track without events
        // skips any further status.
        EXPECT_EQ(track_records[0].play_status, expect);
    }
    step_setting(COL_MODE, false, false);
    EXPECT_EQ(track_records[0].mode, 2);
}

TEST_F(TrackSheetTest, BytesSentForEachSetting) {
    TrackRecord& r = track_records[0];
    // Stored numbers are one above what is sent. Channel 3 goes out in status 0xC2, patch 6 as
    // program 5, and bank 1 as bank 0.
    r.channel = 3, r.port = 1, r.bank = 0, r.patch = 5;
    step_setting(COL_PATCH, true, false);
    step_setting(COL_VOL, true, false); // none -> volume 0
    step_setting(COL_PAN, false, false);
    // A new bank sends the program again after it, even though the patch itself did not change.
    step_setting(COL_BANK, true, false); // bank field 1: controllers 0 and 32, then the program
    EXPECT_EQ(sent(), (std::vector<std::vector<std::uint8_t>>{
                          {0xC2, 5}, {0xB2, 7, 0}, {0xB2, 10, 63}, {0xB2, 0, 0}, {0xB2, 32, 0}, {0xC2, 5}}));
    for (const auto& c : fake.of("direct")) EXPECT_EQ(c.port, 1);

    // The macro of the track's equipment before the program; a bad entry
    // sends the standard pair and is reported once.
    const char macros[] = "Synth\nHEX CH B0 0 LL 0\nBroken\nHEX CH B5 0 0\n";
    // The length leaves out the terminating zero of the literal.
    parse_bank_macros(macros, sizeof macros - 1, "banksel.mac");
    compile_bank_macros("banksel.mac");
    // The second entry has status B5 where the first has B0, and is refused when the table is
    // compiled, with its line number in the message.
    ASSERT_EQ(sink.numbers(), std::vector<int>{S_MACRO_BAD_CHANNEL_STATUS});
    EXPECT_NE(sink.shown[0].text.find("line 4"), std::string::npos);
    fake.calls.clear();
    // The next three steps go through banks 10, 11 and 12, sent as 9, 10 and 11, which tells the
    // three groups of bytes below apart.
    r.bank = 9;
    step_setting(COL_BANK, true, false);
    r.bank_macro = 1;
    step_setting(COL_BANK, true, false);
    r.bank_macro = 17; // no such entry
    step_setting(COL_BANK, true, false);
    // The first group is the good macro, with 9 in place of LL. The other two, a broken entry and
    // a missing one, fall back to controllers 0 and 32. The program closes each group.
    EXPECT_EQ(sent(), (std::vector<std::vector<std::uint8_t>>{{0xB2, 0, 9}, {0xC2, 5}, {0xB2, 0, 0}, {0xB2, 32, 10},
                                                              {0xC2, 5}, {0xB2, 0, 0}, {0xB2, 32, 11}, {0xC2, 5}}));
    // Using the broken entry brought no second message.
    EXPECT_EQ(sink.shown.size(), 1u);
    // A macro line over 80 characters: reported once, as it was read, and
    // sent as controllers 0 and 32.
    const std::string long_line = "Long\nHEX CH B0 0 " + std::string(67, ' ') + "20\n";
    sink.shown.clear();
    parse_bank_macros(long_line.data(), long_line.size(), "banksel.mac");
    // The new text replaces the old table, so entry 0 is now the line that is too long.
    compile_bank_macros("banksel.mac");
    r.bank_macro = 0;
    fake.calls.clear();
    step_setting(COL_BANK, true, false);
    // This is the fourth step from 9, so the bank field is 13 and 12 is sent.
    EXPECT_EQ(sent(), (std::vector<std::vector<std::uint8_t>>{{0xB2, 0, 0}, {0xB2, 32, 12}, {0xC2, 5}}));
    EXPECT_EQ(sink.numbers(), std::vector<int>{S_BANK_MACRO_TOO_LONG});

    // Nothing for channel 0.
    fake.calls.clear();
    // Channel 0 means none, so there is no status byte to build and the settings change in
    // silence.
    r.channel = 0;
    step_setting(COL_PATCH, true, false);
    step_setting(COL_PAN, true, false);
    EXPECT_TRUE(sent().empty());
}

TEST_F(TrackSheetTest, WhileRunningOnlyBankPatchVolumePan) {
    fake.calls.clear();
    drv_set(DP_RUNNING, 1); // the fake's parameter
    // Both fields start at 0, so the two steps differ in their column alone: pitch is refused
    // during playback and patch is not.
    track_records[0].pitch = 0;
    track_records[0].patch = 0;
    step_setting(COL_PITCH, true, false);
    step_setting(COL_PATCH, true, false);
    EXPECT_EQ(track_records[0].pitch, 0);
    EXPECT_EQ(track_records[0].patch, 1);
    drv_set(DP_RUNNING, 0);
}

TEST_F(TrackSheetTest, ClicksShiftCtrlAndCurrentTrack) {
    sheet.click(4, COL_NAME, false, false);
    sheet.click(10, COL_NAME, true, false);
    EXPECT_EQ(selected(), (std::vector<int>{4, 5, 6, 7, 8, 9, 10}));
    sheet.scroll_to(10);
    // Rows count from the top of the sheet, so row 10 with track 10 on top is track 20. Ctrl adds
    // it to the seven already selected.
    sheet.click(20 - 10, COL_PAN, false, true);
    EXPECT_EQ(selected().size(), 8u);
    EXPECT_EQ(sheet.current_column, COL_PAN);
    // With eight tracks selected there is no single current one.
    EXPECT_EQ(current_track_or_none(), -1);
    // A click past the last track selects nothing.
    sheet.scroll_to(60);
    // 64 tracks less 16 rows: the sheet never scrolls past its last full page.
    EXPECT_EQ(sheet.top_track, 48);
    // Row 16 from top track 48 would be track 64, one more than there is, so the selection stays
    // at eight.
    sheet.click(16, COL_NAME, false, false);
    EXPECT_EQ(selected().size(), 8u);
}

TEST_F(TrackSheetTest, KeysAndVisibleRowsZero) {
    sheet.scroll_to(40);
    current_track = 45;
    sheet.key(SheetCursor::Home, false, false);
    EXPECT_EQ(sheet.top_track, 0);
    EXPECT_EQ(selected(), std::vector<int>{0});

    sheet.key(SheetCursor::End, false, false);
    EXPECT_EQ(current_track, 63);
    EXPECT_EQ(sheet.top_track, 48);
    EXPECT_FALSE(sheet.key(SheetCursor::PageDown, false, false)); // nothing at 63
    // A page is 16 tracks, so both the current track and the top track go back by 16, from 63 to
    // 47 and from 48 to 32.
    sheet.key(SheetCursor::PageUp, false, false);
    EXPECT_EQ(current_track, 47);
    EXPECT_EQ(sheet.top_track, 32);
    sheet.key(SheetCursor::Down, true, false);
    EXPECT_EQ(selected(), (std::vector<int>{47, 48}));
    sheet.key(SheetCursor::Left, false, false);
    // Left from column 0 wraps to the last column, and Right wraps back.
    EXPECT_EQ(sheet.current_column, 11);
    sheet.key(SheetCursor::Right, false, false);
    EXPECT_EQ(sheet.current_column, 0);

    // No visible row: tracks stay in 0..63 and the arrows still move.
    sheet.set_visible_rows(0);
    // With no rows, 64 less 0 would put the top at track 64, so it is held at 63.
    EXPECT_EQ(sheet.max_top(), 63);
    sheet.key(SheetCursor::End, false, false);
    EXPECT_EQ(sheet.top_track, 63);
    EXPECT_EQ(current_track, 63);
    sheet.key(SheetCursor::Up, false, false);
    EXPECT_EQ(current_track, 62);
    sheet.key(SheetCursor::Home, false, false);
    sheet.key(SheetCursor::PageDown, false, false);
    // Where a page of no rows lands is left open here, as long as it is a valid track.
    EXPECT_LE(current_track, 63);
    EXPECT_EQ(sheet.track_of_row(500), 63);
}

TEST_F(TrackSheetTest, DragAndAutoScroll) {
    sheet.click(2, COL_NAME, false, false);
    // A drag selects from the clicked track to the row under the mouse, as Shift does.
    sheet.drag(5, false);
    EXPECT_EQ(selected(), (std::vector<int>{2, 3, 4, 5}));
    sheet.drag(99, false); // below the rows: scrolls down one
    EXPECT_EQ(sheet.top_track, 1);
    EXPECT_EQ(sheet.auto_scroll, 2);
    sheet.auto_scroll_tick();
    // The tick moves the top from 1 to 2, and the current track is the last visible row, 2 + 15.
    EXPECT_EQ(current_track, 17);
    EXPECT_TRUE(track_records[17].selected);
    for (int i = 0; i < 100; ++i) sheet.auto_scroll_tick();
    // Further ticks stop at the last page, with the selection reaching the last track.
    EXPECT_EQ(sheet.top_track, 48);
    EXPECT_EQ(current_track, 63);
}

TEST_F(TrackSheetTest, CopyMergeAndUndoCoverTheDestination) {
    set_track(1, {on(0, 60), off(100, 60)});
    set_track(2, {on(0, 64), off(50, 64)});
    set_fixed_text(track_records[1].name, "Lead");
    ASSERT_TRUE(merge_track(1, 2));
    const auto m = track_events(2);
    // Two events from each track and one end: the two end entries become one.
    ASSERT_EQ(m.size(), 5u);
    EXPECT_EQ(m[0].data1, 60); // the source first on equal times
    // A destination that ends later (a two-bar loop) keeps its end; a
    // source that ends later lengthens it.
    for (const std::uint32_t dst_end : {3840u, 960u}) {
        set_track(3, {cc(50, 7, 1)});
        // The track has one event, so entry 1 is its end. Moving it makes the destination longer
        // than the source once, and shorter once.
        patinfo[3].begaddr[1].time = dst_end;
        set_track(4, {on(0, 60), off(1000, 60)}); // ends at bar 2, 1920
        ASSERT_TRUE(merge_track(4, 3));
        EXPECT_EQ(+track_events(3).back().time, std::max(dst_end, 1920u)) << dst_end;
    }
    ASSERT_TRUE(copy_track(1, 2));
    // Copy replaces the destination, so the merged events are gone and the source's two events and
    // end remain.
    EXPECT_EQ(track_events(2).size(), 3u);
    EXPECT_STREQ(track_records[2].name, "Lead");
    EXPECT_FALSE(track_records[2].selected);
    EXPECT_EQ(undo_menu_name(), "Copy");
    undo_last();
    EXPECT_EQ(track_events(2).size(), 5u); // back to the merge's result
}

TEST_F(TrackSheetTest, MergeRefusesPastTheEventLimit) {
    // Twice this size is 20 events over the limit, although each track alone is within it.
    std::vector<Event> many(MAX_EVENTS / 2 + 10, on(0, 60));
    set_track(1, many);
    set_track(2, many);
    EXPECT_FALSE(merge_track(1, 2));
    EXPECT_EQ(sink.numbers(), std::vector<int>{S_TOO_MANY_EVENTS});
    // The refused merge left the destination as it was, with its events and the end.
    EXPECT_EQ(track_events(2).size(), many.size() + 1);
}

TEST_F(TrackSheetTest, SeparateChannels) {
    // Channel numbers in the helpers count from 0, so 1 and 9 become "Channel 2" and "Channel 10".
    // They take neighbouring tracks, starting from the one given.
    set_track(0, {on(0, 60, 100, 1), on(0, 36, 100, 9), off(10, 60, 1), off(10, 36, 9)});
    ASSERT_TRUE(separate_channels(0, 19));
    EXPECT_STREQ(track_records[19].name, "Channel 2");
    EXPECT_STREQ(track_records[20].name, "Channel 10");
    EXPECT_EQ(track_events(20).size(), 3u);
    EXPECT_TRUE(sink.shown.empty()); // nothing asked: the destinations were empty
    // Past track 64: refused before anything changes.
    set_track(5, {on(0, 60)});
    // Two channels from index 63 would need tracks 63 and 64, and 63 is the last.
    EXPECT_FALSE(separate_channels(0, 63));
    EXPECT_EQ(sink.numbers(), std::vector<int>{S_SEPARATE_TOO_MANY});
    // Destinations in use: asked; No changes nothing.
    EXPECT_FALSE(separate_channels(0, 4));
    EXPECT_EQ(sink.numbers().back(), S_DESTINATION_IN_USE);
    EXPECT_EQ(track_events(5).size(), 2u);
    // Out of memory for the second channel: nothing changed, no undo point.
    undo_forget();
    song_modified = 0;
    // The second allocation fails, after the first channel has already got its memory. The call
    // with 0 switches the failure off again.
    store_fail_allocation_after(2);
    EXPECT_FALSE(separate_channels(0, 30));
    store_fail_allocation_after(0);
    EXPECT_EQ(sink.numbers().back(), S_OUT_OF_MEMORY);
    EXPECT_EQ(song_modified, 0);
    EXPECT_EQ(undo_available, 0);
    // The first destination still has no more than its end entry: tracks are not written one by
    // one as memory is found.
    EXPECT_EQ(patinfo[30].num_events, 1u);
}

TEST_F(TrackSheetTest, SeparatedTracksEndAtTheBarLineAfterTheirOwnLastEvent) {
    // Channel 2 plays in bar 1 only, channel 10 up to bar 3, and one
    // channel 5 note falls exactly on the line of bar 2; the source ends in
    // bar 8.
    const std::uint32_t in_bar3 = bar_start(3) + 7;
    set_track(0, {on(0, 60, 100, 1), on(0, 36, 100, 9), off(10, 60, 1), on(bar_start(2), 40, 100, 4),
                  off(in_bar3, 36, 9)});
    // The last entry is the source's end. Moved to bar 8, it shows up if the new tracks copy it
    // instead of working out their own.
    patinfo[0].begaddr[patinfo[0].num_events - 1].time = bar_start(8);
    ASSERT_TRUE(separate_channels(0, 10));
    // An event exactly on a bar line ends its track on that line, so channel 5 ends at 1920 and
    // not a bar later. Channel 10, at 7 ticks into bar 3, ends at bar 4, which is 5760.
    struct Want {
        int track;
        const char* name;
        std::uint32_t end;
    } wants[] = {{10, "Channel 2", bar_start(2)}, {11, "Channel 5", bar_start(2)}, {12, "Channel 10", bar_start(4)}};
    for (const Want& w : wants) {
        EXPECT_STREQ(track_records[w.track].name, w.name);
        const auto e = track_events(w.track);
        ASSERT_FALSE(e.empty());
        EXPECT_EQ(e.back().status, DATA_END);
        EXPECT_EQ(e.back().time, w.end) << w.name;
    }
}

TEST_F(TrackSheetTest, KilledTracksGetOnlyAMacroOfTheLoadedTable) {
    const std::string text = "One\nHEX CH B0 0\nTwo\nHEX CH B0 1\nThree\nHEX CH B0 2\n";
    ASSERT_EQ(parse_bank_macros(text.data(), text.size(), "banksel.mac"), 3);
    // The default is a global shared with other tests, so it is put back at the end.
    const std::uint8_t saved = default_bank_macro;
    select_only_track(5);
    // Three macros have the indexes 0 to 2. The value 3 is the first one outside the table, and
    // 19, 20 and 255 lie further out: all of these become 0.
    struct Case {
        int equipment;
        int want;
    } cases[] = {{2, 2}, {3, 0}, {19, 0}, {20, 0}, {255, 0}};
    for (const Case& c : cases) {
        default_bank_macro = static_cast<std::uint8_t>(c.equipment);
        // Set to 1, which no case expects, so a result of 0 must have been written by
        // kill_tracks().
        track_records[5].bank_macro = 1;
        kill_tracks();
        EXPECT_EQ(track_records[5].bank_macro, c.want) << c.equipment;
    }
    default_bank_macro = saved;
}

TEST_F(TrackSheetTest, StripNotesOfOneChannelKeepsOtherNoteOffs) {
    set_track(0, {on(0, 60, 100, 2), on(0, 62, 100, 3), make_event(0x82, 5, 60, 0), make_event(0x83, 5, 62, 0),
                  cc(6, 7, 100, 2)});
    // Kind 0 is notes. Both the note-on and the 0x82 note-off of channel 3 go, while the
    // controller on the same channel stays.
    ASSERT_TRUE(strip_events(0, 3)); // channel 3 = 0x.2
    const auto e = track_events(0);
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[0].status, 0x93);
    EXPECT_EQ(e[1].status, 0x83);
    EXPECT_EQ(e[3].status, DATA_END);
    // Returning false when nothing matched tells the caller that the track is the same as before.
    EXPECT_FALSE(strip_events(6, 0)); // no sysex: unchanged
}

TEST_F(TrackSheetTest, EraseKillAndLinks) {
    track_records[5] = new_track_record(5);
    track_records[5].pan = 10;
    track_records[5].play_status = 2;
    set_track(5, {on(0, 60)});
    select_only_track(5);
    // Erase removes the events and links and puts the status back to Play, but keeps settings such
    // as pan.
    erase_tracks();
    EXPECT_TRUE(links_of(5).empty());
    EXPECT_EQ(track_records[5].pan, 10);
    EXPECT_EQ(track_records[5].play_status, 1);
    // An empty track still has its end entry.
    EXPECT_EQ(patinfo[5].num_events, 1u);
    kill_tracks();
    // Kill also restores the defaults: pan in the middle at 64, and a link to the track's own
    // number, 6 for index 5.
    EXPECT_EQ(links_of(5), std::vector<int>{6});
    EXPECT_EQ(track_records[5].pan, 64);
    EXPECT_LT(track_records[5].bank_macro, 20);

    // Zero marks the end of the stored links, so it cannot be a link itself.
    EXPECT_FALSE(set_links(5, {0}));
    EXPECT_EQ(sink.numbers().back(), S_ZERO_NOT_ALLOWED);
    std::vector<int> full(64, 3);
    // All 64 places are taken here, with no room for a closing zero, and the list must still read
    // back whole.
    ASSERT_TRUE(set_links(5, full));
    EXPECT_EQ(links_of(5).size(), 64u);
    ASSERT_TRUE(set_links(5, {2, 3}));
    EXPECT_EQ(links_of(5), (std::vector<int>{2, 3}));
    // The shorter list is closed with a zero, so the old links behind it no longer count.
    EXPECT_EQ(track_records[5].link(2), 0);
}

TEST_F(TrackSheetTest, KeySignatureMarksModifiedAndRenames) {
    song_modified = 0;
    set_key_signature(7);
    // Key 60 is otherwise a C of octave 3. Written as B#, it takes the number of the octave below.
    EXPECT_STREQ(note_names[60], "B#2");
    EXPECT_EQ(song_modified, 1);
    set_key_signature(31);
    // 31 is not a key the song can have, so the signature falls back to 0 and the names return to
    // plain spelling.
    EXPECT_EQ(song_header.key_signature, 0);
    EXPECT_STREQ(note_names[61], "C#3");
}

} // namespace quavero::test
