#pragma once
// The commands of the frame's menus and keys. A command id with no
// registered handler is greyed and never runs; a Part that builds a command
// registers it here, and the frame adds its own rules on top (greyed while
// the sequencer runs, see menu_state.h).
#include <cstdint>
#include <functional>
#include <string>

namespace quavero {

// Results of a command handler, as the frame dispatches them.
constexpr int CMD_DONE = 0;        // done
constexpr int CMD_DONE_DEFAULT = 1; // done; the frame's default handling follows too
constexpr int CMD_NOT_FRAME = -1;  // not a frame command: the active view gets it

struct CommandDef {
    std::function<int()> run;
    // Extra condition for the item to be enabled; unset: always (within the
    // frame's rules).
    std::function<bool()> enabled;
    // The item shows a check mark while this is true; unset: never.
    std::function<bool()> checked;
};

void register_command(int id, CommandDef def);
void unregister_command(int id);
// nullptr when the id has no handler.
const CommandDef* registered_command(int id);

// A window that takes commands the frame does not carry out (results as
// above): the frame hands them to the active view's widget when it
// implements this. MIDI input while not recording arrives the same way as
// commands 1200-1203 (param: key x 256 + velocity, the controller or the
// program) at the active window: a dialog that implements this, else the
// active view.
class CommandTarget {
public:
    virtual ~CommandTarget() = default;
    virtual int view_command(int id, std::int32_t param) = 0;
};

} // namespace quavero
