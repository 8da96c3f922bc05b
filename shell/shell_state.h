#pragma once
// Shell-wide state: one of each for the program's life.
#include <string>

class QMdiArea;

namespace quavero {

class FrameWindow;

// Screen units, decided once at start-up.
extern int screenType;      // 1..5
extern int transportHeight; // pixels of the transport strip
extern int charUnit;        // screen width / 80
extern int lineHeight;      // line spacing of the system font
extern int numColors;       // colours of the screen (views draw in two below 16)

extern bool helpMode;     // the next command shows its help instead of running
extern bool printEnabled; // a staff window is the active view
extern bool appStarted;   // start-up created every window
extern bool tempoDialogOpen; // the modeless Tempo dialog is open (Tempo... is checked)

// The song's file name as the user gave it ("" = untitled) and whether it
// was read from a MIDI file (Save then needs Export).
extern std::string current_file;
extern bool current_file_is_midi;

// The frame and its view area; nullptr before start-up and after shut-down.
FrameWindow* frame_window();
QMdiArea* mdi_client();
void set_frame_window(FrameWindow* frame);

} // namespace quavero
