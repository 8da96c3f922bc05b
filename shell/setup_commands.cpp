#include "shell/setup_commands.h"

#include "files/setup_file.h"

namespace quavero {

int CmdSaveSetup(const std::string& path) { return save_setup(path); }

int CmdReadSetup(const std::string& path) {
    // load_setup announces the new song settings itself.
    return load_setup(path);
}

int CmdSaveMuteMap(const std::string& path) { return save_mute_map(path); }

int CmdLoadMuteMap(const std::string& path) {
    // load_mute_map announces the track settings itself.
    return load_mute_map(path);
}

} // namespace quavero
