/*
 * Connects the Track Sheet and the transport bar to the engine, the song store and the command
 * table. Two guarded pointers hold the live widgets; the hooks and command handlers go through
 * them and do nothing to a widget that is absent. The bar is made at once in install_track_views,
 * while the sheet appears only when the view registry calls the factory set there. Key presses the
 * sheet leaves over and commands 150 to 154 both end in transport_key, so they share one set of
 * operations.
 */
#include "views/track_views.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QVBoxLayout>

#include "engine/engine.h"
#include "engine/track_commands.h"
#include "engine/track_output.h"
#include "files/bank_macros.h"
#include "files/instrument_db.h"
#include "notation/key_signature.h"
#include "shell/commands.h"
#include "shell/frame_window.h"
#include "shell/shell_state.h"
#include "views/track_dialogs.h"
#include "views/track_sheet.h"
#include "shell/view_registry.h"
#include "shell/view_widget.h"
#include "views/transport_bar.h"
#include "store/song_hooks.h"

namespace quavero {

namespace {

// A QPointer turns null by itself when Qt destroys its widget, for instance along with its parent,
// which is why the callbacks test these before use.
QPointer<TrackSheet> sheet_widget;
QPointer<TransportBar> bar_widget;

// The registry's fixed Track Sheet view, holding the sheet itself.
class TrackSheetView : public ViewWidget {
public:
    TrackSheetView() : ViewWidget(VK_TRACK_SHEET) {
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        sheet_ = new TrackSheet(this);
        l->addWidget(sheet_);
        setFocusProxy(sheet_);
        // transport_char gives 0 for a key without a usable character, and such a key is dropped
        // here.
        sheet_->on_transport_key = [](QKeyEvent* e) {
            if (const char c = transport_char(e)) transport_key(c);
        };
        sheet_->on_view_command = [](int id) {
            if (FrameWindow* f = frame_window()) f->command(id);
        };
        sheet_widget = sheet_;
    }
    // Other notifications leave the rows as they are; the second argument is not needed, since the
    // visible rows are all redrawn.
    void view_notify(int id, std::int32_t) override {
        if (id == VN_DATA || id == VN_TITLE || id == VN_MIXER) sheet_->redraw_rows();
    }

protected:
    // The sheet fills the view through a layout without margins, so the container itself paints
    // nothing.
    void paintEvent(QPaintEvent*) override {}

private:
    TrackSheet* sheet_;
};

// A state not listed here shows the Stop button as pressed.
int button_of(int state) {
    switch (state) {
    case TS_PLAY: return TB_PLAY;
    case TS_RECORD: return TB_RECORD;
    case TS_FAST_FORWARD: return TB_FAST_FORWARD;
    default: return TB_STOP;
    }
}

} // namespace

void load_track_data() {
    // The table was read with the settings (they check EQUIPMENT against
    // it); reading it again would report its faults twice.
    compile_bank_macros(bank_macro_path());
    install_track_output();
    install_instrument_hooks();
    load_instruments(INSTRUMENT_FILE);
    // Inside the lambda the name means the free function, not the hook of the same name, so the
    // call does not recurse.
    song_hooks.apply_key_signature = [](int k) {
        apply_key_signature(k);
        if (sheet_widget) sheet_widget->update();
    };
}

// Without a strip no bar is created; the hooks are still installed and then find bar_widget null.
void install_track_views(QMdiArea* area, QWidget* strip, int screen_type, int char_unit, int line_height) {
    if (strip) {
        bar_widget = new TransportBar(screen_type, char_unit, line_height, strip);
        if (!strip->layout()) {
            auto* l = new QVBoxLayout(strip);
            l->setContentsMargins(0, 0, 0, 0);
        }
        strip->layout()->addWidget(bar_widget);
    }
    // The registry creates the fixed view when start-up asks for it.
    (void)area;
    SetViewFactory(VK_TRACK_SHEET, [] { return new TrackSheetView; });
    engine_hooks.transport_show = [](int state) {
        if (!bar_widget) return;
        bar_widget->set_transport_state(button_of(state));
        bar_widget->redraw_counter();
    };
    engine_hooks.redraw_counter = [] {
        if (bar_widget) bar_widget->redraw_counter();
    };
    engine_hooks.leadin_counter = [](int beat) {
        if (bar_widget) bar_widget->redraw_lead_in(beat);
    };
    engine_hooks.param_display = [](int) {
        if (!bar_widget) return;
        bar_widget->redraw_sync();
        bar_widget->redraw_tempo();
        bar_widget->redraw_meter();
    };
    engine_hooks.redraw_track_sheet = [] {
        if (sheet_widget) sheet_widget->redraw_rows();
    };
    // Takes the function assigned just above, so it has to come after that assignment.
    track_sheet_hooks.redraw = engine_hooks.redraw_track_sheet;
    // The cursor is reset first because show_from_start scrolls to wherever the cursor stands.
    song_hooks.track_sheet_top = [] {
        reset_track_sheet();
        if (sheet_widget) sheet_widget->show_from_start();
    };
    reset_track_sheet();
}

// The hooks are cleared before the bar is deleted. Deleting is harmless when the strip has already
// destroyed the bar, as the pointer is null by then.
void remove_track_views() {
    engine_hooks.transport_show = nullptr;
    engine_hooks.redraw_counter = nullptr;
    engine_hooks.leadin_counter = nullptr;
    engine_hooks.param_display = nullptr;
    engine_hooks.redraw_track_sheet = nullptr;
    song_hooks.track_sheet_top = nullptr;
    SetViewFactory(VK_TRACK_SHEET, {});
    delete bar_widget.data();
}

void register_track_commands() {
    // F2..F6: the transport's own key handler, so that space, letters and
    // these keys run the same operations.
    const std::pair<int, char> keys[] = {{150, 'p'}, {151, 'r'}, {152, 's'}, {153, 'w'}, {154, 'f'}};
    // The letter is copied by an init capture because C++17 does not let a lambda capture a
    // structured binding directly.
    for (const auto& [id, c] : keys)
        register_command(id, CommandDef{[c = c] {
                                            // With the driver closed the key does nothing, yet the
                                            // command still counts as handled.
                                            if (driver_is_open()) transport_key(c);
                                            return CMD_DONE;
                                        },
                                        {}, {}});
    for (int id : {501, 502, 503, 504, 505, 506, 507, 510, 511, 605})
        register_command(id, CommandDef{[id] {
                                            // The frame is looked up when the command runs, not
                                            // when it is registered.
                                            run_track_command(frame_window(), id);
                                            if (sheet_widget) sheet_widget->update();
                                            return CMD_DONE;
                                        },
                                        {}, {}});
}

// Null until the registry has built the view, and again once it is destroyed.
TrackSheet* track_sheet() { return sheet_widget; }
TransportBar* transport_bar() { return bar_widget; }

} // namespace quavero
