#pragma once
// The state of each menu item, computed afresh whenever a menu is about to
// show and before an accelerator is matched; nothing else stores it.
#include <string>

namespace quavero {

struct ItemState {
    bool enabled = false;
    bool checkable = false;
    bool checked = false;
    std::string text; // replaces the menu's text when not empty
};

ItemState command_state(int id);
inline bool command_enabled(int id) { return command_state(id).enabled; }

// The commands that are greyed while the sequencer plays or records.
bool greyed_while_running(int id);

} // namespace quavero
