// The user settings in quavero.ini, the bank-select macro names, the layout
// file's words and the auto-save on the minute tick.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "files/bank_macros.h"
#include "platform/ini.h"
#include "resources/strings.h"
#include "shell/autosave.h"
#include "files/layout_file.h"
#include "shell/user_settings.h"
#include "store/track_table.h"
#include "tests/shell/config_fixture.h"
#include "tests/support/recording_sink.h"

namespace quavero {
namespace {

using test::ConfigDir;

// Keeps an input as a seed of a fuzz target's corpus (build/fuzz-seeds/<target>/<name>).
void write_seed(const std::string& target, const std::string& name, const std::string& bytes) {
    test::write_text(std::string(QUAVERO_BINARY_DIR) + "/fuzz-seeds/" + target + "/" + name, bytes);
}

// Fills the global macro table with n entries of two lines each. The count decides which equipment
// numbers are accepted: with n = 2 only 0 and 1 are. With n = 0 the text is empty and so is the
// table.
void set_macros(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) {
        text += "Synth ";
        text += std::to_string(i);
        text += "\nHEX CH B0 0 HH 0\n";
    }
    parse_bank_macros(text.data(), text.size(), "banksel.mac");
}

TEST(UserSettings, RoundTripKeepsTheOtherSectionsOfTheFile) {
    ConfigDir cfg;
    // Three macros are needed for equipment 2 to survive the read; with fewer it would fall back
    // to 0.
    set_macros(3);
    // The old AUTOSAVE value has to be replaced while the NOTETOOLS section, which the settings
    // code does not own, stays as it is.
    test::write_text(cfg.config() + "/quavero.ini", "[NOTETOOLS]\nGRID = 4\n\n[USER]\nAUTOSAVE = 0\n");
    // The values are, in order, save_layout, save_settings, autosave, interval, equipment and
    // font_size.
    user_settings = UserSettings{1, 1, 1, 12, 2, 10};
    ASSERT_TRUE(WriteUserSettings());
    // Back to the defaults in memory, so the values checked below can only come from the file.
    user_settings = UserSettings{};
    ReadUserSettings();
    EXPECT_EQ(user_settings.save_layout, 1);
    EXPECT_EQ(user_settings.save_settings, 1);
    EXPECT_EQ(user_settings.autosave, 1);
    EXPECT_EQ(user_settings.interval, 12);
    EXPECT_EQ(user_settings.equipment, 2);
    EXPECT_EQ(user_settings.font_size, 10);
    const auto ini = IniFile::load(cfg.config() + "/quavero.ini");
    ASSERT_TRUE(ini);
    EXPECT_EQ(ini->get("NOTETOOLS", "GRID"), "4");
    EXPECT_EQ(ini->get("USER", "INTERVAL"), "12");
    // The font size is kept under params, apart from the other settings in USER.
    EXPECT_EQ(ini->get("params", "FontSize"), "10");
}

TEST(UserSettings, MissingFileAndValuesOutOfRangeGiveTheDefaults) {
    ConfigDir cfg;
    set_macros(2);
    // Starts from values that are not the defaults, so the read has to reset them actively when
    // there is no file; leaving them alone would fail.
    user_settings = UserSettings{1, 1, 1, 9, 1, 20};
    ReadUserSettings(); // no file at all
    EXPECT_EQ(user_settings.interval, 5);
    EXPECT_EQ(user_settings.equipment, 0);
    EXPECT_EQ(user_settings.font_size, 8);
    EXPECT_EQ(user_settings.autosave, 0);

    struct Case {
        const char* key;
        const char* value;
        // A pointer to member lets one loop check a different setting in each row.
        int UserSettings::*field;
        int expected;
    } cases[] = {
        {"EQUIPMENT", "2", &UserSettings::equipment, 0}, // only two macros: 0 and 1
        {"EQUIPMENT", "1", &UserSettings::equipment, 1},
        {"EQUIPMENT", "20", &UserSettings::equipment, 0},
        {"EQUIPMENT", "-1", &UserSettings::equipment, 0},
        {"INTERVAL", "1000", &UserSettings::interval, 5},
        {"INTERVAL", "0", &UserSettings::interval, 0},
        {"INTERVAL", "999", &UserSettings::interval, 999},
        {"INTERVAL", "7x", &UserSettings::interval, 5},
        {"AUTOSAVE", "2", &UserSettings::autosave, 0},
        {"SAVELAYOUT", "1", &UserSettings::save_layout, 1},
    };
    // Each file holds a single key, so no row depends on another. For INTERVAL, 0 and 999 are
    // accepted while 1000 gives 5; "7x" also gives 5 and not 7, because the whole value must be a
    // number.
    for (const Case& c : cases) {
        test::write_text(cfg.config() + "/quavero.ini", std::string("[USER]\n") + c.key + " = " + c.value + "\n");
        ReadUserSettings();
        EXPECT_EQ(user_settings.*c.field, c.expected) << c.key << " = " << c.value;
        // The equipment read is the macro new and killed tracks get.
        EXPECT_EQ(new_track_record(4).bank_macro, user_settings.equipment) << c.key << " = " << c.value;
    }
    for (const char* size : {"5", "73", "big"}) {
        test::write_text(cfg.config() + "/quavero.ini", std::string("[params]\nFontSize = ") + size + "\n");
        ReadUserSettings();
        EXPECT_EQ(user_settings.font_size, 8) << size;
    }
    // With an empty macro table even 1 is out of range, and 0 is the fallback although no entry
    // exists for it.
    set_macros(0);
    test::write_text(cfg.config() + "/quavero.ini", "[USER]\nEQUIPMENT = 1\n");
    ReadUserSettings();
    EXPECT_EQ(user_settings.equipment, 0);
    EXPECT_EQ(default_bank_macro, 0);
    // User Setup's choice goes the same way.
    set_macros(3);
    UseEquipment(2);
    EXPECT_EQ(new_track_record(0).bank_macro, 2);
    // One past the last index of three macros, so the choice falls back to 0 for the setting and
    // for new tracks alike.
    UseEquipment(3);
    EXPECT_EQ(user_settings.equipment, 0);
    EXPECT_EQ(new_track_record(0).bank_macro, 0);
}

TEST(BankMacros, NamesAreReadByWholeLinesAndALongNameIsReportedWithItsLine) {
    test::RecordingSink sink;
    const std::string text = "Roland Sound Canvas Deluxe\r\nHEX CH B0 0 HH 0\r\nKorg\r\nHEX CH C0 40\r\n";
    ASSERT_EQ(parse_bank_macros(text.data(), text.size(), "banksel.mac"), 2);
    write_seed("bank_macros", "two.mac", text);
    // The name is cut to 20 bytes, which keeps the space after "Canvas"; the carriage returns are
    // dropped from names and macros.
    EXPECT_STREQ(bank_macros[0].name, "Roland Sound Canvas ");
    EXPECT_STREQ(bank_macros[0].macro, "HEX CH B0 0 HH 0");
    EXPECT_STREQ(bank_macros[1].name, "Korg");
    EXPECT_STREQ(bank_macros[1].macro, "HEX CH C0 40");
    ASSERT_EQ(sink.numbers(), std::vector<int>{S_BANK_NAME_TOO_LONG});
    // Lines count from 1, and the reported line is the one holding the long name.
    EXPECT_NE(sink.shown[0].text.find("line 1"), std::string::npos) << sink.shown[0].text;

    // A long name is cut before a character that would be split; a macro
    // line over 80 makes its entry bad, never compiled from the cut text
    // (which would read "... 2" for "... 20").
    sink.shown.clear();
    // The first name has 19 bytes up to and including "B", and the next letter takes two, so a cut
    // at 20 would split it; it ends at 19. The second macro has 12 characters, 67 spaces and "20",
    // 81 in all, so a cut at 80 would leave "2".
    const std::string long_lines = "Synth\xc3\xa9tiseur \xc3\xa0  B\xc3\xa4nks\nHEX CH B0 0 LL 0\nLong\nHEX CH B0 0 " +
                                   std::string(67, ' ') + "20\nKorg\nHEX CH C0 40\n";
    ASSERT_EQ(parse_bank_macros(long_lines.data(), long_lines.size(), "banksel.mac"), 3);
    // A name that was cut leaves its entry usable; only the macro line makes an entry bad.
    EXPECT_STREQ(bank_macros[0].name, "Synth\xc3\xa9tiseur \xc3\xa0  B");
    EXPECT_FALSE(bank_macro_too_long(0));
    EXPECT_TRUE(bank_macro_too_long(1));
    // The bad entry keeps its place with an empty macro, so the entries after it keep their
    // numbers.
    EXPECT_STREQ(bank_macros[1].macro, "");
    EXPECT_STREQ(bank_macros[2].macro, "HEX CH C0 40");
    EXPECT_EQ(sink.numbers(), (std::vector<int>{S_BANK_NAME_TOO_LONG, S_BANK_MACRO_TOO_LONG}));
    EXPECT_NE(sink.shown[1].text.find("line 4"), std::string::npos) << sink.shown[1].text;
    // One fault for the long name and one for the long macro.
    EXPECT_EQ(bank_macro_line_faults(), 2);

    // An empty line where a name is expected ends the list, so B is not read although its two
    // lines are complete.
    const std::string third_empty = "A\nHEX CH C0 1\n\nB\nHEX CH C0 2\n";
    EXPECT_EQ(parse_bank_macros(third_empty.data(), third_empty.size(), "banksel.mac"), 1);
    std::string many;
    for (int i = 0; i < 25; ++i) {
        many += 'E';
        many += std::to_string(i);
        many += "\nLL 0\n";
    }
    // Entries beyond the maximum are dropped and the earlier ones kept, so the count returned is
    // the maximum and not 25.
    EXPECT_EQ(parse_bank_macros(many.data(), many.size(), "banksel.mac"), BANK_MACRO_MAX);
    EXPECT_STREQ(bank_macros[19].name, "E19");
    // A name with no macro line after it does not make an entry.
    const std::string no_macro = "A\n";
    EXPECT_EQ(parse_bank_macros(no_macro.data(), no_macro.size(), "banksel.mac"), 0);

    ConfigDir cfg;
    // Unlike parse_bank_macros, the result here is not a count: it is 1 for the absent file while
    // macro_count is 0.
    EXPECT_EQ(load_bank_macros(cfg.path("none/banksel.mac")), 1);
    EXPECT_EQ(macro_count, 0);
}

// The example: the frame maximised, the three fixed views, and two Note
// Editors, the first iconic.
TEST(LayoutFile, TheExampleLayoutWordForWord) {
    Layout l;
    l.frame.state = WS_MAXIMIZED;
    l.fixed[0] = {WS_NORMAL, {0, 0, 300, 200}};
    l.fixed[1] = {WS_ICONIC, {}};
    l.fixed[2] = {WS_NORMAL, {-4, 10, 400, 500}};
    l.views = {{0x0306, {WS_ICONIC, {}}}, {0x0306, {WS_NORMAL, {10, 20, 330, 260}}}};
    // Everything is a 16-bit word, low byte first: 44, 1 is 44 + 256 = 300, and 0xFC, 0xFF is -4.
    // A window is its state word, followed by left, top, right and bottom only when the state is
    // normal. Each view has its kind in front, 0x0306 stored as 6, 3.
    const std::vector<std::uint8_t> want = {
        2, 0,                                       // frame maximised, no rectangle
        0, 0, 0, 0, 0, 0, 44, 1, 200, 0,            // Track Sheet
        1, 0,                                       // Song Editor iconic
        0, 0, 0xFC, 0xFF, 10, 0, 0x90, 1, 0xF4, 1,  // Tempo Map
        2, 0,                                       // two views
        6, 3, 1, 0,                                 // Note Editor, iconic
        6, 3, 0, 0, 10, 0, 20, 0, 0x4A, 1, 4, 1,    // Note Editor and its rectangle
    };
    EXPECT_EQ(encode_layout(l), want);
    write_seed("layout", "example.lay", std::string(want.begin(), want.end()));
    Layout back;
    std::string why;
    ASSERT_TRUE(decode_layout(want.data(), want.size(), back, why)) << why;
    EXPECT_EQ(back.frame, l.frame);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(back.fixed[i], l.fixed[i]);
    EXPECT_EQ(back.views, l.views);
}

TEST(LayoutFile, ADamagedLayoutIsRefusedWhole) {
    Layout l;
    // A normal frame puts its rectangle right after the state word: left in bytes 2 and 3, right
    // in bytes 6 and 7. The damaged copies below rely on these offsets.
    l.frame = {WS_NORMAL, {0, 0, 800, 600}};
    for (auto& f : l.fixed) f.state = WS_ICONIC;
    l.views = {{0x0306, {WS_NORMAL, {10, 20, 330, 260}}}};
    const std::vector<std::uint8_t> good = encode_layout(l);
    {
        // The undamaged bytes must decode first, otherwise the refusals below would prove nothing
        // about the damage.
        Layout out;
        std::string why;
        ASSERT_TRUE(decode_layout(good.data(), good.size(), out, why)) << why;
    }
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"cut in the last rectangle", {good.begin(), good.end() - 1}});
    auto extra = good;
    // Two bytes make a whole word, so the length stays even and the surplus itself is what must be
    // refused.
    extra.push_back(0);
    extra.push_back(0);
    cases.push_back({"words after the end", extra});
    auto state = good;
    // The known states are 0 normal, 1 iconic and 2 maximised, so 3 is the first unknown one.
    state[0] = 3;
    cases.push_back({"frame state 3", state});
    auto inverted = good;
    // Low byte first, these two bytes make 0x0340 = 832, which puts the left edge beyond the right
    // edge at 800.
    inverted[2] = 0x40; // left 800 + 0x40 > right 800
    inverted[3] = 0x03;
    cases.push_back({"inverted rectangle", inverted});
    Layout many;
    many.frame.state = WS_MAXIMIZED;
    for (auto& f : many.fixed) f.state = WS_MAXIMIZED;
    // One view over the limit; the encoder still writes them all, so it is the decoder that
    // refuses.
    many.views.assign(51, ViewPlace{0x0306, {WS_ICONIC, {}}});
    cases.push_back({"51 views", encode_layout(many)});
    for (const Case& c : cases) {
        Layout out;
        // 7 is not a state the decoder accepts, so finding it afterwards shows that nothing was
        // stored before the failure was noticed.
        out.frame.state = 7; // untouched on failure
        std::string why;
        EXPECT_FALSE(decode_layout(c.bytes.data(), c.bytes.size(), out, why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
        EXPECT_EQ(out.frame.state, 7) << c.what;
    }
    // Dropping one view leaves 50, which must be accepted and so pins the limit exactly.
    many.views.pop_back();
    const auto fifty = encode_layout(many);
    Layout out;
    std::string why;
    EXPECT_TRUE(decode_layout(fifty.data(), fifty.size(), out, why)) << why;
    // With a rectangle for each window the size is 10 bytes for the frame, 30 for the fixed views,
    // 2 for the count and 50 times 12 for the views, 642 in all.
    EXPECT_LE(encode_layout(Layout{{}, {}, std::vector<ViewPlace>(50)}).size(), LAYOUT_MAX_BYTES);
}

// Drives the minute tick by hand, with no real clock or song file: the hooks report the running
// and modal flags of the fixture and record each path to be written. Settings, hooks and the
// changed flag are globals, so they are set up and put back around each test.
class AutosaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        user_settings = UserSettings{};
        user_settings.autosave = 1;
        user_settings.interval = 3;
        // Starts the minute count afresh, so minutes counted in an earlier test cannot bring the
        // first save forward.
        AutosaveRestart();
        autosave_hooks.running = [this] { return running; };
        autosave_hooks.modal = [this] { return modal; };
        // Returns 1 for a successful write and 0 for a failed one, as write_ok says; the path is
        // recorded either way.
        autosave_hooks.write_song = [this](const std::string& p) {
            written.push_back(p);
            return write_ok ? 1 : 0;
        };
        song_modified = 1;
    }
    void TearDown() override {
        // The hooks hold a pointer to this fixture, so they must be replaced before it is
        // destroyed.
        autosave_hooks = AutosaveHooks{};
        user_settings = UserSettings{};
        song_modified = 0;
    }
    // Minute ticks until the first one that is not Counting.
    std::vector<AutosaveTick> ticks(int n, const std::string& file = "/songs/a.sng", bool midi = false) {
        // Calls the tick exactly n times, whatever it answers, and returns the answers in order.
        std::vector<AutosaveTick> r;
        for (int i = 0; i < n; ++i) r.push_back(AutosaveMinuteTick(file, midi));
        return r;
    }
    ConfigDir cfg;
    bool running = false, modal = false, write_ok = true;
    std::vector<std::string> written;
};

using T = AutosaveTick;

TEST_F(AutosaveTest, WritesTheModifiedSongEveryIntervalMinutes) {
    // With an interval of 3 the third tick is the one that is due; saving clears the changed flag
    // and starts the count again.
    EXPECT_EQ(ticks(3), (std::vector<T>{T::Counting, T::Counting, T::Saved}));
    EXPECT_EQ(song_modified, 0);
    EXPECT_EQ(written, std::vector<std::string>{"/songs/a.sng"});
    // Unmodified: due again after three more minutes, nothing written.
    EXPECT_EQ(ticks(3), (std::vector<T>{T::Counting, T::Counting, T::Unmodified}));
    song_modified = 1;
    EXPECT_EQ(ticks(3).back(), T::Saved);
    EXPECT_EQ(written.size(), 2u);
}

TEST_F(AutosaveTest, IntervalZeroSavesAtEveryTickAndOffStopsTheCount) {
    user_settings.interval = 0;
    // An interval of 0 is due at the very first tick, so no Counting comes before it.
    EXPECT_EQ(ticks(1), std::vector<T>{T::Saved});
    song_modified = 1;
    EXPECT_EQ(ticks(1), std::vector<T>{T::Saved});
    user_settings.interval = 3;
    user_settings.autosave = 0;
    song_modified = 1;
    EXPECT_EQ(ticks(5), std::vector<T>(5, T::Off));
    // Ticks while switched off add nothing, so the five above are not credited once auto-save is
    // on again.
    EXPECT_EQ(autosaveMinutes, 0);
    user_settings.autosave = 1;
    AutosaveRestart(); // as User Setup does when it is switched on
    EXPECT_EQ(ticks(3).back(), T::Saved);
    EXPECT_EQ(written.size(), 3u);
}

TEST_F(AutosaveTest, WaitsWhileRunningOrInAModalLoopThenSavesAtTheNextTick) {
    running = true;
    // The song is due at the third tick but playing, so it is put off; the fourth is Busy again
    // and not Counting, as the due save is kept waiting.
    EXPECT_EQ(ticks(4), (std::vector<T>{T::Counting, T::Counting, T::Busy, T::Busy}));
    running = false;
    modal = true;
    EXPECT_EQ(ticks(1), std::vector<T>{T::Busy});
    EXPECT_TRUE(written.empty());
    modal = false;
    // Saved at once and not after three more minutes, because waiting did not restart the count.
    EXPECT_EQ(ticks(1), std::vector<T>{T::Saved});
}

TEST_F(AutosaveTest, AnUntitledOrMidiSongGoesToTheBackupAndStaysModified) {
    // An empty name leaves no file to write to, so the backup is used. The song stays modified,
    // which is why the next three ticks back it up again; there the MIDI flag sends it to the
    // backup although it has a name.
    EXPECT_EQ(ticks(3, "").back(), T::BackedUp);
    EXPECT_EQ(ticks(3, "/songs/b.mid", true).back(), T::BackedUp);
    EXPECT_EQ(written, (std::vector<std::string>{cfg.config() + "/backup.sng", cfg.config() + "/backup.sng"}));
    EXPECT_EQ(song_modified, 1);
    write_ok = false;
    // A named song whose write fails keeps its changed flag, so the changes still count as
    // unsaved.
    EXPECT_EQ(ticks(3).back(), T::Failed);
    EXPECT_EQ(song_modified, 1);
}

} // namespace
} // namespace quavero
