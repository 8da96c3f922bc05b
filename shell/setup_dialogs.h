#pragma once
// User Setup (what is written at exit, the auto-save, the default
// equipment) and the About box.
class QWidget;

namespace quavero {

// Command 611. OK keeps the five values and writes the settings file at
// once; switching the auto-save on starts its minute count again. 1 on OK.
int UserSetupDialog(QWidget* owner);
// Command 112: "Version %s" with the program's version.
void AboutDialog(QWidget* owner);

} // namespace quavero
