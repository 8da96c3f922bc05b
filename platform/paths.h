#pragma once
// Where the program keeps its files, after the XDG base directory rules.
#include <string>

namespace quavero {

// $XDG_CONFIG_HOME/quavero, else $HOME/.config/quavero (a relative
// XDG_CONFIG_HOME is ignored, as the rules say).
std::string config_dir();
// Creates the directory and its parents; false with errno set on failure.
bool make_dirs(const std::string& dir);

// The shipped data (fonts, help, demo song, instrument files): $QUAVERO_DATA_DIR
// when set and not empty, else <directory of the running executable>/../share/quavero.
// The same rule holds for the build tree (build/bin, build/share/quavero) and an
// installed prefix (prefix/bin, prefix/share/quavero). No trailing slash.
std::string data_dir();

// The directory of the running executable (from /proc/self/exe); empty when
// it cannot be read.
std::string executable_dir();

} // namespace quavero
