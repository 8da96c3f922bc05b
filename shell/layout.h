#pragma once
// Saving and restoring the window layout: where the frame and every view
// stand and which views are open.
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "files/layout_file.h"

class QMdiArea;
class QMdiSubWindow;
class QWidget;

namespace quavero {

// The windows a layout describes, and how views are closed and opened.
struct LayoutWindows {
    QWidget* frame = nullptr;
    QMdiArea* area = nullptr;
    std::array<QMdiSubWindow*, 3> fixed{}; // Track Sheet, Song Editor, Tempo Map
    // The other views in table order, with their kind words.
    std::function<std::vector<std::pair<QMdiSubWindow*, std::uint16_t>>()> views;
    std::function<void()> close_all;
    // Opens a view of the kind code (low byte of the kind word); nullptr
    // when that kind cannot be opened.
    std::function<QMdiSubWindow*(int code)> open_view;
};
// Where SaveLayout and RestoreLayout find the windows (the frame and the
// view registry install it).
extern std::function<LayoutWindows()> layout_windows;

// The layout as it stands.
Layout capture_layout(const LayoutWindows& w);
// Whether the frame's rectangle lies on one of the screens.
bool frame_on_screen(const LayoutRect& r);
// Places the windows (a checked layout only).
void apply_layout(const LayoutWindows& w, const Layout& layout);

// Writes the layout (through a temporary file); 1, or 0 with the message shown.
int SaveLayout(const std::string& path);
// Reads and checks the whole file, then places the windows; a damaged file
// shows "Problem reading file." and changes nothing. A missing file is
// silent when `quiet_if_missing` (the default layout at start-up).
int RestoreLayout(const std::string& path, bool quiet_if_missing = false);
// config_dir()/quavero.lay
std::string default_layout_path();

} // namespace quavero
