#pragma once
// Where the program keeps its files, after the XDG base directory rules.
#include <string>

namespace quavero {

// $XDG_CONFIG_HOME/quavero, else $HOME/.config/quavero (a relative
// XDG_CONFIG_HOME is ignored, as the rules say).
std::string config_dir();
// Creates the directory and its parents; false with errno set on failure.
bool make_dirs(const std::string& dir);

} // namespace quavero
