#pragma once
// File Printer Setup.
class QPrinter;
class QWidget;

namespace quavero {

// The print dialog on the program's one printer; 1 when a choice was confirmed.
int CmdPrinterSetup(QWidget* owner);
// The printer confirmed in Printer Setup, kept until the program ends;
// nullptr until then (printing then uses the system's default printer).
QPrinter* ChosenPrinter();

} // namespace quavero
