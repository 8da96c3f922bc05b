/*
 * Binds command ids to functions that open dialogs, with the frame window as their owner. The
 * functions' results are dropped, and each command reports CMD_DONE.
 */
#include "shell/core_dialog_commands.h"

#include "shell/about_dialog.h"
#include "shell/commands.h"
#include "shell/conductor_dialogs.h"
#include "shell/engine_dialogs.h"
#include "shell/frame_window.h"
#include "shell/midi_panel.h"
#include "shell/shell_state.h"

namespace quavero {
namespace {

QWidget* owner() { return frame_window(); }

// The owner is looked up when the command runs, not when it is registered, so registration need
// not wait for the frame window.
void dialog(int id, int (*run)(QWidget*)) {
    register_command(id, CommandDef{[run] {
                                        run(owner());
                                        return CMD_DONE;
                                    },
                                    {}, {}});
}

} // namespace

void register_core_dialog_commands() {
    register_command(400, CommandDef{[] {
                                         // CmdTempo may open or close the dialog, so the flag is
                                         // copied from the real state afterwards.
                                         CmdTempo(owner());
                                         tempoDialogOpen = TempoDialogOpen();
                                         return CMD_DONE;
                                     },
                                     {}, [] { return TempoDialogOpen(); }});
    dialog(402, CmdMeterMap);
    dialog(404, CmdTapTempo);
    dialog(800, CmdGotoTime);
    dialog(801, CmdGotoPosition);
    dialog(601, CmdMidiControlPanel);
    dialog(602, CmdControls);
    dialog(606, CmdMetronome);
    dialog(608, CmdSmpteDisplay);
    dialog(610, CmdChannelFilter);
    dialog(115, CmdPrinterSetup);
}

} // namespace quavero
