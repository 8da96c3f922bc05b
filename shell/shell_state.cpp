/*
 * Defines the shell's globals with their starting values and keeps a plain, non-owning pointer to
 * the frame.
 */
#include "shell/shell_state.h"

#include "shell/frame_window.h"

namespace quavero {

int screenType = 5;
int transportHeight = 44;
int charUnit = 10;
int lineHeight = 16;
int numColors = 1 << 24;
bool helpMode = false;
bool printEnabled = false;
bool appStarted = false;
bool tempoDialogOpen = false;
std::string current_file;
bool current_file_is_midi = false;

namespace {
FrameWindow* frame = nullptr;
}

FrameWindow* frame_window() { return frame; }
// Asks the frame on each call, so clearing the frame also clears this.
QMdiArea* mdi_client() { return frame ? frame->mdi_area() : nullptr; }
void set_frame_window(FrameWindow* f) { frame = f; }

} // namespace quavero
