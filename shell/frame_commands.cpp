#include "shell/frame_commands.h"

#include <functional>

#include "conductor/conductor.h"
#include "engine/engine.h"
#include "edit/clipboard.h"
#include "edit/regions.h"
#include "edit/transforms.h"
#include "engine/options.h"
#include "files/undo.h"
#include "resources/strings.h"
#include "shell/commands.h"
#include "shell/edit_dialogs.h"
#include "shell/core_dialog_commands.h"
#include "shell/file_commands.h"
#include "shell/frame_window.h"
#include "shell/help.h"
#include "shell/view_registry.h"
#include "shell/menu_table.h"
#include "shell/shell_state.h"

namespace quavero {
namespace {

// The small key table of the transport keys; the transport bar's own key
// handler takes these over when it is built.
struct TransportKey {
    int id;
    void (*run)();
};
constexpr TransportKey transport_keys[] = {
    {CMD_TRANSPORT_PLAY, transport_play},     {CMD_TRANSPORT_RECORD, transport_record},
    {CMD_TRANSPORT_STOP, transport_stop},     {CMD_TRANSPORT_REWIND, transport_rewind},
    {CMD_TRANSPORT_FORWARD, transport_fast_forward},
};

// An Edit command run through its dialog, owned by the frame.
void dialog(int id, int (*run)(QWidget*), std::function<bool()> enabled = {}) {
    register_command(id, CommandDef{[run] {
                                        run(frame_window());
                                        return CMD_DONE;
                                    },
                                    std::move(enabled), {}});
}

void simple(int id, int (*run)()) { register_command(id, CommandDef{run, {}, {}}); }

void help(int id, const char* context) {
    register_command(id, CommandDef{[context] {
                                        if (FrameWindow* f = frame_window()) f->show_help(context);
                                        return CMD_DONE;
                                    },
                                    {}, {}});
}

} // namespace

int TransportKeyCommand(int id) {
    for (const TransportKey& k : transport_keys)
        if (k.id == id) {
            if (driver_is_open()) k.run();
            return 1;
        }
    return 0;
}

void register_frame_commands() {
    simple(100, [] {
        if (ask_to_save(S_SAVE_CHANGES)) new_song_command();
        return CMD_DONE;
    });
    register_command(102, CommandDef{[] {
                                         save_song_command();
                                         return CMD_DONE;
                                     },
                                     save_available, {}});
    simple(111, [] {
        if (FrameWindow* f = frame_window()) f->close();
        return CMD_DONE;
    });
    simple(200, [] {
        undo_last();
        return CMD_DONE;
    });
    simple(802, [] {
        locate_start();
        return CMD_DONE;
    });
    simple(803, [] {
        locate_song_end();
        return CMD_DONE;
    });
    simple(804, [] {
        locate_previous_measure();
        return CMD_DONE;
    });
    simple(805, [] {
        locate_next_measure();
        return CMD_DONE;
    });
    simple(603, [] {
        toggle_midi_echo();
        return CMD_DONE;
    });
    simple(604, [] {
        toggle_overdub();
        return CMD_DONE;
    });
    simple(607, [] {
        toggle_record_tempo();
        return CMD_DONE;
    });
    simple(609, [] {
        toggle_disable_playback();
        return CMD_DONE;
    });
    simple(612, [] {
        toggle_multi_track_record();
        return CMD_DONE;
    });
    simple(405, [] {
        kill_tempo_map(); // the conductor announces the change to the views
        return CMD_DONE;
    });
    // The Edit menu (the running rule greys the changing ones while playing).
    simple(202, [] {
        edit_copy();
        return CMD_DONE;
    });
    simple(204, [] {
        edit_clear();
        return CMD_DONE;
    });
    simple(215, [] {
        edit_delete();
        return CMD_DONE;
    });
    simple(211, [] {
        retrograde_notes();
        return CMD_DONE;
    });
    dialog(203, RunPasteDialog, [] { return !clipboard_empty(); });
    dialog(205, RunEventFilterDialog);
    dialog(207, RunQuantizeDialog);
    dialog(214, RunSwingDialog);
    dialog(216, RunHumanizeDialog);
    dialog(208, RunSlideDialog);
    dialog(209, RunLengthDialog);
    dialog(210, RunRechannelDialog);
    dialog(212, RunTransposeDialog);
    dialog(213, RunRemapDialog);
    simple(201, [] {
        edit_cut();
        return CMD_DONE;
    });
    // The regions are no song data the engine plays: the views redraw their
    // marks and nothing else hears of it (a song change would re-cue the
    // engine and locate the driver in the middle of playback). The Blocks
    // dialog's changes take effect at once, so Escape tells the views too.
    register_command(703, CommandDef{[] {
                                         RunRegionsDialog(frame_window());
                                         NotifyAll(0);
                                         return CMD_DONE;
                                     },
                                     {}, {}});
    simple(704, [] {
        clear_regions();
        add_region(0, song_pos);
        NotifyAll(0);
        return CMD_DONE;
    });
    simple(705, [] {
        clear_regions();
        add_region(song_pos, REGION_OPEN_END);
        NotifyAll(0);
        return CMD_DONE;
    });
    simple(706, [] {
        clear_regions();
        NotifyAll(0);
        return CMD_DONE;
    });
    register_core_dialog_commands();
    help(900, HELP_INDEX);
    help(901, HELP_KEYS);
    help(902, HELP_USING);
    // Zoom, Follow Track, the New Window views and the arranging commands
    // belong to the view registry.
    for (int id : {309, 310, 311, 1000, 1001, 1002, 1003, 1004, 1110, 1111, 1112, 1113, 1114, 1115, 1116, 1117})
        register_command(id, CommandDef{[id] { return ViewCommand(id); }, [id] { return ViewCommandEnabled(id); },
                                        id == 311 ? std::function<bool()>([] { return ViewCommandChecked(311); })
                                                  : std::function<bool()>()});
    for (const TransportKey& k : transport_keys)
        register_command(k.id, CommandDef{[id = k.id] {
                                              TransportKeyCommand(id);
                                              return CMD_DONE_DEFAULT;
                                          },
                                          {}, {}});
}

} // namespace quavero
