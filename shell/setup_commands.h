#pragma once
// File Save Setup and Read Setup, Track Save Mute Map and Load Mute Map, on
// the path their file dialogs chose.
#include <string>

namespace quavero {

int CmdSaveSetup(const std::string& path);
// Reads the setup and tells every view that all data changed (the song's
// modified flag stays as it was).
int CmdReadSetup(const std::string& path);
int CmdSaveMuteMap(const std::string& path);
// Reads the mute map; the track sheet redraws.
int CmdLoadMuteMap(const std::string& path);

} // namespace quavero
