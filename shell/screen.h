#pragma once
// Screen classes: from the primary screen's size in device-independent
// pixels, the transport strip's height and the "Notes" font's size.
class QScreen;

namespace quavero {

struct ScreenClass {
    int type = 0;             // 1..5; 0 when the screen is too small
    int transport_height = 0; // 25, 36 or 44
    int notes_height = 0;     // pixel height of the "Notes" font
};

// Screens of at least 640 x 350 that fit no row of the table are class 5.
ScreenClass classify_screen(int cx, int cy);

// Sets screenType, transportHeight, charUnit, lineHeight and numColors from
// the screen; false (nothing set) when the screen is below 640 x 350.
bool init_screen_units(QScreen* screen);

} // namespace quavero
