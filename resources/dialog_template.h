#pragma once
// Dialog templates: which controls a dialog has, their numeric ids, texts and
// arrangement. The templates are small text files (resources/dialogs/*.dlg)
// compiled into the program; the GUI builds its widgets from them.
//
// The format, one statement a line ('#' starts a comment, "..." a text):
//   DIALOG NAME "Caption"          first statement; NAME is the file's name
//   ROW                            starts the next row of the enclosing grid
//   GROUP "Title" [SPAN=n]         a framed box in the next cell, holding its
//   END                            own rows until END
//   LABEL "text" [id] [FOR=id] [W=chars] static text (id -1 unless given); its
//                                  mnemonic focuses control FOR, else the
//                                  next control of its row
//   EDIT id [W=chars]              one-line edit field
//   SPIN up down                   an up and a down arrow button, stacked;
//                                  right after an EDIT they share its cell
//   RADIO id "text"   CHECK id "text"   BUTTON id "text" [DEFAULT] [W=chars]
//   COMBO id [W=chars]             combo box with editable text
//   DROPDOWN id [W=chars]          drop-down list
//   LISTBOX id [W=chars] [H=lines] list box
//   SCROLLBAR id [W=chars]         horizontal scroll bar
//   SKIP                           an empty cell
//   BUTTONS id "text" id "text"... the button row under the grid; the first
//                                  is the default button
// Every control but GROUP, END, ROW and SKIP takes SPAN=n (columns).
#include <string>
#include <string_view>
#include <vector>

namespace quavero {

enum class ControlKind { Label, Edit, Spin, Radio, Check, Button, Combo, DropDown, ListBox, ScrollBar, Group, Skip };

struct DialogControl {
    ControlKind kind = ControlKind::Skip;
    int id = -1;      // -1: a label nobody addresses
    int down_id = -1; // Spin: the id of the down button (id is the up button)
    std::string text;
    int parent = -1;  // index of the enclosing Group in `controls`, -1 = the dialog
    int row = 0;
    int column = 0;
    int span = 1;
    int width = 0;    // in average characters; 0 = the kind's own width
    int height = 0;   // ListBox: lines shown
    int buddy = -1;   // Label: the control its mnemonic focuses (-1: the next one)
    bool is_default = false;
};

struct DialogTemplate {
    std::string name;
    std::string caption;
    std::vector<DialogControl> controls; // in the order written
    std::vector<DialogControl> buttons;  // the bottom row
    // The control (or bottom button) with this id; for a spin pair either
    // id finds it. nullptr when none.
    const DialogControl* find(int id) const;
    // Every id the template gives, in order (both ids of a spin pair).
    std::vector<int> ids() const;
};

// Parses one template. On failure returns false with "line N: reason".
bool parse_dialog_template(std::string_view text, DialogTemplate& out, std::string& error);

// The compiled-in template of that name (parsed once), or nullptr.
const DialogTemplate* find_dialog_template(std::string_view name);
// Parses a template and adds it (or replaces the one of its name) for the
// rest of the run: for tests and for templates built at run time.
bool add_dialog_template(std::string_view text, std::string& error);
// The names of all compiled-in templates, sorted.
std::vector<std::string> dialog_template_names();
// The text of a compiled-in template ("" when none), for tests and tools.
std::string_view dialog_template_source(std::string_view name);

} // namespace quavero
