/*
 * Runs the print dialog on a single QPrinter that lives as long as the process, and hands that
 * printer out once a choice was confirmed. Later runs reopen the same object, so they start from
 * its earlier settings.
 */
#include "shell/about_dialog.h"

#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>

#include <memory>

namespace quavero {

namespace {
std::unique_ptr<QPrinter> printer;
bool printer_chosen = false;
} // namespace

int CmdPrinterSetup(QWidget* owner) {
    if (!printer) printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    QPrintDialog d(printer.get(), owner);
    d.setWindowTitle(QStringLiteral("Printer Setup"));
    // Here the choice is only kept for printing later: nothing prints on OK.
    for (QPushButton* b : d.findChildren<QPushButton*>())
        if (b->text() == QPrintDialog::tr("&Print") || b->text().remove(QLatin1Char('&')) == QStringLiteral("Print"))
            b->setText(QStringLiteral("OK"));
    // Cancel leaves printer_chosen alone, so a choice confirmed earlier still counts.
    if (d.exec() != QDialog::Accepted) return 0;
    printer_chosen = true;
    return 1;
}

QPrinter* ChosenPrinter() { return printer_chosen ? printer.get() : nullptr; }

} // namespace quavero
