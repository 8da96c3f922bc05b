/*
 * Keeps the frame's command handlers in one map by id; registering an id again replaces its
 * handler.
 */
#include "shell/commands.h"

#include <map>

namespace quavero {
namespace {
std::map<int, CommandDef>& table() {
    // Built on first use, so static initialisers elsewhere can register safely.
    static std::map<int, CommandDef> t;
    return t;
}
} // namespace

void register_command(int id, CommandDef def) { table()[id] = std::move(def); }
void unregister_command(int id) { table().erase(id); }

const CommandDef* registered_command(int id) {
    auto it = table().find(id);
    return it == table().end() ? nullptr : &it->second;
}

} // namespace quavero
