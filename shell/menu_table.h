#pragma once
// The frame's menu tree and its accelerators as data: one node per item,
// in menu order. The frame builds its QMenus and QActions from it.
#include <vector>

namespace quavero {

struct MenuNode {
    int id = 0;                  // command id; 0 for a separator or a submenu
    const char* text = nullptr;  // nullptr: separator
    const char* keys = nullptr;  // accelerator in QKeySequence's portable form, or nullptr
    std::vector<MenuNode> children; // a submenu when not empty
    bool separator() const { return text == nullptr; }
};

// The top-level popups in order; each is a MenuNode with children.
const std::vector<MenuNode>& main_menu();
// Index of the "&Window" popup, whose end holds the window list.
constexpr int WINDOW_MENU_INDEX = 6;
// The first id of the window list entries (the window-list ids).
constexpr int FIRST_WINDOW_LIST_ID = 2000;

// Accelerators that have no menu item: the transport keys.
struct KeyOnly {
    int id;
    const char* keys;
};
const std::vector<KeyOnly>& key_only_commands();

// Transport key commands (F2..F6).
constexpr int CMD_TRANSPORT_PLAY = 150;
constexpr int CMD_TRANSPORT_RECORD = 151;
constexpr int CMD_TRANSPORT_STOP = 152;
constexpr int CMD_TRANSPORT_REWIND = 153;
constexpr int CMD_TRANSPORT_FORWARD = 154;

// Every command id of the menus and the accelerators, in menu order.
std::vector<int> all_command_ids();
// The node of a command id, or nullptr.
const MenuNode* find_menu_node(int id);

} // namespace quavero
