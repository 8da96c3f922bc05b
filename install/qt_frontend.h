/*
 * Declares the Qt implementation of the installer's Frontend interface, together with the status
 * dialog that its status, meter and cancel calls revolve around.
 */
#pragma once
// The installer's dialogs: welcome, status with its meter, insert disk,
// replace file and readme, and the message boxes.
#include <QDialog>

#include "install/installer.h"
#include "install/options.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace install {

// Pointers are all this header needs of Meter and the Qt widgets; code that uses their members
// must include the full headers.
class Meter;

class StatusDialog : public QDialog {
public:
    explicit StatusDialog(QWidget* parent = nullptr);
    QLabel* phase;
    QLabel* item;
    Meter* meter;
    QPushButton* cancel;
    bool cancel_pressed = false;

protected:
    // Closing the window arrives here, while Escape calls reject() directly, so a change in how
    // the dialog may be dismissed has to cover both overrides.
    void closeEvent(QCloseEvent* e) override;
    void reject() override;
};

class QtFrontend : public Frontend {
public:
    explicit QtFrontend(const Options& o);
    ~QtFrontend() override;
    bool welcome(const std::string& caption, std::string& dest) override;
    void status_show(const std::string& caption) override;
    void status_hide() override;
    void status_phase(const std::string& text) override;
    void status_item(const std::string& text) override;
    void meter(std::uint32_t maximum, std::uint32_t position) override;
    bool poll_cancel() override;
    bool insert_disk(const std::string& caption, std::uint16_t disk, const std::string& description,
                     std::string& source) override;
    ReplaceChoice replace(const std::string& caption, const std::string& file, bool& repeat) override;
    void readme(const std::string& text) override;
    Answer message(int id, const std::string& text, Buttons buttons) override;
    void trace(const std::string& line) override;

    StatusDialog* status() const { return status_; }

private:
    // Held by reference, so the Options object given to the constructor must outlive the frontend.
    const Options& o_;
    StatusDialog* status_;
};

// Centred across, a third of the way down the screen.
void place_dialog(QWidget* w);

} // namespace install
