// What the track dialogs, the Instrument dialog and the Track Sheet's keypad
// steps send, through the engine's direct stream to the virtual-clock driver,
// read back from its log: the bank-select macro before the program change,
// nothing for a track without a channel. Also the Instrument dialog's file
// name and file list.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "driver/backend_virtual.h"
#include "driver/driver.h"
#include "engine/engine.h"
#include "engine/track_commands.h"
#include "engine/track_output.h"
#include "files/bank_macros.h"
#include "files/instrument_db.h"
#include "files/song_state.h"
#include "platform/event_loop.h"
#include "resources/strings.h"
#include "store/track_table.h"
#include "tests/shell/support/shell_fixture.h"
#include "tests/support/song_fixture.h"
#include "tests/support/virtual_engine.h"
#include "views/track_dialogs.h"
#include "views/track_sheet.h"

namespace quavero::test {
namespace {

// Runs `inside` on the modal dialog once it shows; a dialog that `inside`
// meant to close but did not is cancelled, so that the test goes on.
void with_dialog(std::function<void(QDialog*)> inside) {
    QTimer::singleShot(0, [=] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        inside(d);
        if (d->isVisible()) {
            ADD_FAILURE() << "the dialog stayed open";
            d->reject();
        }
    });
}

template <class W> W* ctl(QDialog* d, int id) { return d->findChild<W*>(QStringLiteral("ctl%1").arg(id)); }
void press(QDialog* d, int id) { QTest::mouseClick(ctl<QPushButton>(d, id), Qt::LeftButton); }

// An environment variable set for one test and put back after it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* v = std::getenv(name)) old_ = v;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Entry 0 the built-in synth's form, 1 the standard pair, 2 broken.
constexpr char MACROS[] = "Synth\nHEX CH B0 0 LL 0\nPair\nHEX CH B0 0 HH 0 CH B0 20 LL 0\nBroken\nHEX CH B5 0 0\n";

constexpr int TRK = 2;

class TrackBytes : public SongTest {
protected:
    void SetUp() override {
        SongTest::SetUp();
        previous_ = open_virtual_engine(loop_);
        install_track_output();
        parse_bank_macros(MACROS, sizeof MACROS - 1, "test.mac");
        compile_bank_macros("test.mac");
        instrument_db = InstrumentDb{};
        instrument_db.file = "test.db";
        set_instrument_file("test.db");
        sheet = SheetCursor{};
        select_only_track(TRK);
        sent(); // whatever opening the driver sent
    }
    void TearDown() override {
        close_virtual_engine(previous_);
        clear_bank_macros();
        compile_bank_macros(BANK_MACRO_FILE);
        instrument_db = InstrumentDb{};
        set_instrument_file(INSTRUMENT_FILE);
    }
    // Every message the driver sent since the last call: "port: bytes".
    static std::vector<std::string> sent() {
        EXPECT_TRUE(virtual_advance_us(0));
        std::vector<std::string> out;
        for (const CapturedEvent& e : virtual_take_captured()) {
            std::string s = std::to_string(e.port) + ":";
            for (std::uint8_t b : e.bytes) {
                char hex[4];
                std::snprintf(hex, sizeof hex, " %02X", b);
                s += hex;
            }
            out.push_back(s);
        }
        return out;
    }
    // Track 3 (index 2) on port 2, channel 3, program 10, bank 300 through
    // the standard pair, no volume, pan centre.
    static void preset(int channel) {
        TrackRecord& r = track_records[TRK];
        r.port = 1;
        r.channel = static_cast<std::uint8_t>(channel);
        r.patch = 11;
        r.bank = 301;
        r.bank_macro = 1;
        r.volume = 0;
        r.pan = 64;
    }
    TempDir dir_;
    ScopedEnv config_{"XDG_CONFIG_HOME", dir_.file("config")};
    ScopedEnv data_{"QUAVERO_DATA_DIR", dir_.file("data")};
    QWidget owner_;

private:
    ManualLoop loop_;
    EventLoop* previous_ = nullptr;
};

// A dialog filled in and confirmed.
std::function<void()> dialog(bool (*open)(QWidget*), std::function<void(QDialog*)> fill) {
    return [=] {
        with_dialog([=](QDialog* d) {
            fill(d);
            press(d, 1);
        });
        EXPECT_TRUE(open(nullptr));
    };
}

std::function<void(QDialog*)> field(int id, const char* text, int enable = 0, bool on = true) {
    return [=](QDialog* d) {
        if (enable) {
            ctl<QCheckBox>(d, enable)->setChecked(on);
            emit ctl<QCheckBox>(d, enable)->clicked(on);
        }
        ctl<QLineEdit>(d, id)->setText(text);
    };
}

std::function<void(QDialog*)> bank_with(const char* bank, int equipment) {
    return [=](QDialog* d) {
        field(549, bank)(d);
        ctl<QListWidget>(d, 10)->setCurrentRow(equipment);
    };
}

// The Track Sheet's keypad + or - on a column of the current track.
std::function<void()> keypad(int column, Qt::Key key) {
    return [=] {
        TrackSheet w;
        w.resize(900, 300);
        w.show();
        sheet.current_column = column;
        QTest::keyClick(&w, key, Qt::KeypadModifier);
    };
}

struct Case {
    const char* what;
    std::function<void(TrackRecord&)> change; // from the preset, before acting
    std::function<void()> act;
    std::vector<std::string> want; // on channel 3; on no channel nothing at all
    bool recue = false;            // only the Bank dialog makes the engine re-cue
};

TEST_F(TrackBytes, DialogsAndKeypadSendTheBankMacroBeforeTheProgram) {
    const auto none = [](TrackRecord&) {};
    const Case cases[] = {
        {"Bank, the standard pair", none, dialog(track_bank_dialog, bank_with("300", 1)),
         {"1: B2 00 02", "1: B2 20 2C", "1: C2 0A"}, true},
        {"Bank, the synth's form", none, dialog(track_bank_dialog, bank_with("300", 0)), {"1: B2 00 2C", "1: C2 0A"}, true},
        {"Bank, a broken entry: controllers 0 and 32", none, dialog(track_bank_dialog, bank_with("5", 2)),
         {"1: B2 00 00", "1: B2 20 05", "1: C2 0A"}, true},
        {"Bank disabled: the program alone", none, dialog(track_bank_dialog, field(549, "0", 552, false)),
         {"1: C2 0A"}, true},
        {"Bank without a program", [](TrackRecord& r) { r.patch = 0; }, dialog(track_bank_dialog, bank_with("1", 1)),
         {"1: B2 00 00", "1: B2 20 01"}, true},
        {"Patch", none, dialog(track_patch_dialog, field(384, "20")), {"1: C2 14"}},
        {"Patch disabled", none, dialog(track_patch_dialog, field(384, "20", 555, false)), {}},
        {"Volume", none, dialog(track_volume_dialog, field(406, "90", 556)), {"1: B2 07 5A"}},
        {"Pan", none, dialog(track_pan_dialog, field(423, "-10")), {"1: B2 0A 36"}},
        {"Keypad Bank +", none, keypad(COL_BANK, Qt::Key_Plus), {"1: B2 00 02", "1: B2 20 2D", "1: C2 0A"}},
        {"Keypad Bank + with no entry for the equipment", [](TrackRecord& r) { r.bank_macro = 7; },
         keypad(COL_BANK, Qt::Key_Plus), {"1: B2 00 02", "1: B2 20 2D", "1: C2 0A"}},
        {"Keypad Bank - to none: the program alone", [](TrackRecord& r) { r.bank = 1; },
         keypad(COL_BANK, Qt::Key_Minus), {"1: C2 0A"}},
        {"Keypad Patch -", none, keypad(COL_PATCH, Qt::Key_Minus), {"1: C2 09"}},
        {"Keypad Vol +", [](TrackRecord& r) { r.volume = 101; }, keypad(COL_VOL, Qt::Key_Plus), {"1: B2 07 65"}},
        {"Keypad Pan +", none, keypad(COL_PAN, Qt::Key_Plus), {"1: B2 0A 41"}},
        {"Name", none, dialog(track_name_dialog, field(393, "Bass")), {}},
    };
    for (int channel : {3, 0})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (channel ? "" : ", no channel"));
            preset(channel);
            c.change(track_records[TRK]);
            recue_needed = false;
            c.act();
            EXPECT_EQ(sent(), channel ? c.want : std::vector<std::string>{});
            EXPECT_EQ(recue_needed, c.recue);
        }
    // The broken entry was reported once, when the table was compiled.
    int reports = 0;
    for (const Message& m : sink.shown) reports += m.text.find("test.mac") != std::string::npos;
    EXPECT_EQ(reports, 1);
}

TEST_F(TrackBytes, InstrumentOkSendsAndCancelAfterAnAuditionSendsTheTrackAgain) {
    // Organ: port 1, the track's channel, program 19, bank 5, the synth's form.
    const Instrument organ{"Organ", 0, 0, 20, 6, 0, false};
    auto choose_organ = [](QDialog* d) {
        auto* list = ctl<QListWidget>(d, 543);
        ASSERT_EQ(list->count(), 1);
        list->setCurrentRow(0);
        emit list->itemClicked(list->item(0));
    };
    const std::vector<std::string> audition = {"0: B2 00 05", "0: C2 13"};
    for (int channel : {3, 0}) {
        SCOPED_TRACE(channel ? "channel 3" : "no channel");
        const auto on_channel = [&](std::vector<std::string> v) { return channel ? v : std::vector<std::string>{}; };

        // OK: the chosen instrument's settings, then its bank and program.
        preset(channel);
        instrument_db.records = {organ};
        std::vector<std::string> heard;
        with_dialog([&](QDialog* d) {
            choose_organ(d);
            heard = sent();
            press(d, 1);
        });
        EXPECT_TRUE(instrument_dialog(&owner_));
        EXPECT_EQ(heard, on_channel(audition));
        EXPECT_EQ(sent(), on_channel(audition));
        EXPECT_STREQ(track_records[TRK].instrument, "Organ");
        EXPECT_EQ(track_records[TRK].port, 0);
        EXPECT_EQ(track_records[TRK].bank, 6);
        EXPECT_EQ(track_records[TRK].patch, 20);
        EXPECT_EQ(track_records[TRK].bank_macro, 0);

        // Cancel after hearing it: the track's own bank and program again,
        // and the track as it was.
        preset(channel);
        set_fixed_text(track_records[TRK].instrument, "");
        const TrackRecord before = track_records[TRK];
        with_dialog([&](QDialog* d) {
            choose_organ(d);
            heard = sent();
            press(d, 2);
        });
        EXPECT_FALSE(instrument_dialog(&owner_));
        EXPECT_EQ(heard, on_channel(audition));
        EXPECT_EQ(sent(), on_channel({"1: B2 00 02", "1: B2 20 2C", "1: C2 0A"}));
        EXPECT_EQ(std::memcmp(&before, &track_records[TRK], sizeof before), 0);
    }
}

TEST_F(TrackBytes, InstrumentFileNameMustBeBareAndShortAndTheListHasEachDatabaseOnce) {
    namespace fs = std::filesystem;
    const fs::path config = dir_.file("config") + "/quavero", data = dir_.file("data");
    fs::create_directories(config);
    fs::create_directories(data / "dir.db");
    for (const fs::path& f : {config / "mine.db", config / "both.db", data / "both.db", data / "gm.db",
                              data / "far-too-long.db", data / "notes.txt"})
        std::ofstream(f).put('\0');
    preset(3);
    QStringList listed;
    // Each refused name leaves the dialog open and the track untouched.
    const char* bad[] = {"", "sub/x.db", "../x.db", "thirteen.db.x"};
    int refused = 0;
    with_dialog([&](QDialog* d) {
        auto* combo = ctl<QComboBox>(d, 490);
        for (int i = 0; i < combo->count(); ++i) listed << combo->itemText(i);
        EXPECT_EQ(combo->currentText(), "test.db");
        ctl<QLineEdit>(d, 368)->setText("Lead");
        for (const char* name : bad) {
            combo->setEditText(name);
            const std::size_t shown = sink.shown.size();
            press(d, 1);
            EXPECT_EQ(sink.shown.size(), shown + 1) << name;
            EXPECT_EQ(sink.shown.back().number, S_INVALID_ENTRY) << name;
            refused += d->isVisible();
        }
        // New empties the name: OK still refuses, also with no instrument.
        press(d, 13);
        ctl<QLineEdit>(d, 368)->clear();
        press(d, 1);
        EXPECT_EQ(sink.shown.back().number, S_INVALID_ENTRY);
        refused += d->isVisible();
        combo->setEditText("lead");
        ctl<QLineEdit>(d, 368)->setText("Lead");
        press(d, 1);
    });
    EXPECT_TRUE(instrument_dialog(&owner_));
    EXPECT_EQ(listed, (QStringList{"both.db", "gm.db", "mine.db"}));
    EXPECT_EQ(refused, 5);
    EXPECT_EQ(instrument_db.file, "lead.db");
    EXPECT_STREQ(instrument_file, "lead.db"); // the song names it, so it comes back with the song
    EXPECT_TRUE(fs::exists(config / "lead.db"));
    EXPECT_EQ(fs::file_size(config / "lead.db"), INSTRUMENT_RECORD_SIZE);
    EXPECT_STREQ(track_records[TRK].instrument, "Lead");

    // Cancel after New puts the database and its name back.
    instrument_db.records = {Instrument{"Organ", 0, 0, 20, 6, 0, false}};
    with_dialog([&](QDialog* d) {
        press(d, 13);
        EXPECT_EQ(ctl<QListWidget>(d, 543)->count(), 0);
        press(d, 2);
    });
    EXPECT_FALSE(instrument_dialog(&owner_));
    EXPECT_EQ(instrument_db.file, "lead.db");
    EXPECT_STREQ(instrument_file, "lead.db");
    EXPECT_EQ(instrument_db.records.size(), 1u);
}

TEST_F(TrackBytes, InstrumentListAnswersTheKeysAndTypingOnlyHighlights) {
    // Organ: the track's channel, program 19, bank 5, the standard pair.
    const Instrument organ{"Organ", 0, 0, 20, 6, 1, false}, piano{"Piano", 0, 0, 1, 0, 1, false};
    for (int channel : {3, 0}) {
        SCOPED_TRACE(channel ? "channel 3" : "no channel");
        preset(channel);
        track_records[TRK].bank_macro = 0;
        instrument_db.records = {organ, piano};
        std::vector<std::string> heard;
        int macro_while_open = -1;
        with_dialog([&](QDialog* d) {
            auto* list = ctl<QListWidget>(d, 543);
            auto* name = ctl<QLineEdit>(d, 368);
            auto* del = ctl<QPushButton>(d, 9);
            EXPECT_FALSE(del->isEnabled());
            // Typing highlights Piano: Delete may act on it, nothing is filled.
            name->clear();
            QTest::keyClicks(name, "pi");
            EXPECT_EQ(name->text(), "pi");
            EXPECT_EQ(list->selectedItems().value(0)->text(), "Piano");
            EXPECT_TRUE(del->isEnabled());
            EXPECT_EQ(ctl<QLineEdit>(d, 384)->text(), "10");
            EXPECT_TRUE(sent().empty());
            // Up chooses Organ as a click would.
            list->setFocus();
            QTest::keyClick(list, Qt::Key_Up);
            EXPECT_EQ(name->text(), "Organ");
            EXPECT_EQ(ctl<QLineEdit>(d, 384)->text(), "19");
            EXPECT_TRUE(del->isEnabled());
            heard = sent();
            macro_while_open = track_records[TRK].bank_macro;
            press(d, 2);
        });
        EXPECT_FALSE(instrument_dialog(&owner_));
        // Heard at once on a channel; without one the equipment is not even set.
        const std::vector<std::string> audition = {"0: B2 00 00", "0: B2 20 05", "0: C2 13"};
        EXPECT_EQ(heard, channel ? audition : std::vector<std::string>{});
        EXPECT_EQ(macro_while_open, channel ? 1 : 0);
        sent();
    }
}

TEST_F(TrackBytes, InstrumentNamesAreCutOnACharacterAndChosenOnesKeptWhole) {
    preset(3);
    const struct {
        const char* what;
        Instrument record; // the database's only one
        const char* typed; // nullptr: the record chosen from the list
        std::string want;  // the track's and the database's name
        std::size_t records;
    } cases[] = {
        {"typed past 19 bytes inside a character", {"Organ", 0, 0, 20, 6, 0, false}, "Electric Grand Pno\xc3\xa9",
         "Electric Grand Pno", 2},
        {"a 20-byte name chosen", {"Twenty characters!!!", 0, 0, 20, 6, 0, false}, nullptr, "Twenty characters!!!", 1},
        {"a Latin-1 name chosen", {"Caf\xe9", 0, 0, 20, 6, 0, false}, nullptr, "Caf\xe9", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        instrument_db.records = {c.record};
        with_dialog([&](QDialog* d) {
            if (c.typed) ctl<QLineEdit>(d, 368)->setText(QString::fromUtf8(c.typed));
            else ctl<QListWidget>(d, 543)->setCurrentRow(0);
            press(d, 1);
        });
        EXPECT_TRUE(instrument_dialog(&owner_));
        EXPECT_EQ(std::string(track_records[TRK].instrument), c.want);
        ASSERT_EQ(instrument_db.records.size(), c.records);
        EXPECT_EQ(instrument_db.records.back().name, c.want);
    }
    // The equipment list shows a UTF-8 name as UTF-8.
    const char utf8[] = "B\xc3\xa4ss\nHEX CH B0 0 LL 0\n";
    parse_bank_macros(utf8, sizeof utf8 - 1, "test.mac");
    with_dialog([](QDialog* d) {
        EXPECT_EQ(ctl<QListWidget>(d, 10)->item(0)->text(), QString::fromUtf8("B\xc3\xa4ss"));
        press(d, 2);
    });
    EXPECT_FALSE(instrument_dialog(&owner_));
}

TEST_F(TrackBytes, LinksLabelsNumberTheLinesInView) {
    std::vector<int> links;
    for (int i = 1; i <= 20; ++i) links.push_back(i);
    ASSERT_TRUE(set_links(TRK, links));
    with_dialog([](QDialog* d) {
        auto* list = ctl<QListWidget>(d, 101);
        auto label = [d](int id) { return ctl<QLabel>(d, id)->text(); };
        if (const char* dir = std::getenv("QUAVERO_SCREENSHOTS")) d->grab().save(QString::fromUtf8(dir) + "/links.png");
        // Opened on the final "0": the view shows the last lines.
        const int top = list->indexAt(QPoint(1, 1)).row();
        EXPECT_GT(top, 0);
        EXPECT_EQ(label(201), QString::number(top + 1));
        EXPECT_EQ(label(210), QString::number(top + 10));
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Home);
        EXPECT_EQ(label(201), "1");
        EXPECT_EQ(label(210), "10");
        QTest::keyClick(list, Qt::Key_PageDown);
        QTest::keyClick(list, Qt::Key_PageDown);
        EXPECT_EQ(label(201), QString::number(list->indexAt(QPoint(1, 1)).row() + 1));
        EXPECT_NE(label(201), "1");
        press(d, 2);
    });
    EXPECT_FALSE(track_links_command(&owner_));
}

TEST_F(TrackBytes, PortAndEquipmentBeyondTheirListsAreKept) {
    // Two outputs and three macros; the tracks hold values past both.
    preset(3);
    track_records[TRK].port = 5;
    track_records[TRK].bank_macro = 7;
    with_dialog([](QDialog* d) {
        EXPECT_EQ(ctl<QListWidget>(d, 100)->count(), 2);
        EXPECT_TRUE(ctl<QListWidget>(d, 100)->selectedItems().isEmpty());
        press(d, 1);
    });
    EXPECT_FALSE(track_port_dialog(&owner_));
    EXPECT_EQ(track_records[TRK].port, 5);

    // Bank without a chosen equipment: the track keeps its own.
    with_dialog([](QDialog* d) {
        EXPECT_TRUE(ctl<QListWidget>(d, 10)->selectedItems().isEmpty());
        field(549, "4")(d);
        press(d, 1);
    });
    EXPECT_TRUE(track_bank_dialog(&owner_));
    EXPECT_EQ(track_records[TRK].bank, 5);
    EXPECT_EQ(track_records[TRK].bank_macro, 7);

    // The Instrument dialog's OK alike.
    with_dialog([](QDialog* d) {
        EXPECT_TRUE(ctl<QListWidget>(d, 10)->selectedItems().isEmpty());
        ctl<QLineEdit>(d, 368)->setText("Lead");
        ctl<QLineEdit>(d, 546)->setText("1");
        press(d, 1);
    });
    EXPECT_TRUE(instrument_dialog(&owner_));
    EXPECT_STREQ(track_records[TRK].instrument, "Lead");
    EXPECT_EQ(track_records[TRK].bank_macro, 7);
}

} // namespace
} // namespace quavero::test

namespace quavero::test {
namespace {

class ProgramMacros : public ShellTest {
protected:
    void SetUp() override {
        auto_start = false;
        ShellTest::SetUp();
    }
};

TEST_F(ProgramMacros, StartUpReportsEachFaultOfTheUsersMacroFileOnce) {
    const std::string own = dir.file("config") + "/quavero";
    std::filesystem::create_directories(own);
    std::ofstream(own + "/banksel.mac") << "A name far over twenty characters\nHEX CH B0 0 LL 0\nBad\nHEX CH B0 0 300\n";
    ASSERT_TRUE(start());
    std::vector<int> reports;
    for (const Message& m : sink.shown)
        if (m.text.find("banksel.mac") != std::string::npos) reports.push_back(m.number);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NE(reports[0], reports[1]);
    EXPECT_EQ(macro_count, 2);
}

} // namespace
} // namespace quavero::test
