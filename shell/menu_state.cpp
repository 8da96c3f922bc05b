/*
 * Computes how one menu item looks now, from the command registry, the driver and the song's
 * state. command_state() starts with the registered command's own rule, applies the greying while
 * the sequencer runs, then the rules for single ids, and finally the check marks. Nothing is
 * cached, so each call reflects the current globals.
 */
#include "shell/menu_state.h"

#include <algorithm>
#include <iterator>

#include "driver/driver.h"
#include "engine/engine.h"
#include "files/undo.h"
#include "shell/commands.h"
#include "shell/shell_state.h"
#include "shell/view_registry.h"
#include "store/song_header.h"
#include "store/song_hooks.h"

namespace quavero {
namespace {

// Swing goes with Quantize: both move the notes the engine is playing.
constexpr int running_greyed[] = {100, 101, 109, 111, 200, 201, 204, 205, 207, 208, 209, 210, 211, 212,
                                  213, 214, 215, 216, 501, 502, 503, 504, 505, 506, 510, 511, 800, 801,
                                  802, 803, 804, 805, 808, 607, 609, 405, 509, 404, 203, 402};

// The driver is tested first, so the sequencer is not asked while the driver is closed.
bool running() { return driver_is_open() && sequencer_running(); }

} // namespace

bool greyed_while_running(int id) {
    return std::find(std::begin(running_greyed), std::end(running_greyed), id) != std::end(running_greyed);
}

ItemState command_state(int id) {
    ItemState s;
    // An id that nobody registered has no definition and stays disabled.
    const CommandDef* def = registered_command(id);
    s.enabled = def != nullptr && (!def->enabled || def->enabled());
    if (s.enabled && greyed_while_running(id) && running()) s.enabled = false;
    switch (id) {
    case 404: // Tap Tempo needs a current track
        if (current_track < 0) s.enabled = false;
        break;
    case 200:
        if (!undo_available) s.enabled = false;
        // Runs after the other tests, so the name is added only to an undo that can be chosen.
        // Otherwise the text stays empty and the menu keeps its own.
        if (s.enabled) s.text = "Undo " + undo_menu_name() + "\tAlt+Bksp";
        break;
    case 309:
    case 310:
        // Replaces the earlier answer, including the command's own enabled() rule, where the other
        // cases can only take permission away.
        s.enabled = def != nullptr && zoomEnabled;
        break;
    case 402:
        if (!tempo_map_accepted) s.enabled = false;
        break;
    case 114:
        s.enabled = def != nullptr && printEnabled;
        break;
    default:
        break;
    }
    // Independent of the first switch: a greyed item still shows its check mark.
    switch (id) {
    case 603:
        s.checkable = true;
        s.checked = driver_is_open() && drv_get(DP_MIDI_ECHO) != 0;
        break;
    case 607:
        s.checkable = true;
        s.checked = song_header.record_tempo != 0;
        break;
    case 609:
        s.checkable = true;
        s.checked = disable_playback;
        break;
    case 311:
        s.checkable = true;
        s.checked = song_header.follow_track != 0;
        break;
    case 604:
        s.checkable = true;
        s.checked = song_header.overdub != 0;
        break;
    case 612:
        s.checkable = true;
        s.checked = multi_track_record;
        break;
    case 400:
        s.checkable = true;
        s.checked = tempoDialogOpen;
        break;
    default:
        break;
    }
    // Comes last, so a registered checked() overrides the value chosen above.
    if (def && def->checked) {
        s.checkable = true;
        s.checked = def->checked();
    }
    return s;
}

} // namespace quavero
