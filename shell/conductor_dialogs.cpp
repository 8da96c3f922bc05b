/*
 * Runs the dialogs that change the song's tempo and meters. The Tempo dialog is modeless: it
 * writes each change straight to the song, announces it through notify_song_changed, and follows
 * changes made elsewhere by posting itself a refresh. The meter dialogs are modal and bind their
 * controls to local variables, which are copied out when RunTableDialog returns 1. Two QPointers
 * record which dialog is open, so that a command can close it again or refuse to open a second
 * one.
 */
#include "shell/conductor_dialogs.h"

#include <QFontDatabase>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QScrollBar>

#include <string>

#include "conductor/conductor.h"
#include "conductor/tap_tempo.h"
#include "engine/engine.h"
#include "platform/messages.h"
#include "resources/strings.h"
#include "shell/beep.h"
#include "shell/table_dialog.h"
#include "shell/template_dialog.h"
#include "store/reports.h"
#include "store/song_changes.h"
#include "store/song_header.h"
#include "store/song_hooks.h"
#include "store/timebase.h"
#include "store/track_table.h"

namespace quavero {

namespace {

// The six beat values of the radio buttons 111..116.
constexpr std::uint16_t BEAT_VALUES[6] = {1, 2, 4, 8, 16, 32};

// Turns a beat value into its button index, the form the radio items store: 8 gives 3. A value
// outside BEAT_VALUES falls back to index 2, a quarter note.
std::int16_t beat_index(std::uint16_t value) {
    for (std::int16_t i = 0; i < 6; ++i)
        if (BEAT_VALUES[i] == value) return i;
    return 2;
}

// ---- Tempo ----

class TempoDialogImpl;
QPointer<TempoDialogImpl> tempo_dialog;

class TempoDialogImpl : public TemplateDialog {
public:
    explicit TempoDialogImpl(QWidget* owner) : TemplateDialog("TEMPO", owner) {
        setAttribute(Qt::WA_DeleteOnClose);
        setModal(false);
        field_ = control_as<QLineEdit>(101);
        bar_ = control_as<QScrollBar>(102);
        if (field_) field_->setMaxLength(5);
        if (bar_) {
            bar_->setSingleStep(1);
            bar_->setPageStep(10);
            connect(bar_, &QScrollBar::actionTriggered, this, [this](int action) { scrolled(action); });
        }
        // Tempo changes from elsewhere (the transport, a load, an undo)
        // show here; the refresh is posted, the change may not be finished.
        changes_ = SongChangeSubscription([this](const SongChange& c) {
            if (c.kind == ChangeKind::Conductor || c.kind == ChangeKind::Song || c.kind == ChangeKind::Header)
                QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
        });
        refresh();
    }
    // Unreadable text converts to 0 here and so counts as a new tempo, but apply_field then
    // rejects it without a beep.
    ~TempoDialogImpl() override {
        // Whatever the field holds is applied once more as the dialog goes
        // (the frame closing, without Close first), when it is a new tempo.
        if (!applied_ && field_ && field_->text().trimmed().toInt() != song_header.tempo) apply_field(false);
    }

    void refresh() {
        const SongHeader& h = song_header;
        if (bar_) {
            const QSignalBlocker block(bar_);
            // The range goes first: setValue clamps to the range in force, so after a load with
            // wider limits the bar could otherwise show a wrong tempo.
            bar_->setRange(h.tempo_min, h.tempo_max);
            bar_->setValue(h.tempo);
        }
        // A number being typed stays until it is set.
        if (field_ && !field_->isModified()) field_->setText(QString::number(h.tempo));
    }

    // The menu item chosen again: as Close.
    void close_request() { on_command(2); }

protected:
    void on_command(int id) override {
        emit command(id);
        if (id == 103) {
            apply_field(true);
            if (field_) {
                field_->setFocus();
                field_->selectAll();
            }
        } else if (id == 2) {
            apply_field(false);
            applied_ = true;
            // Cleared before close because WA_DeleteOnClose deletes the dialog later;
            // TempoDialogOpen must already say false when the menu command asks right after
            // CmdTempo.
            tempo_dialog = nullptr;
            close();
        }
    }

private:
    // Set: a number in the song's tempo limits becomes the tempo at tick 0.
    void apply_field(bool beep) {
        if (!field_) return;
        bool ok = false;
        const int v = field_->text().trimmed().toInt(&ok);
        const SongHeader& h = song_header;
        if (!ok || v < h.tempo_min || v > h.tempo_max) {
            if (beep) Beep();
            return;
        }
        apply(static_cast<std::uint16_t>(v));
        // setText also clears the field's modified mark, so refresh may update the text again.
        field_->setText(QString::number(song_header.tempo));
    }
    // song_header.tempo is read back after set_tempo, so the conductor and the bar take the tempo
    // that was stored rather than the one asked for. Listeners are told once header and conductor
    // agree.
    void apply(std::uint16_t tempo) {
        set_tempo(tempo);
        cond_set_initial_tempo(song_header.tempo);
        song_modified = 1;
        notify_song_changed(SongChange{ChangeKind::Conductor});
        if (bar_) {
            const QSignalBlocker block(bar_);
            bar_->setValue(song_header.tempo);
        }
    }
    // actionTriggered arrives when the slider position has moved but value() has not, so a drag is
    // read from sliderPosition. Steps are counted from the song's tempo: at 120 a page step up
    // asks for 130.
    void scrolled(int action) {
        const SongHeader& h = song_header;
        // Kept as an int so that a step down can go below zero; the range test before the cast
        // stops 5 - 10 from turning into 65531.
        int v = h.tempo;
        switch (action) {
        case QAbstractSlider::SliderSingleStepAdd: v += 1; break;
        case QAbstractSlider::SliderSingleStepSub: v -= 1; break;
        case QAbstractSlider::SliderPageStepAdd: v += 10; break;
        case QAbstractSlider::SliderPageStepSub: v -= 10; break;
        case QAbstractSlider::SliderToMinimum: v = h.tempo_min; break;
        case QAbstractSlider::SliderToMaximum: v = h.tempo_max; break;
        case QAbstractSlider::SliderMove: v = bar_->sliderPosition(); break;
        default: return;
        }
        // set_tempo ignores a value beyond the limits: a step past an end
        // leaves the tempo where it is.
        if (v >= 1 && v <= 0xFFFF) set_tempo(static_cast<std::uint16_t>(v));
        cond_set_initial_tempo(song_header.tempo);
        song_modified = 1;
        notify_song_changed(SongChange{ChangeKind::Conductor});
        if (field_) field_->setText(QString::number(song_header.tempo));
        // The bar moves by itself after this; the posted value wins.
        QMetaObject::invokeMethod(this, [this] {
            const QSignalBlocker block(bar_);
            bar_->setValue(song_header.tempo);
        }, Qt::QueuedConnection);
    }

    QLineEdit* field_ = nullptr;
    QScrollBar* bar_ = nullptr;
    SongChangeSubscription changes_;
    bool applied_ = false;
};

// ---- Meter Map ----

class MeterMapDialogImpl : public TemplateDialog {
public:
    // Each button changes meter_map at once and rebuilds the list from it, so row i of the list is
    // entry i of the map. Cancel closes the dialog but does not bring the earlier map back.
    explicit MeterMapDialogImpl(QWidget* owner) : TemplateDialog("METERMAP", owner) {
        list_ = control_as<QListWidget>(100);
        // The lines are laid out in columns by character count.
        if (list_) {
            list_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
            list_->setFixedHeight(list_->fontMetrics().lineSpacing() * 10 + 6);
        }
        if (list_) connect(list_, &QListWidget::itemDoubleClicked, this, [this] { on_command(10); });
        fill();
        if (list_ && list_->count()) list_->setCurrentRow(0);
    }
    bool changed() const { return changed_; }

protected:
    void on_command(int id) override {
        emit command(id);
        switch (id) {
        case 1: done(1); break;
        case 2: done(0); break;
        case 10: edit(); break;
        case 12: add(); break;
        case 9: remove(); break;
        case 13:
            meter_map_new();
            changed_ = true;
            fill();
            break;
        default: break;
        }
    }

private:
    int row() const { return list_ ? list_->currentRow() : -1; }
    // Rebuilds the whole list. select names the row to show afterwards, and -1 keeps the current
    // one, which must be read before clear() loses it.
    void fill(int select = -1) {
        if (!list_) return;
        const int keep = select >= 0 ? select : row();
        list_->clear();
        for (int i = 0; i < meter_count; ++i) {
            const MeterRec& m = meter_map[i];
            list_->addItem(QString::fromStdString(format_text("%-4d %d/%d", m.bar, m.beats, m.value)));
        }
        // After the last of three entries is deleted, keep is 2 and the list has two rows, so the
        // selection moves to row 1.
        if (keep >= 0) list_->setCurrentRow(std::min(keep, list_->count() - 1));
    }
    void edit() {
        const int i = row();
        if (i < 0 || i >= meter_count) {
            Beep();
            return;
        }
        std::uint16_t beats = i == 0 ? song_header.meter_beats : meter_map[i].beats;
        std::uint16_t value = i == 0 ? song_header.meter_beat_len : meter_map[i].value;
        if (!RunMeterDialog(this, beats, value)) return;
        if (meter_map_edit(i, beats, value)) changed_ = true;
        fill(i);
    }
    void add() {
        if (meter_count >= METER_MAX) {
            show_message(S_MAP_IS_FULL);
            return;
        }
        // The new entry cannot go before bar 2, which leaves the first entry in place. value holds
        // a button index from 0 to 5, not a beat value; BEAT_VALUES converts it when the entry is
        // added.
        std::int16_t bar = 2, beats = static_cast<std::int16_t>(meter_map[0].beats);
        std::int16_t value = beat_index(meter_map[0].value);
        const DialogItem items[] = {
            {104, 1, DI_INT, &bar, 2, 999, 0, nullptr},
            {105, 1, DI_SPIN_UP, nullptr, 0, 0, 0, nullptr},
            {106, 1, DI_SPIN_DOWN, nullptr, 0, 0, 0, nullptr},
            {101, 1, DI_INT, &beats, 1, 32, 0, nullptr},
            {102, 1, DI_SPIN_UP, nullptr, 0, 0, 0, nullptr},
            {103, 1, DI_SPIN_DOWN, nullptr, 0, 0, 0, nullptr},
            {111, 1, DI_RADIO, &value, 111, 116, 0, nullptr},
            {112, 1, DI_RADIO, &value, 111, 116, 0, nullptr},
            {113, 1, DI_RADIO, &value, 111, 116, 0, nullptr},
            {114, 1, DI_RADIO, &value, 111, 116, 0, nullptr},
            {115, 1, DI_RADIO, &value, 111, 116, 0, nullptr},
            {116, 1, DI_RADIO, &value, 111, 116, 0, nullptr},
        };
        if (RunTableDialog(MakeDialogTable("METERMAPEDIT", items), this) != 1) return;
        const auto b = static_cast<std::uint16_t>(bar);
        if (!meter_map_add(b, static_cast<std::uint16_t>(beats), BEAT_VALUES[value])) return;
        changed_ = true;
        // The map decides where the new entry goes, so its row is found by bar number. If none
        // matches, at ends as meter_count and fill clamps it to the last row.
        int at = 0;
        while (at < meter_count && meter_map[at].bar != b) ++at;
        fill(at);
    }
    void remove() {
        const int i = row();
        // Row 0 is refused as well as no row (-1): the first meter can be edited but not deleted.
        if (i <= 0 || i >= meter_count) {
            Beep();
            return;
        }
        if (meter_map_delete(i)) changed_ = true;
        fill(i);
    }

    QListWidget* list_ = nullptr;
    bool changed_ = false;
};

// Points at a dialog on CmdMeterMap's stack and becomes null by itself when that dialog is
// destroyed.
QPointer<MeterMapDialogImpl> meter_map_dialog;

} // namespace

void CmdTempo(QWidget* owner) {
    if (tempo_dialog) {
        tempo_dialog->close_request();
        return;
    }
    auto* d = new TempoDialogImpl(owner);
    if (!d->valid()) {
        delete d;
        return;
    }
    tempo_dialog = d;
    d->show();
    d->raise();
    d->activateWindow();
    if (QWidget* f = d->control(101)) {
        f->setFocus();
        if (auto* e = qobject_cast<QLineEdit*>(f)) e->selectAll();
    }
}

bool TempoDialogOpen() { return !tempo_dialog.isNull(); }
QWidget* TempoDialog() { return tempo_dialog.data(); }

// beats and value are changed on OK alone; Cancel leaves the caller's numbers as they were. Beats
// outside 1 to 32 start as 4, because the field has no room for them.
int RunMeterDialog(QWidget* owner, std::uint16_t& beats, std::uint16_t& value) {
    std::int16_t b = static_cast<std::int16_t>(beats >= 1 && beats <= 32 ? beats : 4);
    std::int16_t v = beat_index(value);
    const DialogItem items[] = {
        {101, 1, DI_INT, &b, 1, 32, 0, nullptr},
        {102, 1, DI_SPIN_UP, nullptr, 0, 0, 0, nullptr},
        {103, 1, DI_SPIN_DOWN, nullptr, 0, 0, 0, nullptr},
        {111, 1, DI_RADIO, &v, 111, 116, 0, nullptr},
        {112, 1, DI_RADIO, &v, 111, 116, 0, nullptr},
        {113, 1, DI_RADIO, &v, 111, 116, 0, nullptr},
        {114, 1, DI_RADIO, &v, 111, 116, 0, nullptr},
        {115, 1, DI_RADIO, &v, 111, 116, 0, nullptr},
        {116, 1, DI_RADIO, &v, 111, 116, 0, nullptr},
    };
    if (RunTableDialog(MakeDialogTable("METER", items), owner) != 1) return 0;
    beats = static_cast<std::uint16_t>(b);
    value = BEAT_VALUES[v];
    return 1;
}

// The header and the map's first entry are both set, because the map's Edit reads row 0 from the
// header while Add takes its starting meter from meter_map[0].
int CmdMeter(QWidget* owner) {
    std::uint16_t beats = song_header.meter_beats, value = song_header.meter_beat_len;
    if (!RunMeterDialog(owner, beats, value)) return 0;
    set_first_meter(beats, value);
    meter_map_reset_first(beats, value);
    mark_modified(SongChange{ChangeKind::Meter});
    return 1;
}

// Refused while the sequencer runs or while the dialog is already open.
int CmdMeterMap(QWidget* owner) {
    if (sequencer_running() || meter_map_dialog) return 0;
    MeterMapDialogImpl d(owner);
    if (!d.valid()) return 0;
    meter_map_dialog = &d;
    const int r = d.exec();
    // The map changes as each button is pressed: whatever way the dialog
    // is left, a changed map is a changed song.
    if (r == 1 || d.changed()) mark_modified(SongChange{ChangeKind::Meter});
    // 0 after Cancel even when the map changed: the result tells how the dialog ended, not whether
    // the song is different.
    return r == 1 ? 1 : 0;
}

QWidget* MeterMapDialog() { return meter_map_dialog.data(); }

int CmdKillTempoMap(QWidget*) {
    if (sequencer_running()) return 0;
    return kill_tempo_map();
}

int CmdTapTempo(QWidget* owner) {
    if (sequencer_running()) return 0;
    // Tracks are shown from 1 and counted from 0 inside: current_track 4 is offered as 5 and
    // passed on as 4. Without a valid current track the dialog starts at 1.
    std::int16_t track = static_cast<std::int16_t>(current_track >= 0 && current_track < NUM_TRACKS ? current_track + 1 : 1);
    std::int16_t beat = 2; // quarter notes
    const DialogItem items[] = {
        {101, 1, DI_INT, &track, 1, NUM_TRACKS, 0, nullptr},
        {102, 1, DI_SPIN_UP, nullptr, 0, 0, 0, nullptr},
        {103, 1, DI_SPIN_DOWN, nullptr, 0, 0, 0, nullptr},
        {111, 1, DI_RADIO, &beat, 111, 116, 0, nullptr},
        {112, 1, DI_RADIO, &beat, 111, 116, 0, nullptr},
        {113, 1, DI_RADIO, &beat, 111, 116, 0, nullptr},
        {114, 1, DI_RADIO, &beat, 111, 116, 0, nullptr},
        {115, 1, DI_RADIO, &beat, 111, 116, 0, nullptr},
        {116, 1, DI_RADIO, &beat, 111, 116, 0, nullptr},
    };
    if (RunTableDialog(MakeDialogTable("TAP", items), owner) != 1) return 0;
    return tap_tempo(track - 1, BEAT_VALUES[beat]);
}

} // namespace quavero
