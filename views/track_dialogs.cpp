/*
 * Puts up the dialogs that change track settings and carries out track commands by number. A
 * settings dialog is filled from the current track, and an accepted value is written to the
 * selected tracks, sent to the outputs where it concerns the sound, and reported as a change to
 * the song. The name dialog differs in going through the selected tracks one after another, and
 * the instrument dialog in working on live data that it puts back on cancel. run_track_command and
 * edit_track_cell pick the function for a command id or a table column. Tracks count from 0 in the
 * code and from 1 where the user picks one.
 */
#include "views/track_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "engine/engine.h"
#include "engine/track_commands.h"
#include "engine/track_output.h"
#include "files/bank_macros.h"
#include "files/file_io.h"
#include "files/instrument_db.h"
#include "files/song_state.h"
#include "platform/paths.h"
#include "resources/strings.h"
#include "shell/beep.h"
#include "shell/table_dialog.h"
#include "shell/template_dialog.h"
#include "shell/view_registry.h"
#include "store/reports.h"
#include "store/song_header.h"
#include "store/song_hooks.h"
#include "store/track_table.h"

namespace quavero {

namespace {

// Asked before a dialog opens. Settings that go through changed() are refused while the sequencer
// runs, as are instruments and links; name, patch, volume and pan use a direct change and can be
// edited during playback.
bool running() { return sequencer_running(); }
TrackRecord& rec(int t) { return track_records[t]; }

// Visits the tracks in ascending order and passes the 0-based index, so f may edit the record
// through rec(). With no track selected f does not run.
template <typename F> void for_selected(F f) {
    for (int t = 0; t < NUM_TRACKS; ++t)
        if (rec(t).selected) f(t);
}

// The default of -1 names no single track, which suits an edit that has gone over the whole
// selection.
void changed(int trk = -1) { mark_modified(SongChange{ChangeKind::TrackSettings, trk}); }
// Program, volume, pan and names: sent at once or never played, no re-cue.
void changed_without_recue() { mark_modified(direct_setting_change(-1)); }

QString text_of(const char* bytes) { return QString::fromUtf8(display_text(bytes).c_str()); }

// A value with spin buttons that wrap and an Enable box.
class ValueDialog : public TemplateDialog {
public:
    // Takes four control ids, then the limits, both inclusive and given as the user sees them. The
    // stored form is the caller's business: banks, patches and volumes are kept one higher than
    // shown, so that 0 can mean none.
    ValueDialog(const char* name, QWidget* owner, int field, int up, int down, int enable, int lo, int hi)
        : TemplateDialog(name, owner), field_(field), up_(up), down_(down), enable_(enable), lo_(lo), hi_(hi) {}
    void set(int value, bool enabled) {
        if (auto* e = control_as<QLineEdit>(field_)) e->setText(QString::number(value));
        if (auto* c = control_as<QCheckBox>(enable_)) c->setChecked(enabled);
        enable_field(enabled);
    }
    bool enabled() const {
        auto* c = control_as<QCheckBox>(enable_);
        return c && c->isChecked();
    }
    // Text that is no number gives lo_ - 1, a value just outside the range, so one range test
    // catches both bad text and bad numbers. With limits 1 to 16, an empty field reads as 0 and is
    // refused at OK.
    int value() const {
        auto* e = control_as<QLineEdit>(field_);
        bool ok = false;
        const int v = e ? e->text().trimmed().toInt(&ok) : 0;
        return ok ? v : lo_ - 1;
    }
    // Checked at OK before the caller changes any track.
    std::function<bool()> extra_check;

protected:
    void on_command(int id) override {
        if (id == up_ || id == down_) {
            int v = value();
            // A field holding anything out of range restarts at the low end whichever button was
            // pressed. Otherwise the ends meet: with 1 to 16, up from 16 gives 1 and down from 1
            // gives 16.
            if (v < lo_ || v > hi_) v = lo_;
            else if (id == up_) v = v >= hi_ ? lo_ : v + 1;
            else v = v <= lo_ ? hi_ : v - 1;
            if (auto* e = control_as<QLineEdit>(field_)) e->setText(QString::number(v));
            return;
        }
        if (id == enable_) {
            enable_field(enabled());
            return;
        }
        // With the Enable box clear the number is not checked, because the callers then store 0
        // without reading it. A bad number keeps the dialog open with the text selected for
        // retyping, so after exec() returns 1 an enabled value is within the limits.
        if (id == 1 && enabled() && (value() < lo_ || value() > hi_)) {
            show_message(S_OUT_OF_RANGE, Icon::Warning);
            if (auto* e = control_as<QLineEdit>(field_)) {
                e->setFocus();
                e->selectAll();
            }
            return;
        }
        TemplateDialog::on_command(id);
    }

private:
    // The spin buttons follow the box together with the field; otherwise they could still change a
    // number that is switched off.
    void enable_field(bool on) {
        for (int id : {field_, up_, down_})
            if (QWidget* w = control(id)) w->setEnabled(on);
    }
    int field_, up_, down_, enable_, lo_, hi_;
};

// Rows are added in table order and the list is not sorted here, so a row number is also the index
// into bank_macros and can be stored in a track as it is.
void fill_equipment(QListWidget* list, int selected) {
    if (!list) return;
    // Filling is nobody's choice: the Instrument dialog's handler stays quiet.
    const QSignalBlocker quiet(list);
    list->clear();
    for (int i = 0; i < macro_count; ++i) list->addItem(text_of(bank_macros[i].name));
    // An index the table does not hold selects nothing, so that OK keeps it.
    if (selected >= 0 && selected < macro_count) list->setCurrentRow(selected);
}

// The selected line, or -1. Not the current one: a list given the focus
// makes its first line current without anyone choosing it.
int selected_row(const QListWidget* list) {
    if (!list) return -1;
    const QList<QListWidgetItem*> s = list->selectedItems();
    return s.isEmpty() ? -1 : list->row(s.front());
}

// The value to keep is passed in per track, so an OK without a selection leaves different tracks
// with their different settings. The instrument dialog passes -1 instead, to learn that nothing
// was selected.
int equipment_of(QListWidget* list, int keep) {
    // No selection or no table: the track keeps what it has.
    const int row = selected_row(list);
    if (row < 0 || row >= macro_count) return keep;
    return row;
}

} // namespace

// Runs one dialog per selected track and returns true if at least one name was accepted. Names
// accepted before a cancel stay in place, since each is stored as soon as its own dialog closes.
bool track_name_dialog(QWidget* owner) {
    bool any = false;
    bool first = true;
    bool cancelled = false;
    for (int t = 0; t < NUM_TRACKS; ++t) {
        if (!rec(t).selected) continue;
        // The question comes before the next selected track, not straight after the cancel, so
        // cancelling on the last one, or with a single track selected, asks nothing.
        if (!first && cancelled && ask_message(S_CONTINUE_QUESTION, Buttons::YesNo) != Answer::Yes) break;
        first = false;
        // The buffer is zeroed and at most TRACK_NAME_LEN - 1 bytes are copied in, so the text is
        // terminated even when the record's field is full.
        char name[TRACK_NAME_LEN * 4] = {};
        std::memcpy(name, rec(t).name, TRACK_NAME_LEN - 1);
        const DialogItem items[] = {{393, 1, DI_TEXT, name, 0, 0, TRACK_NAME_LEN - 1, nullptr}};
        cancelled = RunTableDialog(MakeDialogTable("TRKNAME", items), owner) != 1;
        if (cancelled) continue;
        set_fixed_text(rec(t).name, name);
        notify_song_changed(direct_setting_change(t));
        any = true;
    }
    if (any) song_modified = 1;
    return any;
}

bool track_status_dialog(QWidget* owner) {
    if (running()) return false;
    const int cur = current_track_or_none();
    // play_status counts from 1 and the radio group from 0: status 2 presets the second button,
    // and the second button is stored as 2 again. A status of 0, or no current track, presets the
    // first button.
    std::int16_t choice = cur >= 0 && rec(cur).play_status >= 1 ? static_cast<std::int16_t>(rec(cur).play_status - 1) : 0;
    const DialogItem items[] = {{410, 1, DI_RADIO, &choice, 410, 411, 0, nullptr}};
    if (RunTableDialog(MakeDialogTable("TRKSTATUS", items), owner) != 1) return false;
    for_selected([&](int t) { rec(t).play_status = static_cast<std::uint8_t>(choice + 1); });
    changed();
    return true;
}

bool track_mode_dialog(QWidget* owner) {
    if (running()) return false;
    const int cur = current_track_or_none();
    // A Setup track presets no button; OK without a choice keeps each mode.
    std::int16_t choice = cur >= 0 ? (rec(cur).mode <= 2 ? static_cast<std::int16_t>(rec(cur).mode) : -1) : 0;
    const DialogItem items[] = {{420, 1, DI_RADIO, &choice, 420, 422, 0, nullptr}};
    if (RunTableDialog(MakeDialogTable("TRKMODE", items), owner) != 1) return false;
    // A choice of -1 means that no button was pressed. Leaving here keeps it from being cast to a
    // byte and written as mode 255.
    if (choice < 0 || choice > 2) return false;
    for_selected([&](int t) { rec(t).mode = static_cast<std::uint8_t>(choice); });
    changed();
    return true;
}

bool track_port_dialog(QWidget* owner) {
    if (running()) return false;
    TemplateDialog d("TRKPORT", owner);
    auto* list = d.control_as<QListWidget>(100);
    // A negative answer from the driver counts as no ports. The list is then empty, nothing can be
    // selected and the tracks keep their ports.
    const int ports = std::max<std::int32_t>(drv_get(DP_NUM_OUTPUTS), 0);
    for (int i = 0; i < ports && list; ++i) {
        char name[128] = {};
        drv_port_name(name, sizeof name, i, 0);
        list->addItem(QString::fromUtf8(name));
    }
    const int cur = current_track_or_none();
    // A port beyond the list selects nothing, so that OK keeps it.
    const int preset = cur >= 0 ? int(rec(cur).port) : 0;
    if (list && preset < ports) list->setCurrentRow(preset);
    const int port = d.exec() == 1 ? selected_row(list) : -1;
    if (port < 0) return false; // no selection: ports stay
    for_selected([&](int t) { rec(t).port = static_cast<std::uint8_t>(port); });
    changed();
    // Runs after the records hold the new port, since the echo follows the current track's
    // settings and takes no argument that would carry them.
    route_echo_current();
    return true;
}

// Channel 0 in a record means that the track sets no channel. It is shown as a clear Enable box
// with 1 waiting in the field, and a clear box at OK writes 0 back; a ticked box writes 1 to 16
// unchanged.
bool track_channel_dialog(QWidget* owner) {
    if (running()) return false;
    ValueDialog d("TRKCHAN", owner, 210, 211, 212, 554, 1, 16);
    const int cur = current_track_or_none();
    const int ch = cur >= 0 ? rec(cur).channel : 0;
    d.set(ch == 0 ? 1 : ch, ch != 0);
    if (d.exec() != 1) return false;
    const int v = d.enabled() ? d.value() : 0;
    for_selected([&](int t) { rec(t).channel = static_cast<std::uint8_t>(v); });
    route_echo_current();
    changed();
    return true;
}

// The limits of -127 and 127 let the value fit the signed byte it is stored in. With no current
// track the field starts at 0, and OK gives all selected tracks the same value.
bool track_pitch_dialog(QWidget* owner) {
    if (running()) return false;
    const int cur = current_track_or_none();
    std::int16_t v = cur >= 0 ? rec(cur).pitch : 0;
    const DialogItem items[] = {{400, 1, DI_INT, &v, -127, 127, 0, nullptr},
                                {401, 1, DI_SPIN_UP, nullptr, 0, 0, 0, nullptr},
                                {402, 1, DI_SPIN_DOWN, nullptr, 0, 0, 0, nullptr}};
    if (RunTableDialog(MakeDialogTable("TRKPITCH", items), owner) != 1) return false;
    for_selected([&](int t) { rec(t).pitch = static_cast<std::int8_t>(v); });
    changed();
    return true;
}

bool track_bank_dialog(QWidget* owner) {
    if (running()) return false;
    ValueDialog d("TRKBANK", owner, 549, 550, 551, 552, 0, 16383);
    const int cur = current_track_or_none();
    const int bank = cur >= 0 ? rec(cur).bank : 0;
    // Banks are stored one higher than shown, because 0 stands for no bank. A stored 1 appears as
    // bank 0 with the box ticked, a stored 0 as bank 0 with the box clear, and the top bank 16383
    // is stored as 16384, which still fits 16 bits.
    d.set(bank == 0 ? 0 : bank - 1, bank != 0);
    auto* list = d.control_as<QListWidget>(10);
    fill_equipment(list, cur >= 0 ? rec(cur).bank_macro : 0);
    if (d.exec() != 1) return false;
    const int v = d.enabled() ? d.value() + 1 : 0;
    for_selected([&](int t) {
        rec(t).bank = static_cast<std::uint16_t>(v);
        rec(t).bank_macro = static_cast<std::uint8_t>(equipment_of(list, rec(t).bank_macro));
        // The bank goes out before the program: in MIDI a bank select takes effect with the
        // program change that follows it.
        send_bank(t);
        send_program(t);
    });
    changed();
    return true;
}

namespace {
// Shared by patch and volume, which differ in their control ids, the record member and the
// function that sends the result. Both are 0 to 127 on screen and 1 to 128 in the record, with 0
// for none, so a patch shown as 40 is stored as 41.
bool program_like(QWidget* owner, const char* name, int field, int up, int down, int enable,
                  std::uint8_t TrackRecord::*member, void (*send)(int)) {
    ValueDialog d(name, owner, field, up, down, enable, 0, 127);
    const int cur = current_track_or_none();
    const int value = cur >= 0 ? rec(cur).*member : 0;
    d.set(value == 0 ? 0 : value - 1, value != 0);
    if (d.exec() != 1) return false;
    const int v = d.enabled() ? d.value() + 1 : 0;
    for_selected([&](int t) {
        rec(t).*member = static_cast<std::uint8_t>(v);
        // The record is written first, because the send function is given just the track number
        // and has to find the new value there.
        send(t);
    });
    changed_without_recue();
    return true;
}
} // namespace

bool track_patch_dialog(QWidget* owner) {
    return program_like(owner, "TRKPATCH", 384, 385, 386, 555, &TrackRecord::patch, send_program);
}

bool track_volume_dialog(QWidget* owner) {
    return program_like(owner, "TRKVOLUME", 406, 407, 408, 556, &TrackRecord::volume, send_volume);
}

// Pan is stored as 0 to 127 and shown around a centre of 0: a stored 64 appears as 0, a stored 100
// as 36, and an entry of -64 is stored as 0. There is no Enable box, so OK gives every selected
// track a pan.
bool track_pan_dialog(QWidget* owner) {
    const int cur = current_track_or_none();
    std::int16_t v = cur >= 0 ? static_cast<std::int16_t>(rec(cur).pan - 64) : 0;
    const DialogItem items[] = {{423, 1, DI_INT, &v, -64, 63, 0, nullptr},
                                {424, 1, DI_SPIN_UP, nullptr, 0, 0, 0, nullptr},
                                {425, 1, DI_SPIN_DOWN, nullptr, 0, 0, 0, nullptr}};
    if (RunTableDialog(MakeDialogTable("TRKPAN", items), owner) != 1) return false;
    for_selected([&](int t) {
        rec(t).pan = static_cast<std::uint8_t>(v + 64);
        send_pan(t);
    });
    changed_without_recue();
    return true;
}

// ---- the instrument dialog ---------------------------------------------------

namespace {

// Edits an instrument record and applies it to the selected tracks. Loading, clearing and deleting
// act on the global instrument_db while the dialog is open, so the constructor copies what may
// change and cancel() puts it back. Choosing a list line fills the fields and may sound the
// instrument; ok() checks the fields, updates the database and then the tracks.
class InstrumentDialog : public TemplateDialog {
public:
    explicit InstrumentDialog(QWidget* owner) : TemplateDialog("TRKINSTRUMENT", owner) {
        cur_ = current_track_or_none();
        // The copies are taken before any control can act on the originals. The database is copied
        // whole, as it may be emptied or replaced by another file before the user cancels.
        saved_db_ = instrument_db;
        saved_song_file_ = instrument_file;
        saved_macro_ = cur_ >= 0 ? rec(cur_).bank_macro : 0;
        name_ = control_as<QLineEdit>(368);
        list_ = control_as<QListWidget>(543);
        equip_ = control_as<QListWidget>(10);
        file_ = control_as<QComboBox>(490);
        if (list_) list_->setSortingEnabled(true);
        fill_files();
        fill_list();
        const TrackRecord* r = cur_ >= 0 ? &rec(cur_) : nullptr;
        if (name_ && r) name_->setText(text_of(r->instrument));
        set_field(546, r ? r->port + 1 : 1);
        set_value(210, 554, r ? r->channel : 0, r && r->channel ? r->channel : 1);
        set_value(549, 552, r ? r->bank : 0, r && r->bank ? r->bank - 1 : 0);
        set_value(384, 555, r ? r->patch : 0, r && r->patch ? r->patch - 1 : 0);
        fill_equipment(equip_, r ? r->bank_macro : default_bank_macro);
        // textEdited reports typing and not setText(), so the name that choose() puts in the field
        // does not come back here to search the list.
        if (name_)
            connect(name_, &QLineEdit::textEdited, this, [this](const QString& t) {
                // Typing highlights a match; only a list selection fills the fields.
                if (!list_) return;
                for (int i = 0; i < list_->count(); ++i)
                    if (list_->item(i)->text().startsWith(t, Qt::CaseInsensitive)) {
                        // With its signals held back the list shows the match without running
                        // choose(), which would overwrite the name being typed with the full one
                        // and send a program change.
                        QSignalBlocker b(list_);
                        list_->setCurrentRow(i);
                        break;
                    }
                update_delete();
            });
        // By mouse or keys alike.
        if (list_)
            connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
                const int row = selected_row(list_);
                update_delete();
                if (row >= 0) choose(list_->item(row));
            });
        // A click on the line that typing highlighted chooses it too.
        if (list_)
            connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* it) {
                if (it != chosen_) choose(it);
            });
        if (equip_)
            connect(equip_, &QListWidget::itemSelectionChanged, this, [this] {
                const int row = selected_row(equip_);
                if (cur_ >= 0 && row >= 0) rec(cur_).bank_macro = static_cast<std::uint8_t>(row);
            });
        if (file_)
            connect(file_, &QComboBox::activated, this, [this](int) {
                const std::string n = file_name();
                if (n.empty()) return invalid_file();
                load_instruments(n);
                set_instrument_file(n);
                fill_list();
            });
        update_delete();
    }

protected:
    void on_command(int id) override {
        switch (id) {
        // The up button is the first id of each pair. Limits here are for stepping alone; ok()
        // tests the port against the number of outputs the driver reports.
        case 547: case 548: step(546, id == 547, 1, 256); return;
        case 211: case 212: step(210, id == 211, 1, 16); return;
        case 550: case 551: step(549, id == 550, 0, 16383); return;
        case 385: case 386: step(384, id == 385, 0, 127); return;
        case 554: case 552: case 555: enable_fields(); return;
        case 9: delete_selected(); return;
        case 13:
            // Starts an empty database without a name. OK is then refused until a valid file name
            // is entered. The choice is forgotten as well, because its index would point past the
            // end of the emptied records.
            instrument_db.records.clear();
            use_file("");
            if (list_) list_->clear();
            forget_choice();
            if (file_) file_->setEditText("");
            update_delete();
            return;
        // Saves under the name in the combo and stays open. The name is set first, since
        // save_instruments is not given one. Cancelling afterwards restores the database in memory
        // but does not write the file again.
        case 17: {
            const std::string n = file_name();
            if (n.empty()) return invalid_file();
            use_file(n);
            save_instruments();
            mark_modified(SongChange{ChangeKind::TrackSettings});
            return;
        }
        case 1: ok(); return;
        case 2: cancel(); return;
        default: TemplateDialog::on_command(id);
        }
    }
    // Qt calls this for Escape and for closing the window. Both must take the same way out as the
    // Cancel button, or the live edits would remain.
    void reject() override { cancel(); }

private:
    QLineEdit* edit(int id) const { return control_as<QLineEdit>(id); }
    QCheckBox* check(int id) const { return control_as<QCheckBox>(id); }
    // A missing control or text that is no number gives -1. That lies below every lower limit used
    // in this dialog, so ok() refuses it and step() starts over at the low end.
    int field(int id) const {
        bool ok = false;
        const int v = edit(id) ? edit(id)->text().trimmed().toInt(&ok) : 0;
        return ok ? v : -1;
    }
    void set_field(int id, int v) {
        if (edit(id)) edit(id)->setText(QString::number(v));
    }
    // raw is the value as stored and decides the tick; shown is the number put in the field. A
    // stored bank of 5 is passed as raw 5 and shown 4, while a raw 0 clears the box and leaves the
    // shown number greyed.
    void set_value(int id, int enable, int raw, int shown) {
        set_field(id, shown);
        if (check(enable)) check(enable)->setChecked(raw != 0);
        enable_fields();
    }
    void enable_fields() {
        const std::pair<int, int> pairs[] = {{210, 554}, {549, 552}, {384, 555}};
        for (auto [f, e] : pairs)
            if (edit(f) && check(e)) edit(f)->setEnabled(check(e)->isChecked());
    }
    void step(int id, bool up, int lo, int hi) {
        int v = field(id);
        if (v < lo || v > hi) v = lo;
        else v = up ? (v >= hi ? lo : v + 1) : (v <= lo ? hi : v - 1);
        set_field(id, v);
    }
    // The database named in the file combo, or empty when the text is no
    // valid name (empty after New, a directory part, too long).
    std::string file_name() const {
        return file_ ? instrument_file_name(file_->currentText().trimmed().toStdString()) : instrument_db.file;
    }
    // The database in use is also the one the song names, so that it comes
    // back with the song.
    static void use_file(const std::string& n) {
        instrument_db.file = n;
        set_instrument_file(n);
    }
    void invalid_file() {
        show_message(S_INVALID_ENTRY, Icon::Warning);
        if (file_) {
            file_->setFocus();
            if (QLineEdit* e = file_->lineEdit()) e->selectAll();
        }
    }
    // A name is read from the user's directory before the shipped one, so
    // each is listed once, and only names the song's field can hold.
    void fill_files() {
        if (!file_) return;
        file_->clear();
        QStringList names;
        for (const std::string& dir : {config_dir(), data_dir()})
            for (const QString& n : QDir(QString::fromStdString(dir)).entryList({"*.db"}, QDir::Files | QDir::Readable))
                if (!names.contains(n) && instrument_file_name(n.toStdString()) == n.toStdString()) names << n;
        names.sort(Qt::CaseInsensitive);
        file_->addItems(names);
        // Comes after addItems(), because adding to an empty combo makes the first item current
        // and would replace the name of the database in use.
        file_->setEditText(QString::fromStdString(instrument_db.file));
    }
    void fill_list() {
        if (!list_) return;
        forget_choice();
        list_->clear();
        for (std::size_t i = 0; i < instrument_db.records.size(); ++i) {
            const Instrument& in = instrument_db.records[i];
            if (in.delete_mark) continue;
            auto* it = new QListWidgetItem(text_of(in.name.c_str()), list_);
            // The list is sorted, so a row says nothing about the place in the database. Each line
            // carries its record index, and code that needs the record reads it from here.
            it->setData(Qt::UserRole, static_cast<int>(i));
        }
        update_delete();
    }
    void update_delete() {
        if (QWidget* d = control(9)) d->setEnabled(selected_row(list_) >= 0);
    }
    // Must run before the lines are deleted. A kept pointer could equal the address of a line
    // created later, and a click on that line would pass for one already chosen.
    void forget_choice() {
        chosen_ = nullptr;
        chosen_record_ = -1;
    }
    // Takes over a record: copies its settings into the fields and, if it can, plays it on the
    // current track's behalf. The database and the track's port, channel, bank and patch are not
    // changed here; that waits for OK.
    void choose(QListWidgetItem* it) {
        if (!it) return;
        chosen_ = it;
        chosen_record_ = it->data(Qt::UserRole).toInt();
        const Instrument& in = instrument_db.records[static_cast<std::size_t>(chosen_record_)];
        if (name_) name_->setText(it->text());
        const TrackRecord* r = cur_ >= 0 ? &rec(cur_) : nullptr;
        // A zero in the record means that it leaves this setting alone. The box is then clear and
        // the field offers the current track's number, or a default: a record without a channel on
        // a track with channel 5 shows a greyed 5.
        set_value(210, 554, in.channel, in.channel ? in.channel : (r && r->channel ? r->channel : 1));
        set_value(549, 552, in.bank, in.bank ? in.bank - 1 : (r && r->bank ? r->bank - 1 : 0));
        set_value(384, 555, in.patch, in.patch ? in.patch - 1 : (r && r->patch ? r->patch - 1 : 0));
        set_field(546, in.port + 1);
        // A record may name an equipment beyond the table now loaded; it falls back to the first
        // one.
        const int equipment = in.equipment < macro_count ? in.equipment : 0;
        fill_equipment(equip_, equipment);
        // Without a channel from the record or the track there is nowhere to send, so nothing is
        // sounded and the track's equipment is left as it was.
        const int channel = in.channel ? in.channel : (r ? r->channel : 0);
        if (cur_ >= 0 && channel != 0) {
            // Heard at once: the record's bank and program on the track's channel.
            auditioned_ = true;
            rec(cur_).bank_macro = static_cast<std::uint8_t>(equipment);
            const int bank = in.bank ? in.bank : r->bank;
            send_bank_macro(in.port, channel, bank, equipment);
            const int patch = in.patch ? in.patch : r->patch;
            if (patch) {
                // A program change is the status byte 0xC0 with the channel counted from 0, then
                // the program counted from 0. Channel 10 and stored patch 1 give the bytes 0xC9
                // and 0x00.
                const std::uint8_t m[2] = {static_cast<std::uint8_t>(0xC0 | (channel - 1)),
                                           static_cast<std::uint8_t>(patch - 1)};
                engine_direct_send(m, 2, in.port);
            }
        }
    }
    void delete_selected() {
        const int row = selected_row(list_);
        if (row < 0) return;
        // The record is marked and not erased, because erasing would shift the indexes that the
        // other list lines carry. Marked records are dropped in ok(), when the list is no longer
        // needed.
        instrument_db.records[static_cast<std::size_t>(list_->item(row)->data(Qt::UserRole).toInt())].delete_mark = true;
        // The line that takes its place is highlighted, not chosen.
        const QSignalBlocker quiet(list_);
        forget_choice();
        // takeItem() hands the line over to the caller, which has to delete it.
        delete list_->takeItem(row);
        if (list_->count() > 0) list_->setCurrentRow(0);
        else if (name_) name_->clear();
        update_delete();
    }
    bool enabled(int id) const { return check(id) && check(id)->isChecked(); }
    // Everything that can refuse comes first: the file name, the field ranges and the question
    // about an existing record. Each of these returns with the dialog open and no track or record
    // altered. After that the database is updated, then the tracks, and then the file is written.
    void ok() {
        // The database is written at every OK: without a file to write to,
        // nothing may change.
        const std::string file = file_name();
        if (file.empty()) return invalid_file();
        std::string name = name_ ? name_->text().toStdString() : "";
        // A chosen record keeps its own bytes (20 of them, or Latin-1); a
        // typed name is cut to 19 bytes on a character boundary.
        if (chosen_record_ >= 0 && name_ &&
            name_->text() == text_of(instrument_db.records[static_cast<std::size_t>(chosen_record_)].name.c_str()))
            name = instrument_db.records[static_cast<std::size_t>(chosen_record_)].name;
        else
            name = cut_utf8(name, INSTRUMENT_NAME_MAX);
        // An empty name takes the instrument name off the selected tracks and leaves their port,
        // channel, bank and patch alone, so the fields are not checked on this path.
        if (name.empty()) {
            for_selected([](int t) { set_fixed_text(rec(t).instrument, ""); });
            use_file(file);
            mark_modified(SongChange{ChangeKind::TrackSettings});
            save_instruments();
            done(1);
            show_message(S_NO_INSTRUMENT, Icon::Information);
            return;
        }
        // At least one port is assumed, so that port 1 is accepted when the driver reports no
        // outputs.
        const int ports = std::max<std::int32_t>(drv_get(DP_NUM_OUTPUTS), 1);
        auto bad = [&](int id) {
            show_message(S_OUT_OF_RANGE, Icon::Warning);
            if (edit(id)) {
                edit(id)->setFocus();
                edit(id)->selectAll();
            }
        };
        // Read once, still as shown on screen. A field whose box is clear may hold anything, as
        // its number is used neither in the record nor in the tracks; the port has no box and is
        // always checked.
        const int port = field(546), ch = field(210), bank = field(549), patch = field(384);
        if (port < 1 || port > ports) return bad(546);
        if (enabled(554) && (ch < 0 || ch > 16)) return bad(210);
        if (enabled(552) && (bank < 0 || bank > 16383)) return bad(549);
        if (enabled(555) && (patch < 0 || patch > 127)) return bad(384);
        // No equipment chosen: each track keeps its own.
        const int chosen = equipment_of(equip_, -1);
        // The record needs some equipment even when none is selected, so it takes the current
        // track's, or the default without one. The tracks are governed by chosen and not by this
        // fallback.
        const int equipment = chosen >= 0 ? chosen : cur_ >= 0 ? rec(cur_).bank_macro : default_bank_macro;
        // Converts to the stored form, where the port counts from 0 and a clear box becomes 0.
        // Port 2, channel 10 ticked, patch 0 ticked and bank clear give port 1, channel 10, patch
        // 1 and bank 0.
        Instrument want{name, port - 1, enabled(554) ? ch : 0,
                        enabled(555) ? patch + 1 : 0, enabled(552) ? bank + 1 : 0, equipment, false};
        // A name already in the database is updated in place, and the question is asked when a
        // setting differs; a record that matches goes straight on to the tracks. An unknown name
        // is added at the end.
        const int existing = find_instrument(want.name);
        if (existing >= 0) {
            Instrument& e = instrument_db.records[static_cast<std::size_t>(existing)];
            if (e.port != want.port || e.channel != want.channel || e.patch != want.patch || e.bank != want.bank ||
                e.equipment != want.equipment) {
                const Message m{S_MODIFY_INSTRUMENT, load_string(S_MODIFY_INSTRUMENT), "Quavero", Icon::Error};
                if (message_sink().ask(m, Buttons::YesNo) != Answer::Yes) return; // nothing changed
                // Keeps the stored spelling of the name, which is then also the one written to the
                // tracks.
                want.name = e.name;
                e = want;
            }
        } else {
            instrument_db.records.push_back(want);
        }
        for_selected([&](int t) {
            TrackRecord& r = rec(t);
            set_fixed_text(r.instrument, want.name.c_str());
            r.port = static_cast<std::uint8_t>(port - 1);
            // A clear box leaves each track its own value, whereas the record gets 0 for it.
            // Several tracks can thus share an instrument and keep their separate channels.
            if (enabled(552)) r.bank = static_cast<std::uint16_t>(bank + 1);
            if (enabled(554)) r.channel = static_cast<std::uint8_t>(ch);
            if (enabled(555)) r.patch = static_cast<std::uint8_t>(patch + 1);
            if (chosen >= 0) r.bank_macro = static_cast<std::uint8_t>(chosen);
            send_bank(t);
            send_program(t);
        });
        route_echo_current();
        use_file(file);
        save_instruments();
        std::erase_if(instrument_db.records, [](const Instrument& i) { return i.delete_mark; });
        mark_modified(SongChange{ChangeKind::TrackSettings});
        done(1);
    }
    // Undoes all live edits: the database, the file the song names and the current track's
    // equipment. The equipment goes back before send_bank runs, since that call gets the track
    // number alone.
    void cancel() {
        instrument_db = saved_db_;
        set_instrument_file(saved_song_file_);
        if (cur_ >= 0) {
            rec(cur_).bank_macro = saved_macro_;
            // Sending is needed after an audition, which left the record's sound on the output;
            // without one, a cancel stays silent.
            if (auditioned_) {
                send_bank(cur_);
                send_program(cur_);
            }
        }
        done(0);
    }

    int cur_ = -1;
    InstrumentDb saved_db_;
    std::string saved_song_file_;
    std::uint8_t saved_macro_ = 0;
    bool auditioned_ = false;
    QLineEdit* name_ = nullptr;
    QListWidget* list_ = nullptr;
    QListWidgetItem* chosen_ = nullptr; // compared only, never read
    int chosen_record_ = -1;            // its index in the database
    QListWidget* equip_ = nullptr;
    QComboBox* file_ = nullptr;
};

} // namespace

bool instrument_dialog(QWidget* owner) {
    if (running()) return false;
    InstrumentDialog d(owner);
    return d.exec() == 1;
}

// ---- track select, links, commands -------------------------------------------

namespace {
// Returns a track number from 1. On cancel the answer is 0 if the caller wants to know of it, and
// otherwise the preset after it has been forced into 1 to NUM_TRACKS.
int run_track_select(QWidget* owner, int preset, bool none_on_cancel) {
    TemplateDialog d("TRKSELECT", owner);
    auto* list = d.control_as<QListWidget>(100);
    preset = std::clamp(preset, 1, NUM_TRACKS);
    if (list) {
        for (int t = 0; t < NUM_TRACKS; ++t)
            list->addItem(QString::asprintf("%2d: ", t + 1) + text_of(rec(t).name));
        list->setCurrentRow(preset - 1);
        QObject::connect(list, &QListWidget::itemDoubleClicked, &d, [&d] { d.done(1); });
    }
    if (d.exec() != 1 || !list || list->currentRow() < 0) return none_on_cancel ? 0 : preset;
    return list->currentRow() + 1;
}

// Returns the 0-based index, or a negative number after telling the user that the command works on
// one track. Callers just stop in that case, without a message of their own.
int single_current_track() {
    const int cur = current_track_or_none();
    if (cur < 0) show_message(S_ONLY_ONE_TRACK, Icon::Warning);
    return cur;
}
} // namespace

int choose_track(QWidget* owner, int preset) { return run_track_select(owner, preset, false); }
int choose_track_or_none(QWidget* owner, int preset) { return run_track_select(owner, preset, true); }

bool track_select_command(QWidget* owner) {
    const int cur = current_track_or_none();
    // On cancel choose_track returns the preset, so the selection still ends up as one track: the
    // current one, or track 1 if there was none.
    const int t = choose_track(owner, cur >= 0 ? cur + 1 : 1);
    select_only_track(t - 1);
    return true;
}

namespace {
// Edits the link list of one track. The lines hold track numbers from 1 and end with a line "0",
// which marks the end and serves as the place to append. Nothing reaches the track before OK.
// Command 2008 renumbers the labels beside the list and is called after each change or scroll.
class LinksDialog : public TemplateDialog {
public:
    LinksDialog(QWidget* owner, int trk) : TemplateDialog("LINKS", owner), trk_(trk) {
        list_ = control_as<QListWidget>(101);
        field_ = control_as<QLineEdit>(100);
        if (list_) {
            for (int l : links_of(trk)) list_->addItem(QString::number(l));
            list_->addItem("0");
            list_->setCurrentRow(list_->count() - 1);
            // Keys move the list by scrolling it: the labels follow.
            connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { on_command(2008); });
            connect(list_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { on_command(2008); });
            // Each label beside the line it numbers: as high as a line, the
            // first level with the list's first line.
            const int row_height = std::max(list_->sizeHintForRow(0), 1);
            for (int id = 201; id <= 210; ++id)
                if (QWidget* label = control(id)) label->setFixedHeight(row_height);
            if (QWidget* first = control(201); first && first->parentWidget() && first->parentWidget()->layout()) {
                QWidget* box = first->parentWidget();
                box->layout()->setSpacing(0);
                box->layout()->setAlignment(Qt::AlignTop);
                box->setFixedHeight(list_->height());
                if (box->parentWidget() && box->parentWidget()->layout())
                    box->parentWidget()->layout()->setAlignment(box, Qt::AlignTop);
            }
        }
        on_command(2008);
    }

protected:
    // Positions are known once the dialog is laid out, so the alignment waits for the base class
    // to show it and cannot be done in the constructor.
    void showEvent(QShowEvent* e) override {
        TemplateDialog::showEvent(e);
        // Laid out now: move the labels level with the list's lines.
        QWidget* first = control(201);
        QWidget* box = first ? first->parentWidget() : nullptr;
        if (!list_ || !box || !box->layout()) return;
        // The distance from the first label to the first line, both measured in the dialog. With
        // the lines at 40, the label at 30 and a margin of 9, the margin becomes 19. With the
        // lines at 20, the label at 30 and a margin of 6, the result is -4: the margin becomes 0
        // and the box takes the remaining -4.
        const int shift = list_->viewport()->mapTo(this, QPoint()).y() - first->mapTo(this, QPoint()).y();
        QMargins m = box->layout()->contentsMargins();
        const int top = m.top() + shift;
        m.setTop(std::max(0, top));
        box->layout()->setContentsMargins(m);
        // What the frame's own margin leaves over comes off the box's contents.
        if (top < 0) box->setContentsMargins(0, top, 0, 0);
        box->layout()->activate();
    }
    void on_command(int id) override {
        if (!list_) return TemplateDialog::on_command(id);
        if (id == 2008) {
            // The ten position labels number the lines from the top one shown.
            const int top = std::max(list_->indexAt(QPoint(1, 1)).row(), 0);
            for (int i = 0; i < 10; ++i)
                if (auto* label = control_as<QLabel>(201 + i)) label->setText(QString::number(top + i + 1));
            return;
        }
        if (id == 12) {
            bool ok = false;
            const int n = field_ ? field_->text().toInt(&ok) : 0;
            // The count includes the final "0", so NUM_LINKS + 1 lines means that the list is
            // full. Bad numbers and a full list get a beep and change nothing.
            if (list_->count() >= NUM_LINKS + 1 || !ok || n < 1 || n > NUM_TRACKS) return Beep();
            // With no line selected the number goes before the final "0".
            const int row = list_->currentRow() >= 0 ? list_->currentRow() : list_->count() - 1;
            list_->insertItem(row, QString::number(n));
            // The line that was current has moved down by one and stays current, so numbers added
            // in a row keep their order: with "3, 0" and the "0" current, adding 7 gives "3, 7, 0"
            // with the "0" still current.
            list_->setCurrentRow(row + 1);
            if (field_) {
                field_->setFocus();
                field_->selectAll();
            }
            on_command(2008);
            return;
        }
        if (id == 9) {
            const int row = list_->currentRow();
            // The closing "0" cannot be removed, as it is the line new links are placed before.
            if (row < 0 || list_->item(row)->text() == "0") return Beep();
            delete list_->takeItem(row);
            on_command(2008);
            return;
        }
        if (id == 1) {
            std::vector<int> links;
            for (int i = 0; i < list_->count(); ++i) {
                const int v = list_->item(i)->text().toInt();
                if (v == 0) break;
                links.push_back(v);
            }
            if (!set_links(trk_, links)) return; // message shown, the dialog stays
        }
        TemplateDialog::on_command(id);
    }

private:
    int trk_;
    QListWidget* list_ = nullptr;
    QLineEdit* field_ = nullptr;
};
} // namespace

// The check for a single track comes first, so its message appears even while the sequencer runs;
// the refusal for running is silent.
bool track_links_command(QWidget* owner) {
    const int cur = single_current_track();
    if (cur < 0 || running()) return false;
    LinksDialog d(owner, cur);
    return d.exec() == 1;
}

bool track_copy_command(QWidget* owner) {
    const int cur = single_current_track();
    if (cur < 0) return false;
    const int dst = choose_track_or_none(owner, 1);
    // The chosen number counts from 1 and cur from 0. A cancel gives 0, and picking the source
    // itself is turned down, since a track is not copied onto itself.
    if (dst == 0 || dst - 1 == cur) return false;
    return copy_track(cur, dst - 1);
}

bool track_merge_command(QWidget* owner) {
    const int cur = single_current_track();
    if (cur < 0) return false;
    const int dst = choose_track_or_none(owner, 1);
    if (dst == 0 || dst - 1 == cur) return false;
    return merge_track(cur, dst - 1);
}

// Here the source may be picked as the destination too: a cancel is the one answer that stops the
// command after the dialog.
bool track_separate_command(QWidget* owner) {
    const int cur = single_current_track();
    if (cur < 0) return false;
    const int dst = choose_track_or_none(owner, 1);
    if (dst == 0) return false;
    return separate_channels(cur, dst - 1);
}

bool track_strip_command(QWidget* owner) {
    // Static, so the dialog opens with the settings of the last time for as long as the program
    // runs.
    static std::int16_t type = 0, channel = 0;
    // "ALL" sits at index 0, which makes each further index equal to its channel number, and the
    // dropdown result can be passed on without conversion.
    static const char* const channels[] = {"ALL", "1", "2", "3", "4", "5", "6", "7", "8",
                                           "9", "10", "11", "12", "13", "14", "15", "16"};
    const DialogItem items[] = {{430, 1, DI_RADIO, &type, 430, 436, 0, nullptr},
                                {210, 1, DI_DROPDOWN, &channel, 0, 16, 0, channels}};
    if (RunTableDialog(MakeDialogTable("STRIP", items), owner) != 1) return false;
    return strip_events(type, channel);
}

namespace {
// Builds the message by hand to give it the warning title and the question icon, which ask_message
// has no arguments for.
bool are_you_sure() {
    const Message m{S_ARE_YOU_SURE, load_string(S_ARE_YOU_SURE), load_string(S_WARNING_TITLE), Icon::Question};
    return message_sink().ask(m, Buttons::YesNo) == Answer::Yes;
}
} // namespace

bool track_erase_command(QWidget*) {
    if (!are_you_sure()) return false;
    erase_tracks();
    return true;
}

bool track_kill_command(QWidget*) {
    if (!are_you_sure()) return false;
    kill_tracks();
    return true;
}

// The row is the key signature itself, from 0 to 14, with the names in consecutive string ids. A
// value outside that range in the song header is shown as the nearest end of the list, and is
// replaced if the user presses OK.
bool key_select_dialog(QWidget* owner) {
    TemplateDialog d("KEYSELECT", owner);
    auto* list = d.control_as<QListWidget>(100);
    if (!list) return false;
    for (int k = 0; k < 15; ++k) list->addItem(QString::fromUtf8(load_string(S_KEY_NAME_0 + k)));
    list->setCurrentRow(std::clamp<int>(song_header.key_signature, 0, 14));
    QObject::connect(list, &QListWidget::itemDoubleClicked, &d, [&d, list](QListWidgetItem* it) {
        list->setCurrentItem(it);
        d.done(1);
    });
    if (d.exec() != 1 || list->currentRow() < 0) return false;
    set_key_signature(list->currentRow());
    NotifyNoteViews(nullptr, 0, -1); // every note view of every track spells anew
    return true;
}

// Starts the edit that belongs to a table column. Status and mode step in place for a single
// track, but ask through a dialog when several are selected, so that all of them get the same
// value. Solo toggles however many are selected.
void edit_track_cell(QWidget* owner, int column) {
    switch (column) {
    case COL_NAME: track_name_dialog(owner); break;
    case COL_INSTRUMENT: instrument_dialog(owner); break;
    case COL_SOLO: toggle_cell(COL_SOLO); break;
    case COL_STATUS:
        if (selected_track_count() > 1) track_status_dialog(owner);
        else toggle_cell(COL_STATUS);
        break;
    case COL_MODE:
        if (selected_track_count() > 1) track_mode_dialog(owner);
        else toggle_cell(COL_MODE);
        break;
    case COL_PORT: track_port_dialog(owner); break;
    case COL_CHAN: track_channel_dialog(owner); break;
    case COL_PITCH: track_pitch_dialog(owner); break;
    case COL_BANK: track_bank_dialog(owner); break;
    case COL_PATCH: track_patch_dialog(owner); break;
    case COL_VOL: track_volume_dialog(owner); break;
    case COL_PAN: track_pan_dialog(owner); break;
    default: break;
    }
}

// The result tells whether the id belongs to a track command, not whether anything changed: a
// cancelled dialog still returns true, and false leaves the id for the caller to handle.
bool run_track_command(QWidget* owner, int id) {
    switch (id) {
    case 501: track_erase_command(owner); return true;
    case 502: track_kill_command(owner); return true;
    case 503: track_status_dialog(owner); return true;
    case 504: track_links_command(owner); return true;
    case 505: track_copy_command(owner); return true;
    case 506: track_merge_command(owner); return true;
    case 507: track_select_command(owner); return true;
    case 510: track_separate_command(owner); return true;
    case 511: track_strip_command(owner); return true;
    case 605: key_select_dialog(owner); return true;
    default: return false;
    }
}

} // namespace quavero
