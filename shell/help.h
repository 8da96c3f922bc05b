#pragma once
// Help: short HTML pages in the data directory's help/ folder, shown in one
// help window. A context is a help context number ("101" ... "175"), or
// "index" (the contents), "keys" (the keyboard) or "using" (how help works).
#include <QString>

class QWidget;

namespace quavero {

// The contexts of the Help menu's own commands.
constexpr const char* HELP_INDEX = "index";
constexpr const char* HELP_KEYS = "keys";
constexpr const char* HELP_USING = "using";

// Opens (or raises) the help window at the page and anchor of `context`.
// An unknown context shows the contents; a missing page says so (string 480).
void ShowHelp(const QString& context);

// The help context of a menu command, empty when the command has none
// (then string 84 is the answer).
QString HelpContextOfCommand(int command);

// The page file (relative to help/) and anchor of a context; an empty page
// for an unknown context.
struct HelpTarget {
    QString page;
    QString anchor;
};
HelpTarget HelpTargetOf(const QString& context);
// Every context with a page, for tests and the contents.
const QStringList& HelpContexts();

// The help window once it has been shown (nullptr before); closing it only
// hides it.
QWidget* HelpWindow();
// The source the help window shows now (for tests).
QString HelpWindowSource();
// Deletes the help window (shut-down, tests).
void CloseHelp();

} // namespace quavero
