#pragma once
// Small modal dialogs described by a table: each item binds one control of
// a dialog template to a program variable. The caller sets the variables,
// runs the dialog and, when it answers 1 (OK), reads them back.
#include <cstddef>
#include <cstdint>
#include <string>

class QDialog;
class QWidget;

namespace quavero {

enum DialogItemKind : std::uint8_t {
    DI_TEXT = 0,        // edit field, text (value: char buffer of length + 1 bytes)
    DI_INT = 1,         // edit field, signed integer in min..max
    DI_RADIO = 2,       // one radio button of the group min..max (ids); value = id - min
    DI_CHECK = 3,       // check box, 1 or 0
    DI_LIST = 4,        // list entry `value`, changed only by its spin buttons
    DI_LIST_TEXT = 5,   // list entry `value`, typed (any case) or stepped; takes a played key
    DI_VELOCITY = 6,    // as DI_INT; takes the velocity of a played note
    DI_SPIN_UP = 7,     // up button of the item just before it
    DI_SPIN_DOWN = 8,   // down button of the item two before it
    DI_COMBO = 9,       // combo box with editable text (value: char buffer); list = choices
    DI_CONTROLLER = 11, // as DI_COMBO; a played control change selects entry (controller)
    DI_PROGRAM = 12,    // as DI_INT; takes the number of a played program change
    DI_DROPDOWN = 13,   // drop-down list; value = selected index
};

struct DialogItem {
    std::uint16_t id;      // control id in the template
    std::uint16_t enabled; // 0: the control is disabled when the dialog opens
    std::uint8_t kind;     // DialogItemKind
    void* value;           // std::int16_t*, or char* for DI_TEXT, DI_COMBO, DI_CONTROLLER; none for spins
    std::int16_t min;      // lowest value; radio: first button id of the group
    std::int16_t max;      // highest value; radio: last button id; lists: last list index
    std::uint16_t length;  // text kinds: the most bytes (UTF-8) the text may take
    const char* const* list; // list kinds: texts 0..max
};

struct DialogTable {
    const char* templateName;
    std::uint16_t count;
    const DialogItem* items;
};

template <std::size_t N>
constexpr DialogTable MakeDialogTable(const char* template_name, const DialogItem (&items)[N]) {
    static_assert(N <= 0xFFFF);
    return DialogTable{template_name, static_cast<std::uint16_t>(N), items};
}

// Runs the template's dialog modally, owned by `owner`, with the shared
// handler. Returns 1 (OK: every variable written), 0 (Cancel, Escape or the
// close box: nothing written), or 6 or 7 (buttons of those ids: nothing
// written). One table dialog at a time: a second call while one is open
// beeps and returns 0.
int RunTableDialog(const DialogTable& table, QWidget* owner);

// The shell hands every MIDI message that arrives while a table dialog is
// open to this, on the UI thread: a note-on (velocity > 0), a control change or a program
// change goes to the dialog, whose focused field may take it (the key or
// the velocity of a note, the controller, the program). Returns true when
// the message went to the dialog, false when no table dialog is open or
// the message is of another kind (or not a well-formed message).
bool TableDialogMidiInput(const std::uint8_t* msg, int len);

// Whether a table fits its template: the template exists, each item's id
// names a control of the item's kind, each spin button follows a field it
// can step, each radio button lies in its group's ids, each value (and each
// list given) is there. False with the first problem in `why`. Tests run it
// over every table; RunTableDialog leaves out an item that does not fit.
bool CheckDialogTable(const DialogTable& table, std::string& why);

// The open table dialog, or nullptr.
QDialog* ActiveTableDialog();

} // namespace quavero
