#include "shell/screen.h"

#include <QApplication>
#include <QFontMetrics>
#include <QScreen>

#include "shell/shell_state.h"

namespace quavero {

ScreenClass classify_screen(int cx, int cy) {
    auto in = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
    if (in(cy, 340, 420) && in(cx, 630, 650)) return {1, 25, 18};
    if (in(cy, 421, 529) && in(cx, 630, 650)) return {2, 36, 20};
    if (in(cy, 530, 550) && in(cx, 710, 730)) return {4, 36, 20};
    if (in(cy, 338, 358) && in(cx, 710, 730)) return {3, 25, 18};
    if (cy >= 590 && cx >= 790) return {5, 44, 20};
    // Today's screens come in sizes the table never knew; any that is big
    // enough for the frame gets the largest layout.
    if (cx >= 640 && cy >= 350) return {5, 44, 20};
    return {};
}

bool init_screen_units(QScreen* screen) {
    if (!screen) return false;
    const QSize size = screen->size();
    const ScreenClass c = classify_screen(size.width(), size.height());
    if (c.type == 0) return false;
    screenType = c.type;
    transportHeight = c.transport_height;
    charUnit = size.width() / 80;
    lineHeight = QFontMetrics(QApplication::font()).lineSpacing();
    const int depth = screen->depth();
    numColors = depth >= 24 ? (1 << 24) : (1 << depth);
    return true;
}

} // namespace quavero
