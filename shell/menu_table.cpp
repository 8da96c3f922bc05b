/*
 * Holds the whole menu as a tree of nodes, together with the commands that have a key but no menu
 * item. The tree is built once, on the first call of main_menu(), and the lookups below read it
 * through walk(), which visits the items and passes over popups and separators. The ids are the
 * link to the rest of the shell: the menu state and help lookups use the same numbers, so an id
 * changed here must change there too.
 */
#include "shell/menu_table.h"

#include <functional>

namespace quavero {
namespace {

// An item has an id and no children; without keys it has no accelerator.
MenuNode item(int id, const char* text, const char* keys = nullptr) { return MenuNode{id, text, keys, {}}; }
// A separator is a node with every field left at its default.
MenuNode sep() { return MenuNode{}; }
// A popup has id 0 and is recognised by its children, so the list passed here should not be empty:
// walk() would otherwise treat the popup as a command.
MenuNode popup(const char* text, std::vector<MenuNode> children) { return MenuNode{0, text, nullptr, std::move(children)}; }

// The order of the nodes is the order on screen. An ampersand marks the letter that selects the
// entry from the keyboard, while the last argument is an accelerator that belongs to the command
// itself. Popups may be nested, as New Window and Tile are inside Window.
std::vector<MenuNode> build() {
    return {
        popup("&File", {item(100, "&New", "Ctrl+N"), item(101, "&Open...", "Ctrl+O"), item(102, "&Save", "Ctrl+S"),
                        item(103, "Save &As..."), sep(), item(114, "&Print..."), item(115, "P&rinter Setup..."), sep(),
                        item(108, "Sa&ve Setup..."), item(109, "&Read Setup..."), sep(), item(111, "E&xit", "Alt+X")}),
        popup("&Edit",
              {item(200, "&Undo", "Alt+Backspace"), sep(), item(201, "Cu&t...", "Shift+Del"),
               item(202, "&Copy", "Ctrl+Ins"), item(203, "&Paste...", "Shift+Ins"), item(204, "Cl&ear"),
               item(215, "&Delete"), sep(), item(205, "Event &Filter..."), sep(), item(207, "&Quantize...", "Ctrl+Q"),
               item(214, "S&wing"), item(216, "&Humanize..."), item(208, "&Slide..."), item(209, "&Length..."),
               item(210, "Recha&nnel..."), item(211, "&Retrograde"), item(212, "Transpose &Pitch..."),
               item(213, "Re&map..."), sep(), item(702, "C&omments..."), item(703, "&Blocks..."),
               item(704, "Mark To Start", "F7"), item(705, "Mark To End", "F8"), item(706, "Mark &All", "F9")}),
        popup("&Track", {item(504, "&Links..."), item(505, "&Copy..."), item(506, "&Merge..."),
                         item(511, "S&trip Events..."), item(510, "Se&parate Channels..."), item(507, "&Select..."),
                         item(503, "S&tatus..."), sep(), item(508, "S&ave Mute Map..."),
                         item(509, "L&oad Mute Map..."), sep(), item(501, "&Erase..."), item(502, "&Kill...")}),
        popup("&Goto", {item(800, "&Time..."), item(801, "P&osition"), item(802, "&Start"), item(803, "&End of Song"),
                        item(804, "&Previous Measure"), item(805, "&Next Measure"), sep(), item(808, "&Bookmark...")}),
        popup("&Options",
              {item(601, "&MIDI Control Panel..."), sep(), item(606, "Metro&nome..."), item(610, "Channel &Filter..."),
               item(602, "&Controls..."), item(603, "Midi &Echo"), item(604, "&Overdub"),
               item(605, "&Key Signature..."), item(608, "&SMPTE Display..."), item(612, "Multi Track &Record"),
               item(607, "Record &Tempo"), item(609, "&Disable Playback"), sep(), item(611, "&User Setup...")}),
        popup("&Conductor", {item(400, "&Tempo..."), item(402, "&Meter Map..."), item(404, "T&ap Tempo..."),
                             item(405, "&Kill Tempo Map")}),
        popup("&Window",
              {item(309, "&Zoom In"), item(310, "Zoom &Out"), item(311, "Follow Track"), sep(),
               popup("New Window",
                     {item(1110, "&Note Editor", "F11"), item(1111, "&Event List", "F12"),
                      item(1112, "&Velocity", "Shift+F11"), item(1113, "&After Touch", "Ctrl+F11"),
                      item(1114, "&Pitch Bend", "Ctrl+F12"), item(1115, "&Controllers", "Shift+F12"),
                      item(1116, "&Faders"), item(1117, "&Staff", "Alt+S")}),
               popup("Tile", {item(1000, "&Vertical"), item(1004, "&Horizontal", "Shift+F4")}),
               item(1001, "&Cascade", "Shift+F5"), sep(), item(1005, "&Save Layout..."),
               item(1006, "&Restore Layout..."), sep(), item(1002, "Arrange &Icons"), item(1003, "Close &All")}),
        popup("&Help", {item(900, "&Index"), item(901, "&Keyboard"), item(902, "Using &Help"), sep(),
                        item(112, "&About Quavero...")}),
    };
}

// Goes depth first in menu order and calls fn for the commands alone. Children are tested before
// separator(), so a popup is entered and never handed to fn itself. In the File menu fn sees 100,
// 101, 102 and 103, then 114, with the separator between them left out.
void walk(const std::vector<MenuNode>& nodes, const std::function<void(const MenuNode&)>& fn) {
    for (const MenuNode& n : nodes) {
        if (!n.children.empty())
            walk(n.children, fn);
        else if (!n.separator())
            fn(n);
    }
}

} // namespace

const std::vector<MenuNode>& main_menu() {
    // Built on first use and not changed afterwards, so pointers to its nodes, such as those from
    // find_menu_node(), stay valid until the program ends.
    static const std::vector<MenuNode> menu = build();
    return menu;
}

const std::vector<KeyOnly>& key_only_commands() {
    // These have no menu node, so find_menu_node() returns nullptr for them, while
    // all_command_ids() does list them. The plain keys F4 and F5 do not clash with the menu's
    // Shift+F4 and Shift+F5, since the modifier makes a different key sequence.
    static const std::vector<KeyOnly> keys = {{CMD_TRANSPORT_PLAY, "F2"},
                                              {CMD_TRANSPORT_RECORD, "F3"},
                                              {CMD_TRANSPORT_STOP, "F4"},
                                              {CMD_TRANSPORT_REWIND, "F5"},
                                              {CMD_TRANSPORT_FORWARD, "F6"}};
    return keys;
}

// Gives the menu's commands in menu order, followed by the five transport commands. Ids are
// appended as they come, with no sorting and no removal of duplicates.
std::vector<int> all_command_ids() {
    std::vector<int> ids;
    walk(main_menu(), [&](const MenuNode& n) { ids.push_back(n.id); });
    for (const KeyOnly& k : key_only_commands()) ids.push_back(k.id);
    return ids;
}

// Searches nested popups as well: 1004 is found through Window and then Tile. An id that no item
// carries gives nullptr, so the caller must test the result.
const MenuNode* find_menu_node(int id) {
    const MenuNode* found = nullptr;
    walk(main_menu(), [&](const MenuNode& n) {
        // The walk cannot be stopped early, so the test on found keeps the first match if an id
        // occurs again. The address is that of the node in the static table, not of a copy,
        // because n is a reference.
        if (n.id == id && !found) found = &n;
    });
    return found;
}

} // namespace quavero
