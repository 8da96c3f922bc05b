#pragma once
// The layout file: where the frame and every view window stand and which
// views are open, as 16-bit little-endian words without a header. A state
// word (0 normal, 1 iconic, 2 maximised) is followed by the window's
// rectangle in screen coordinates only when it is 0:
//   frame state [rect], Track Sheet, Song Editor, Tempo Map (state [rect]
//   each), n, then n times: kind word, state [rect].
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quavero {

constexpr const char* DEFAULT_LAYOUT_FILE = "quavero.lay";
constexpr int LAYOUT_MAX_VIEWS = 50;
// The longest layout: every window in state 0 and 50 views.
constexpr std::size_t LAYOUT_MAX_BYTES = 2 * (5 + 3 * 5 + 1 + LAYOUT_MAX_VIEWS * 6);

enum WindowState : std::uint16_t { WS_NORMAL = 0, WS_ICONIC = 1, WS_MAXIMIZED = 2 };

struct LayoutRect {
    std::int16_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const LayoutRect&) const = default;
};

struct WindowPlace {
    std::uint16_t state = WS_NORMAL;
    LayoutRect rect; // meaningful in state 0 only
    bool operator==(const WindowPlace&) const = default;
};

struct ViewPlace {
    std::uint16_t kind = 0; // the view table's kind word (0x0306: a Note Editor)
    WindowPlace place;
    bool operator==(const ViewPlace&) const = default;
};

struct Layout {
    WindowPlace frame;
    WindowPlace fixed[3]; // Track Sheet, Song Editor, Tempo Map
    std::vector<ViewPlace> views; // in view table order
};

std::vector<std::uint8_t> encode_layout(const Layout& layout);
// Checks the whole file before anything is used: every state 0..2, at most
// 50 views, every rectangle at least one pixel wide and high, and exactly
// the bytes these words take. False with the first problem in `why`.
bool decode_layout(const std::uint8_t* data, std::size_t size, Layout& out, std::string& why);

} // namespace quavero
