#pragma once
// The program's data directory: QUAVERO_DATA_DIR when set, else
// <directory of the running executable>/../share/quavero.
#include <string>

namespace quavero {

std::string data_dir();

} // namespace quavero
