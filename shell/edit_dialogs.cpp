/*
 * Asks for the settings of the edit commands and then carries the commands out. The plain dialogs
 * are item tables bound to int16 variables: a static variable keeps its value for the next run, a
 * local one starts afresh, and on OK the numbers are converted to ticks, grids or zero-based
 * values before use. Regions, Remap and Event Filter need lists or fields that depend on each
 * other, so they are classes derived from TemplateDialog. Regions changes the region arrays at
 * once, while Event Filter works on a copy that replaces event_filter after OK.
 */
#include "shell/edit_dialogs.h"

#include <algorithm>
#include <optional>

#include "edit/clipboard.h"
#include "edit/regions.h"
#include "edit/transforms.h"
#include "engine/engine.h"
#include "notation/note_names.h"
#include "shell/table_dialog.h"
#include "store/song_header.h"
#include "store/timebase.h"

namespace quavero {

namespace {

// Settings kept while the program runs.
std::int16_t paste_merge = 0;
// A button index counted from id 101: 0 to 10 pick an entry of grids, 11 picks quantize_other.
std::int16_t quantize_choice = 4; // "8"
std::int16_t quantize_other = 60;
std::int16_t quantize_strength = 100;
std::int16_t quantize_method = 0; // Note Coherent
std::int16_t swing_amount = 75;
std::int16_t swing_beat = 1; // Quarter
std::int16_t slide_bar = 0, slide_beat = 0, slide_tick = 0, slide_reverse = 0;
std::int16_t transpose_mode = 0, same_pitch = 60, from_low = 0, from_high = 127, to_low = 0, to_high = 127;

// The meter at the song position gives the beat and tick limits.
Meter meter_now() { return meter_at_bar(ticks_to_bbt(song_pos).bar); }
std::int16_t ticks_per_beat(const Meter& m) { return static_cast<std::int16_t>(beat_length(m.value)); }

DialogItem item(std::uint16_t id, std::uint8_t kind, std::int16_t* value, std::int16_t min, std::int16_t max,
                const char* const* list = nullptr, std::uint16_t length = 0) {
    return DialogItem{id, 1, kind, value, min, max, length, list};
}
DialogItem spin_up(std::uint16_t id) { return DialogItem{id, 1, DI_SPIN_UP, nullptr, 0, 0, 0, nullptr}; }
DialogItem spin_down(std::uint16_t id) { return DialogItem{id, 1, DI_SPIN_DOWN, nullptr, 0, 0, 0, nullptr}; }

// Takes the array by reference so that its length N is still known to MakeDialogTable; a pointer
// would lose it.
template <std::size_t N> int run(const char* name, const DialogItem (&items)[N], QWidget* owner) {
    return RunTableDialog(MakeDialogTable(name, items), owner);
}

} // namespace

// Offers the song position as the place to paste. The merge choice is remembered, while repeats
// starts at 1 each time.
int RunPasteDialog(QWidget* owner) {
    const Meter m = meter_now();
    const BarBeatTick now = ticks_to_bbt(song_pos);
    std::int16_t repeats = 1;
    std::int16_t bar = static_cast<std::int16_t>(now.bar > 999 ? 999 : now.bar);
    std::int16_t beat = static_cast<std::int16_t>(now.beat), tick = static_cast<std::int16_t>(now.tick);
    const DialogItem items[] = {
        item(101, DI_CHECK, &paste_merge, 0, 1),
        item(102, DI_INT, &repeats, 1, 999), spin_up(103), spin_down(104),
        item(105, DI_INT, &bar, 0, 999), spin_up(106), spin_down(107),
        item(108, DI_INT, &beat, 0, static_cast<std::int16_t>(m.beats)), spin_up(109), spin_down(110),
        item(111, DI_INT, &tick, 0, static_cast<std::int16_t>(ticks_per_beat(m) - 1)), spin_up(112), spin_down(113),
    };
    if (run("PASTE", items, owner) != 1) return 0;
    const std::uint32_t at = bbt_to_ticks(BarBeatTick{static_cast<std::uint32_t>(bar), static_cast<std::uint16_t>(beat),
                                                      static_cast<std::uint16_t>(tick)});
    return edit_paste(at, static_cast<std::uint32_t>(repeats), paste_merge != 0);
}

int RunQuantizeDialog(QWidget* owner) {
    // Twelve grid buttons, two numbers and the first method button make 15; the other two method
    // buttons bring all to 17. A new control needs the arrays enlarged.
    DialogItem items[15];
    int k = 0;
    for (std::uint16_t id = 101; id <= 112; ++id) items[k++] = item(id, DI_RADIO, &quantize_choice, 101, 112);
    items[k++] = item(113, DI_INT, &quantize_other, 1, 999);
    items[k++] = item(114, DI_INT, &quantize_strength, 1, 100);
    const DialogItem method[] = {item(121, DI_RADIO, &quantize_method, 121, 123)};
    items[k++] = method[0];
    // The three method buttons share one variable; the runner needs each.
    DialogItem all[17];
    for (int i = 0; i < k; ++i) all[i] = items[i];
    all[k] = item(122, DI_RADIO, &quantize_method, 121, 123);
    all[k + 1] = item(123, DI_RADIO, &quantize_method, 121, 123);
    if (run("QUANTIZE", all, owner) != 1) return 0;
    const std::uint32_t r = RESOLUTION;
    // A quarter note is RESOLUTION ticks. Up to the lone r * 4 the grids come in pairs, a plain
    // value and its triplet of two thirds the length: choice 4 is r / 2, an eighth, and choice 5
    // is r / 3. r * 2 / 3 multiplies first, since 2 / 3 alone would be 0 in integers.
    const std::uint32_t grids[] = {r / 8, r / 12, r / 4, r / 6, r / 2, r / 3, r, r * 2 / 3, r * 2, r * 4 / 3, r * 4};
    // grids has eleven entries, so choice 11 must not index it; it takes the typed tick count.
    const std::uint32_t grid = quantize_choice < 11 ? grids[quantize_choice] : static_cast<std::uint32_t>(quantize_other);
    // The button index 0 to 2 is passed on as method 1 to 3.
    return quantize_notes(grid, quantize_method + 1, quantize_strength);
}

int RunSwingDialog(QWidget* owner) {
    const DialogItem items[] = {
        item(101, DI_INT, &swing_amount, 1, 250), spin_up(102), spin_down(103),
        item(104, DI_RADIO, &swing_beat, 104, 106), item(105, DI_RADIO, &swing_beat, 104, 106),
        item(106, DI_RADIO, &swing_beat, 104, 106),
    };
    if (run("SWING", items, owner) != 1) return 0;
    // Buttons 104 to 106 give swing_beat 0 to 2: a half, a quarter or an eighth note in ticks.
    const std::uint32_t beats[] = {RESOLUTION * 2u, RESOLUTION, RESOLUTION / 2u};
    return swing_notes(swing_amount, beats[swing_beat]);
}

int RunHumanizeDialog(QWidget* owner) {
    std::int16_t v = 0, p = 0, d = 0;
    const DialogItem items[] = {
        item(101, DI_INT, &v, 0, 30), spin_up(102), spin_down(103),
        item(104, DI_INT, &p, 0, 120), spin_up(105), spin_down(106),
        item(107, DI_INT, &d, 0, 120), spin_up(108), spin_down(109),
    };
    if (run("HUMANIZE", items, owner) != 1) return 0;
    return humanize_notes(v, p, d);
}

// The bar and beat fields are lengths, not a position, so 0 is allowed in each.
int RunSlideDialog(QWidget* owner) {
    const Meter m = meter_now();
    const DialogItem items[] = {
        item(101, DI_INT, &slide_bar, 0, 999), spin_up(102), spin_down(103),
        item(104, DI_INT, &slide_beat, 0, static_cast<std::int16_t>(m.beats)), spin_up(105), spin_down(106),
        item(107, DI_INT, &slide_tick, 0, static_cast<std::int16_t>(ticks_per_beat(m) - 1)), spin_up(108), spin_down(109),
        item(110, DI_RADIO, &slide_reverse, 110, 111), item(111, DI_RADIO, &slide_reverse, 110, 111),
    };
    if (run("SLIDE", items, owner) != 1) return 0;
    // A length in the meter at the first marked region's start.
    const Meter at = meter_at_bar(ticks_to_bbt(first_region_start()).bar);
    // One bar, two beats and ten ticks give bar_length + 2 * beat_length + 10, negated when
    // slide_reverse is 1. The 64-bit factors keep the products from overflowing and let the result
    // be negative.
    const std::int64_t ticks = std::int64_t{slide_bar} * bar_length(at) + std::int64_t{slide_beat} * beat_length(at.value) +
                               slide_tick;
    return slide_events(slide_reverse ? -ticks : ticks);
}

int RunLengthDialog(QWidget* owner) {
    std::int16_t time = 100, duration = 100;
    const DialogItem items[] = {item(101, DI_INT, &time, 0, 999), item(102, DI_INT, &duration, 0, 999)};
    if (run("LENGTH", items, owner) != 1) return 0;
    return scale_lengths(duration, time);
}

int RunRechannelDialog(QWidget* owner) {
    std::int16_t channel = 1;
    const DialogItem items[] = {item(101, DI_INT, &channel, 1, 16), spin_up(102), spin_down(103)};
    if (run("RECHANNEL", items, owner) != 1) return 0;
    // Channels are shown as 1 to 16 and passed on as 0 to 15.
    return rechannel_events(channel - 1);
}

// Three buttons, ids 101, 105 and 109, share one group whose range also spans the ids of the
// fields between them. The amount starts at 0 each time, while the mode and the pitches are kept.
int RunTransposeDialog(QWidget* owner) {
    std::int16_t amount = 0;
    const char* const* names = note_names.data();
    const DialogItem items[] = {
        item(101, DI_RADIO, &transpose_mode, 101, 109), item(102, DI_INT, &amount, -127, 127), spin_up(103), spin_down(104),
        item(105, DI_RADIO, &transpose_mode, 101, 109), item(106, DI_LIST_TEXT, &same_pitch, 0, 127, names, 4),
        spin_up(107), spin_down(108),
        item(109, DI_RADIO, &transpose_mode, 101, 109), item(110, DI_LIST_TEXT, &from_low, 0, 127, names, 4),
        spin_up(111), spin_down(112), item(113, DI_LIST_TEXT, &from_high, 0, 127, names, 4), spin_up(114),
        spin_down(115), item(116, DI_LIST_TEXT, &to_low, 0, 127, names, 4), spin_up(117), spin_down(118),
        item(119, DI_LIST_TEXT, &to_high, 0, 127, names, 4), spin_up(120), spin_down(121),
    };
    if (run("TRANSPOSE", items, owner) != 1) return 0;
    // The radio value counts ids from the group's first: 0, 4 and 8.
    if (transpose_mode == 0) return transpose_by(amount);
    if (transpose_mode == 4) return set_pitch(same_pitch);
    // The remaining value is 8, from button 109: pitches from from_low to from_high are mapped to
    // the range to_low to to_high.
    return map_pitches(from_low, from_high, to_low, to_high);
}

// from and to supply the starting values and are written on OK alone. Nothing here orders the two
// ends, so a caller has to handle a To before From.
bool RunEditRegionDialog(std::uint32_t& from, std::uint32_t& to, QWidget* owner) {
    const Meter m = meter_now();
    const auto beats = static_cast<std::int16_t>(m.beats);
    const auto tpb = static_cast<std::int16_t>(ticks_per_beat(m) - 1);
    const BarBeatTick f = ticks_to_bbt(from), t = ticks_to_bbt(to);
    // Compares before narrowing: bar 66000 cast first would become a plausible 464, while this
    // gives hi.
    auto clip = [](std::uint32_t v, std::uint32_t hi) { return static_cast<std::int16_t>(v > hi ? hi : v); };
    std::int16_t fb = clip(f.bar, 999), fbeat = static_cast<std::int16_t>(f.beat), ft = static_cast<std::int16_t>(f.tick);
    std::int16_t tb = clip(t.bar, 999), tbeat = static_cast<std::int16_t>(t.beat), tt = static_cast<std::int16_t>(t.tick);
    const DialogItem items[] = {
        item(101, DI_INT, &fb, 1, 999), item(102, DI_INT, &fbeat, 1, beats), item(103, DI_INT, &ft, 0, tpb),
        item(104, DI_INT, &tb, 1, 999), item(105, DI_INT, &tbeat, 1, beats), item(106, DI_INT, &tt, 0, tpb),
    };
    if (run("EDIT_REGION", items, owner) != 1) return false;
    from = bbt_to_ticks(BarBeatTick{static_cast<std::uint32_t>(fb), static_cast<std::uint16_t>(fbeat), static_cast<std::uint16_t>(ft)});
    to = bbt_to_ticks(BarBeatTick{static_cast<std::uint32_t>(tb), static_cast<std::uint16_t>(tbeat), static_cast<std::uint16_t>(tt)});
    return true;
}

} // namespace quavero

#include <QListWidget>

#include "shell/beep.h"
#include "shell/template_dialog.h"

namespace quavero {

// i must be a valid region index; the tab separates start and end.
std::string RegionLine(int i) {
    return format_position(region_start[i]) + "\t" + format_position(region_end[i]);
}

namespace {

// List row i stands for region i, so each change is made to both the list and the region arrays.
// Changes take effect at once and stay, however the dialog is closed.
class RegionsDialog : public TemplateDialog {
public:
    explicit RegionsDialog(QWidget* owner) : TemplateDialog("REGIONS", owner) {
        list_ = control_as<QListWidget>(100);
        if (list_)
            for (int i = 0; i < num_regions; ++i) list_->addItem(QString::fromStdString(RegionLine(i)));
    }

protected:
    void on_command(int id) override {
        if (!list_) return TemplateDialog::on_command(id);
        // The selected line: a list given the focus by keyboard has a
        // current row that nobody chose.
        const QList<QListWidgetItem*> chosen = list_->selectedItems();
        const int row = chosen.isEmpty() ? -1 : list_->row(chosen.first());
        switch (id) {
        case 12: // Add
            if (num_regions >= MAX_REGIONS) {
                Beep();
                return;
            } else {
                std::uint32_t from = 0, to = 0;
                if (!RunEditRegionDialog(from, to, this)) return;
                add_region(from, to);
                // The line is built from the stored region, not from the typed values, because
                // add_region may adjust the ends. It relies on the new region being the last one.
                list_->addItem(QString::fromStdString(RegionLine(num_regions - 1)));
            }
            return;
        case 10: // Edit: To before From is stored as Add stores it, so no
                 // region ends before it starts
            if (row < 0 || row >= num_regions) {
                Beep();
                return;
            } else {
                std::uint32_t from = region_start[row], to = region_end[row];
                if (!RunEditRegionDialog(from, to, this)) return;
                region_start[row] = from;
                // A From of 960 with a To of 480 is stored as an empty region at 960.
                region_end[row] = to < from ? from : to;
                // This branch writes the arrays itself, so it must also report the change; an
                // unset callback is skipped.
                if (on_regions_changed) on_regions_changed(num_regions);
                list_->item(row)->setText(QString::fromStdString(RegionLine(row)));
                list_->setCurrentRow(row);
            }
            return;
        case 9: // Delete
            if (row < 0 || row >= num_regions) {
                Beep();
                return;
            }
            // takeItem hands the item over, so it must be deleted here. The same row number then
            // removes the region, which keeps list and arrays in step.
            delete list_->takeItem(row);
            delete_region(row);
            return;
        default: TemplateDialog::on_command(id);
        }
    }

private:
    QListWidget* list_ = nullptr;
};

} // namespace

int RunRegionsDialog(QWidget* owner) {
    RegionsDialog d(owner);
    if (!d.valid()) return 0;
    return d.exec() == QDialog::Accepted ? 1 : 0;
}

} // namespace quavero

#include <QApplication>
#include <QButtonGroup>
#include <QRadioButton>

namespace quavero {

namespace {

int remap_source = REMAP_CONTROLLER, remap_destination = REMAP_CONTROLLER;

// The arrays are indexed by side, 0 for the source and 1 for the destination. Each side offers
// three kinds, one of which uses the list of controllers.
class RemapDialog : public TemplateDialog {
public:
    explicit RemapDialog(QWidget* owner) : TemplateDialog("REMAP", owner) {
        // Radio buttons under one parent exclude each other, so without a group for each side
        // choosing a source would clear the destination.
        for (int side = 0; side < 2; ++side) {
            const int base = side ? 105 : 101;
            lists_[side] = control_as<QListWidget>(base + 1);
            // The two sides are two groups of buttons.
            auto* group = new QButtonGroup(this);
            for (int k = 0; k < 3; ++k) {
                // The list's id lies between the first and second button: side 0 has buttons 101,
                // 103 and 104 with list 102, side 1 has 105, 107 and 108 with list 106. k is also
                // the REMAP_ value, so those constants have to follow the button order.
                radios_[side][k] = control_as<QRadioButton>(k == 0 ? base : base + k + 1);
                if (radios_[side][k]) group->addButton(radios_[side][k]);
            }
            if (!lists_[side]) continue;
            // Rows run from 0 to 119 in controller order, which lets controller() return the row
            // as the controller number.
            for (int c = 0; c < 120; ++c) lists_[side]->addItem(QString::fromUtf8(controller_name(c)));
            lists_[side]->setCurrentRow(0);
        }
        set_kind(0, remap_source);
        set_kind(1, remap_destination);
        // A list that gets the focus chooses its own radio button.
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            for (int side = 0; side < 2; ++side)
                if (now && now == lists_[side]) set_kind(side, REMAP_CONTROLLER);
        });
    }
    int kind(int side) const {
        for (int k = 0; k < 3; ++k)
            if (radios_[side][k] && radios_[side][k]->isChecked()) return k;
        return REMAP_CONTROLLER;
    }
    int controller(int side) const { return lists_[side] ? lists_[side]->currentRow() : -1; }

protected:
    // OK is refused with a beep while a side set to controllers has no selected line. A side of
    // another kind needs none.
    void on_command(int id) override {
        if (id == 1) {
            for (int side = 0; side < 2; ++side)
                if (kind(side) == REMAP_CONTROLLER && (!lists_[side] || lists_[side]->selectedItems().isEmpty())) {
                    Beep();
                    return;
                }
        }
        TemplateDialog::on_command(id);
    }

private:
    void set_kind(int side, int k) {
        if (radios_[side][k]) radios_[side][k]->setChecked(true);
    }
    QListWidget* lists_[2] = {nullptr, nullptr};
    QRadioButton* radios_[2][3] = {};
};

} // namespace

int RunRemapDialog(QWidget* owner) {
    RemapDialog d(owner);
    if (!d.valid() || d.exec() != QDialog::Accepted) return 0;
    remap_source = d.kind(0);
    remap_destination = d.kind(1);
    // controller() gives -1 for a missing list or no current row; that becomes 0 here.
    return remap_events(remap_source, remap_destination, std::max(0, d.controller(0)), std::max(0, d.controller(1)));
}

} // namespace quavero

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "edit/event_filter.h"
#include "resources/strings.h"
#include "store/reports.h"

namespace quavero {

namespace {

// The index is the type stored in the record and also the row of TYPES, so these orders must match
// the FILTER_ constants.
const char* const TYPE_NAMES[] = {"All", "Notes", "After Touch", "Key After Touch", "Pitch Bend", "Program Change",
                                  "Control Change", "System Ex."};
// The order matters: enable_fields compares the index with COND_EQUAL and COND_INSIDE.
const char* const COND_NAMES[] = {"All", "Equal", "Not Equal", "Less Than", "Greater Than", "Inside", "Outside"};

// What the two values mean per type: their labels ("" = none) and ranges.
struct TypeInfo {
    const char* first;
    const char* second;
    int lo1, hi1, lo2, hi2;
};
// A pitch runs to 139, the end of the note name table, rather than to the 127 of the other data
// values.
const TypeInfo TYPES[] = {
    {"", "", 0, 127, 0, 127},
    {"Pitch", "Velocity", 0, 139, 1, 127},
    {"Pressure", "", 0, 127, 0, 127},
    {"Pitch", "Pressure", 0, 139, 0, 127},
    {"Amount", "", -8192, 8191, 0, 127},
    {"Program", "", 0, 127, 0, 127},
    {"Controller", "Value", 0, 127, 0, 127},
    {"", "", 0, 127, 0, 127},
};

// Edits f_, a copy of event_filter. show_record() moves it to the controls and take() reads them
// back on OK; a refused OK leaves f_ as it was.
class EventFilterDialog : public TemplateDialog {
public:
    explicit EventFilterDialog(QWidget* owner) : TemplateDialog("EVTFILTER", owner), f_(event_filter) {
        if (auto* t = combo(101)) {
            for (const char* n : TYPE_NAMES) t->addItem(QString::fromUtf8(n));
            // activated comes from the user's choice and not from setCurrentIndex, so show_record
            // can set the type without the fields being reset to their defaults.
            connect(t, &QComboBox::activated, this, [this](int i) { choose_type(i, true); });
        }
        for (int g = 0; g < 4; ++g)
            if (auto* c = combo(base(g) + 1)) {
                for (const char* n : COND_NAMES) c->addItem(QString::fromUtf8(n));
                connect(c, &QComboBox::activated, this, [this, g](int) { enable_fields(g); });
            }
        if (auto* b = control_as<QCheckBox>(150)) connect(b, &QCheckBox::toggled, this, [this](bool) { enable_beat(); });
        show_record();
    }
    const EventFilter& record() const { return f_; }

protected:
    void on_command(int id) override {
        if (id == 160) { // New
            f_ = EventFilter{};
            f_.length_high = 65535;
            show_record();
            return;
        }
        for (int g = 0; g < 4; ++g)
            for (int field = 0; field < 2; ++field) {
                // Each edit field is followed by its up and down buttons: in group 1 the high
                // field is 125, 126 adds one and 127 takes one off.
                const int edit_id = base(g) + 2 + 3 * field;
                if (id == edit_id + 1 || id == edit_id + 2) {
                    step(g, edit_id, id == edit_id + 1 ? 1 : -1);
                    return;
                }
            }
        if (id == 1 && !take()) return;
        TemplateDialog::on_command(id);
    }

private:
    // Groups 0 to 3 are the first value, the second value, the duration and the channel, with ids
    // from 110, 120, 130 and 140. Within a group come the label, the condition, then the low and
    // the high field, each with its two buttons.
    static int base(int g) { return 110 + 10 * g; }
    QComboBox* combo(int id) const { return control_as<QComboBox>(id); }
    QLineEdit* edit(int id) const { return control_as<QLineEdit>(id); }
    int type() const { return combo(101) ? combo(101)->currentIndex() : 0; }
    // Pitches can be shown and typed as names; group 0 of the other types is a plain number.
    bool key_field(int g) const { return g == 0 && (type() == FILTER_NOTES || type() == FILTER_KEY_AFTER_TOUCH); }
    // The ranges a group's values step and wrap in; duration has no limit.
    std::pair<int, int> range(int g) const {
        const TypeInfo& t = TYPES[type()];
        if (g == 0) return {t.lo1, t.hi1};
        if (g == 1) return {t.lo2, t.hi2};
        if (g == 3) return {1, 16};
        return {0, 65535};
    }
    QString value_text(int g, long v) const {
        if (key_field(g) && v >= 0 && v < NOTE_NAME_COUNT) return QString::fromUtf8(note_names[static_cast<std::size_t>(v)]);
        return QString::number(v);
    }
    // The value of a field: a number, or a key name; nullopt when neither.
    std::optional<long> value_of(int g, int id) const {
        const QString s = edit(id) ? edit(id)->text().trimmed() : QString();
        bool ok = false;
        const long v = s.toLong(&ok);
        if (ok) return v;
        // Digits were tried first, so 60 in a pitch field is key number 60. Names are matched in
        // upper case, so lower case may be typed.
        if (key_field(g)) {
            const int k = find_note_name(s.toUpper().toStdString());
            if (k >= 0) return k;
        }
        return std::nullopt;
    }
    void set_field(int g, int id, long v) {
        if (edit(id)) edit(id)->setText(value_text(g, v));
    }
    // Wraps at both ends: a velocity of 127 stepped up becomes 1, and 1 stepped down becomes 127.
    // A duration stops at 0 and has no upper end here. Text that is no value gets a beep and
    // stays.
    void step(int g, int id, int by) {
        const auto v = value_of(g, id);
        if (!v) return Beep();
        long n = *v + by;
        if (g != 2) {
            const auto [lo, hi] = range(g);
            if (n > hi) n = lo;
            if (n < lo) n = hi;
        } else if (n < 0) {
            n = 0;
        }
        set_field(g, id, n);
    }
    // Shows the groups that type t uses and hides the rest. range() and set_field() read the type
    // from the combo box, so it must already show t. defaults is false when a record is displayed,
    // which keeps the record's values.
    void choose_type(int t, bool defaults) {
        const TypeInfo& info = TYPES[t];
        const char* labels[4] = {info.first, info.second, t == FILTER_NOTES ? "&Duration" : "",
                                 t == FILTER_SYSEX ? "" : "&Channel"};
        for (int g = 0; g < 4; ++g) {
            const bool shown = *labels[g] != 0;
            if (auto* l = control_as<QLabel>(base(g))) {
                l->setText(QString::fromUtf8(labels[g]));
                l->setVisible(shown);
            }
            for (int id = base(g) + 1; id <= base(g) + 7; ++id)
                if (QWidget* w = control(id)) {
                    w->setVisible(shown);
                    w->setEnabled(shown);
                }
            // Duration and channel have the same range whatever the type, so what they hold stays.
            if (shown && defaults && g < 2) {
                const auto [lo, hi] = range(g);
                set_field(g, base(g) + 2, lo);
                set_field(g, base(g) + 5, hi);
            }
            // The loop above enabled the whole group; this switches off the fields the condition
            // does not use.
            if (shown) enable_fields(g);
        }
    }
    // All uses no value, Equal to Greater Than use the low field alone, Inside and Outside use
    // both.
    void enable_fields(int g) {
        const int cond = combo(base(g) + 1) ? combo(base(g) + 1)->currentIndex() : 0;
        const bool low = cond >= COND_EQUAL, high = cond >= COND_INSIDE;
        for (int id = base(g) + 2; id <= base(g) + 4; ++id)
            if (QWidget* w = control(id)) w->setEnabled(low);
        for (int id = base(g) + 5; id <= base(g) + 7; ++id)
            if (QWidget* w = control(id)) w->setEnabled(high);
    }
    void enable_beat() {
        const bool on = control_as<QCheckBox>(150) && control_as<QCheckBox>(150)->isChecked();
        for (int id : {151, 152, 153})
            if (QWidget* w = control(id)) w->setEnabled(on);
    }
    void show_record() {
        // The type goes first, because set_field writes a pitch as a name or a number according to
        // it. A type or condition out of range is shown as All.
        if (combo(101)) combo(101)->setCurrentIndex(f_.type < 8 ? f_.type : 0);
        const std::uint16_t conds[4] = {f_.data1_cond, f_.data2_cond, f_.length_cond, f_.channel_cond};
        const long lows[4] = {f_.data1_low, f_.data2_low, f_.length_low, f_.channel_low};
        // The duration field holds 16 bits: an open upper bound shows as 65535.
        const long highs[4] = {f_.data1_high, f_.data2_high, static_cast<long>(std::min<std::uint32_t>(f_.length_high, 65535)),
                               f_.channel_high};
        for (int g = 0; g < 4; ++g) {
            if (combo(base(g) + 1)) combo(base(g) + 1)->setCurrentIndex(conds[g] < 7 ? conds[g] : 0);
            set_field(g, base(g) + 2, lows[g]);
            set_field(g, base(g) + 5, highs[g]);
        }
        if (auto* b = control_as<QCheckBox>(150)) b->setChecked(f_.beat_on != 0);
        if (edit(151)) edit(151)->setText(QString::number(f_.beat_from));
        if (edit(152)) edit(152)->setText(QString::number(f_.beat_to));
        if (edit(153)) edit(153)->setText(QString::number(f_.beat_window));
        choose_type(type(), false);
        enable_beat();
    }
    // A field refused: the message, its text selected and the focus on it.
    bool refuse(int id, int message) {
        show_message(message);
        if (QLineEdit* e = edit(id)) {
            e->selectAll();
            e->setFocus(Qt::OtherFocusReason);
        }
        return false;
    }
    // Checks in the dialog's order and stores the record; false leaves it open.
    bool take() {
        const int t = type();
        // A field that cannot be read leaves 0 here; if it is visible, a check below refuses it.
        long lows[4] = {}, highs[4] = {};
        // isHidden reflects the widget's own setVisible from choose_type; isVisible would also
        // depend on the window being shown.
        auto visible = [&](int id) { return control(id) && !control(id)->isHidden(); };
        for (int g = 0; g < 4; ++g)
            for (int field = 0; field < 2; ++field) {
                const int id = base(g) + 2 + 3 * field;
                if (const auto v = value_of(g, id)) (field ? highs : lows)[g] = *v;
            }
        // First the key names: a name of the table or a key number 0..139.
        if (key_field(0))
            for (int id : {base(0) + 2, base(0) + 5}) {
                const auto v = value_of(0, id);
                if (visible(id) && (!v || *v < 0 || *v >= NOTE_NAME_COUNT)) return refuse(id, S_INVALID_ENTRY);
            }
        // Then each group's bounds in turn; a field that holds no number is
        // refused at its group's turn.
        auto check = [&](int g, long lo, long hi) -> bool {
            // A field disabled by its condition is still visible and is therefore checked too.
            for (int id : {base(g) + 2, base(g) + 5}) {
                if (!visible(id)) continue;
                const auto v = value_of(g, id);
                if (!v) return refuse(id, S_INVALID_ENTRY);
                if (*v < lo || *v > hi) return refuse(id, S_OUT_OF_RANGE);
            }
            return true;
        };
        // The order of these checks decides which field is reported when several are wrong: first
        // value, second value, channel, duration.
        if (t == FILTER_AFTER_TOUCH || t == FILTER_PROGRAM || t == FILTER_CONTROL)
            if (!check(0, 0, 127)) return false;
        if (t == FILTER_PITCH_BEND && !check(0, -8192, 8191)) return false;
        if (t == FILTER_NOTES && !check(1, 1, 127)) return false;
        if ((t == FILTER_KEY_AFTER_TOUCH || t == FILTER_CONTROL) && !check(1, 0, 127)) return false;
        if (t != FILTER_SYSEX && !check(3, 1, 16)) return false;
        // A duration is a 16-bit number: a larger one is refused, not cut.
        if (t == FILTER_NOTES && !check(2, 0, 65535)) return false;
        EventFilter f = f_;
        f.type = static_cast<std::uint16_t>(t);
        auto cond = [&](int g) { return static_cast<std::uint16_t>(combo(base(g) + 1) ? combo(base(g) + 1)->currentIndex() : 0); };
        f.data1_cond = cond(0);
        f.data2_cond = cond(1);
        f.length_cond = cond(2);
        f.channel_cond = cond(3);
        // The first value is signed because a pitch bend reaches down to -8192.
        f.data1_low = static_cast<std::int16_t>(lows[0]);
        f.data1_high = static_cast<std::int16_t>(highs[0]);
        f.data2_low = static_cast<std::uint16_t>(lows[1]);
        f.data2_high = static_cast<std::uint16_t>(highs[1]);
        f.length_low = static_cast<std::uint16_t>(lows[2]);
        f.length_high = static_cast<std::uint32_t>(highs[2]);
        f.channel_low = static_cast<std::uint16_t>(lows[3]);
        f.channel_high = static_cast<std::uint16_t>(highs[3]);
        f.beat_on = control_as<QCheckBox>(150) && control_as<QCheckBox>(150)->isChecked() ? 1 : 0;
        // The beat fields are taken as typed.
        f.beat_from = static_cast<std::int16_t>(edit(151) ? edit(151)->text().toInt() : f.beat_from);
        f.beat_to = static_cast<std::int16_t>(edit(152) ? edit(152)->text().toInt() : f.beat_to);
        f.beat_window = static_cast<std::int16_t>(edit(153) ? edit(153)->text().toInt() : f.beat_window);
        f_ = f;
        return true;
    }

    EventFilter f_;
};

} // namespace

// event_filter is replaced as a whole after OK; Cancel leaves it alone, even when New was pressed
// before.
int RunEventFilterDialog(QWidget* owner) {
    EventFilterDialog d(owner);
    if (!d.valid() || d.exec() != QDialog::Accepted) return 0;
    event_filter = d.record();
    return 1;
}

} // namespace quavero
