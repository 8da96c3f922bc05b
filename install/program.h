#pragma once
// Everything of `install` but the dialogs: options, the instance lock, the
// settings of a run.
#include <string>
#include <vector>

#include "install/installer.h"
#include "install/options.h"

namespace install {

// The directory of the running program (the first disk).
std::string program_dir();
Settings settings_for(const Options& o);

// Parses the command line; answers --help, --version and bad usage itself.
// Returns -1 when the installer is to run, else the exit code.
int handle_command_line(const std::vector<std::string>& args, Options& o);

} // namespace install
