/*
 * Puts the installer's questions to the user in Qt dialogs and shows its progress in a status
 * window. The question dialogs live on the stack: exec() runs one until it is answered, and the
 * answer is read before it is destroyed. The status window lives as long as the QtFrontend and is
 * shown without blocking, so its clicks and repaints wait until events are processed. status_show
 * and poll_cancel do that, which is why long work has to poll between its steps.
 */
#include "install/qt_frontend.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <cstdio>

#include "install/meter.h"

namespace install {
namespace {

// fromStdString reads UTF-8, and the toStdString calls below give UTF-8 back, so paths with other
// letters survive the way through an edit field.
QString q(const std::string& s) { return QString::fromStdString(s); }

QPushButton* button(QWidget* parent, const char* text, int id) {
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(QStringLiteral("button%1").arg(id));
    // In a dialog a push button is otherwise auto-default and takes over the Enter key when
    // focused. With this off, Enter stays with the button marked by setDefault.
    b->setAutoDefault(false);
    return b;
}

QLabel* text_label(QWidget* parent, const QString& text, const QString& name = {}) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    if (!name.isEmpty()) l->setObjectName(name);
    return l;
}

// Equal stretches on both sides keep the buttons centred. The row has no owner yet; it gets one
// when the caller passes it to addLayout.
QHBoxLayout* button_row(std::initializer_list<QPushButton*> buttons) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (auto* b : buttons) row->addWidget(b);
    row->addStretch();
    return row;
}

} // namespace

void place_dialog(QWidget* w) {
    // The size must be settled first, as the position is worked out from it.
    w->adjustSize();
    const QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect a = screen->availableGeometry();
    const QSize s = w->frameGeometry().size();
    // A third of the spare height goes above: a window 300 high on a 1080 high area gets (1080 -
    // 300) / 3 = 260 above and 520 below.
    w->move(a.left() + (a.width() - s.width()) / 2, a.top() + (a.height() - s.height()) / 3);
}

StatusDialog::StatusDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("status"));
    auto* v = new QVBoxLayout(this);
    phase = text_label(this, {}, QStringLiteral("text103"));
    item = text_label(this, {}, QStringLiteral("text104"));
    // One line without wrapping, so a long path cannot change the window's height; status_item
    // shortens the text to fit.
    item->setWordWrap(false);
    item->setMinimumWidth(360);
    meter = new Meter(this);
    meter->setObjectName(QStringLiteral("meter100"));
    cancel = button(this, "&Cancel", 2);
    v->addWidget(phase);
    v->addWidget(item);
    v->addWidget(meter);
    v->addLayout(button_row({cancel}));
    // The click just sets a flag. The work is not interrupted; it learns of the request at its
    // next poll_cancel.
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { cancel_pressed = true; });
}

void StatusDialog::closeEvent(QCloseEvent* e) {
    // The window stays open whatever the user does. Closing it counts as pressing Cancel, provided
    // that button is enabled.
    e->ignore();
    if (cancel->isEnabled()) cancel_pressed = true;
}

// Escape arrives here. The base class is not called, because it would hide the window while the
// work goes on.
void StatusDialog::reject() {
    if (cancel->isEnabled()) cancel_pressed = true;
}

// The status window has no parent that would delete it, so the destructor does.
QtFrontend::QtFrontend(const Options& o) : o_(o), status_(new StatusDialog) {}

QtFrontend::~QtFrontend() { delete status_; }

// dest goes in as the suggested path and comes out as the entered one. After Quit, Escape or
// closing the window it is unchanged and the result is false.
bool QtFrontend::welcome(const std::string& caption, std::string& dest) {
    QDialog d;
    d.setObjectName(QStringLiteral("welcome"));
    d.setWindowTitle(q(caption));
    auto* v = new QVBoxLayout(&d);
    auto* title = text_label(&d, QStringLiteral("Brellix Installer"));
    QFont f = title->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.3);
    title->setFont(f);
    title->setAlignment(Qt::AlignCenter);
    auto* version = text_label(&d, QStringLiteral("Version 1.2"));
    version->setAlignment(Qt::AlignCenter);
    v->addWidget(title);
    v->addWidget(version);
    v->addSpacing(8);
    v->addWidget(text_label(&d, QStringLiteral("Install will use the following directory for the setup. This directory "
                                               "will be created on if it doesn't exist.")));
    v->addWidget(text_label(&d, QStringLiteral("If you want to use a different directory and/or drive, Type the name "
                                               "of the directory below:")));
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("Install path:"), &d);
    auto* edit = new QLineEdit(q(dest), &d);
    edit->setObjectName(QStringLiteral("edit101"));
    edit->setMinimumWidth(320);
    label->setBuddy(edit);
    row->addWidget(label);
    row->addWidget(edit, 1);
    v->addLayout(row);
    auto* ok = button(&d, "&Install", 1);
    auto* quit = button(&d, "&Quit", 2);
    ok->setDefault(true);
    v->addLayout(button_row({ok, quit}));
    auto enable = [ok, edit] { ok->setEnabled(!edit->text().isEmpty()); };
    // textChanged fires on later edits only, so the first state is set by hand; otherwise an empty
    // suggestion would leave Install enabled.
    enable();
    QObject::connect(edit, &QLineEdit::textChanged, &d, enable);
    QObject::connect(ok, &QPushButton::clicked, &d, &QDialog::accept);
    QObject::connect(quit, &QPushButton::clicked, &d, &QDialog::reject);
    d.setMinimumWidth(460);
    place_dialog(&d);
    if (d.exec() != QDialog::Accepted) return false;
    dest = edit->text().toStdString();
    return true;
}

void QtFrontend::status_show(const std::string& caption) {
    status_->setWindowTitle(q(caption));
    // The window is used again for each run of work, so the button, the flag, the texts and the
    // meter are reset before it is shown. A press left from earlier would otherwise cancel the new
    // work at its first poll.
    status_->cancel->setEnabled(true);
    status_->cancel_pressed = false;
    status_->phase->clear();
    status_->item->clear();
    status_->meter->setMaximum(0);
    status_->meter->setPosition(0);
    place_dialog(status_);
    status_->show();
    // Lets the window appear now, before the caller starts work that does not return to the event
    // loop.
    QCoreApplication::processEvents();
}

void QtFrontend::status_hide() { status_->hide(); }

void QtFrontend::status_phase(const std::string& text) { status_->phase->setText(q(text)); }

void QtFrontend::status_item(const std::string& text) {
    // A long path shows its end, where the file is.
    const QFontMetrics fm(status_->item->font());
    // Cut to the label's width at the time of this call, so the text does not widen the window.
    status_->item->setText(fm.elidedText(q(text), Qt::ElideLeft, status_->item->width()));
}

void QtFrontend::meter(std::uint32_t maximum, std::uint32_t position) {
    // Neither call paints at once. The bar moves when events are next processed, as in
    // poll_cancel.
    status_->meter->setMaximum(maximum);
    status_->meter->setPosition(position);
}

bool QtFrontend::poll_cancel() {
    // Events come first, so that a click still waiting in the queue counts in this very poll.
    QCoreApplication::processEvents();
    const bool pressed = status_->cancel_pressed;
    // Cleared after being copied, so one press is reported once. If the caller carries on, the
    // next poll is false until Cancel is pressed again.
    status_->cancel_pressed = false;
    return pressed;
}

bool QtFrontend::insert_disk(const std::string& caption, std::uint16_t disk, const std::string& description,
                             std::string& source) {
    // The visible status window becomes the parent, which keeps this dialog in front of it;
    // without one the dialog stands alone.
    QDialog d(status_->isVisible() ? status_ : nullptr);
    d.setObjectName(QStringLiteral("insertdisk"));
    d.setWindowTitle(q(caption));
    auto* v = new QVBoxLayout(&d);
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel(&d);
    icon->setPixmap(d.style()->standardIcon(QStyle::SP_DriveFDIcon).pixmap(32, 32));
    top->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->addWidget(text_label(&d, QStringLiteral("Install needs the following disk:")));
    auto* desc = text_label(&d, q(description), QStringLiteral("text102"));
    QFont f = desc->font();
    f.setBold(true);
    desc->setFont(f);
    texts->addWidget(desc);
    top->addLayout(texts, 1);
    v->addLayout(top);
    const auto preset = o_.disks.find(disk);
    // A directory given by --disk for this number is suggested ahead of the caller's source. The
    // user can still change it, and source is written on Ok alone.
    auto* edit = new QLineEdit(q(preset != o_.disks.end() ? preset->second : source), &d);
    edit->setObjectName(QStringLiteral("edit105"));
    edit->setMinimumWidth(320);
    v->addWidget(edit);
    auto* ok = button(&d, "&Ok", 1);
    auto* cancel = button(&d, "&Cancel", 2);
    ok->setDefault(true);
    v->addLayout(button_row({ok, cancel}));
    auto enable = [ok, edit] { ok->setEnabled(!edit->text().isEmpty()); };
    enable();
    QObject::connect(edit, &QLineEdit::textChanged, &d, enable);
    QObject::connect(ok, &QPushButton::clicked, &d, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &d, &QDialog::reject);
    place_dialog(&d);
    QApplication::beep();
    if (d.exec() != QDialog::Accepted) return false;
    source = edit->text().toStdString();
    return true;
}

ReplaceChoice QtFrontend::replace(const std::string& caption, const std::string& file, bool& repeat) {
    QDialog d(status_->isVisible() ? status_ : nullptr);
    d.setObjectName(QStringLiteral("replace"));
    d.setWindowTitle(q(caption));
    auto* v = new QVBoxLayout(&d);
    v->addWidget(text_label(&d, QStringLiteral("There is a newer version of")));
    auto* name = text_label(&d, q(file), QStringLiteral("text100"));
    QFont f = name->font();
    f.setBold(true);
    name->setFont(f);
    v->addWidget(name);
    v->addWidget(text_label(&d, QStringLiteral("already installed.\nDo you want to replace this file ?")));
    auto* check = new QCheckBox(QStringLiteral("Repeat for all following files"), &d);
    check->setObjectName(QStringLiteral("check101"));
    // `--replace all` merely ticks the box in advance; the choice between the buttons remains with
    // the user.
    check->setChecked(o_.replace_all);
    v->addWidget(check);
    auto* rep = button(&d, "&Replace", 1);
    auto* skip = button(&d, "&Skip", 2);
    auto* cancel = button(&d, "&Cancel", 3);
    rep->setDefault(true);
    v->addLayout(button_row({rep, skip, cancel}));
    // Each button ends exec() with its own number. Escape or closing the window gives 0, which
    // matches neither 1 nor 2 and so becomes Cancel.
    QObject::connect(rep, &QPushButton::clicked, &d, [&d] { d.done(1); });
    QObject::connect(skip, &QPushButton::clicked, &d, [&d] { d.done(2); });
    QObject::connect(cancel, &QPushButton::clicked, &d, [&d] { d.done(3); });
    d.setMinimumWidth(360);
    place_dialog(&d);
    const int r = d.exec();
    // Set whichever way the dialog ends, even on Cancel, so the caller has to look at the returned
    // choice as well.
    repeat = check->isChecked();
    return r == 1 ? ReplaceChoice::Replace : r == 2 ? ReplaceChoice::Skip : ReplaceChoice::Cancel;
}

void QtFrontend::readme(const std::string& text) {
    QDialog d;
    d.setObjectName(QStringLiteral("readme"));
    d.setWindowTitle(QStringLiteral("Late Breaking Information"));
    auto* v = new QVBoxLayout(&d);
    v->addWidget(text_label(&d, QStringLiteral("The Installation has been successful!\n\nPlease take the time to look "
                                               "at the following late breaking information.")));
    auto* edit = new QPlainTextEdit(&d);
    edit->setObjectName(QStringLiteral("edit101"));
    edit->setReadOnly(true);
    // Plain text, so that characters such as '<' are shown and not taken as markup.
    edit->setPlainText(q(text));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // A fixed-width font keeps columns aligned with spaces in line.
    edit->setFont(mono);
    edit->setMinimumSize(520, 280);
    v->addWidget(edit, 1);
    auto* done = button(&d, "Done", 1);
    done->setDefault(true);
    v->addLayout(button_row({done}));
    QObject::connect(done, &QPushButton::clicked, &d, &QDialog::accept);
    place_dialog(&d);
    // The result is not read: Done, Escape and closing the window all simply go on.
    d.exec();
}

Answer QtFrontend::message(int id, const std::string& text, Buttons buttons) {
    QMessageBox box(status_->isVisible() ? status_ : nullptr);
    box.setObjectName(QStringLiteral("message%1").arg(id));
    box.setWindowTitle(QStringLiteral("Install"));
    box.setText(q(text));
    box.setIcon(buttons == Buttons::YesNo ? QMessageBox::Question : QMessageBox::Information);
    switch (buttons) {
    case Buttons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
    case Buttons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case Buttons::RetryCancel: box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel); break;
    }
    switch (box.exec()) {
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    case QMessageBox::Retry: return Answer::Retry;
    case QMessageBox::Cancel: return Answer::Cancel;
    // Ok has no case above and is answered here. For the other sets an unlisted result becomes the
    // refusing answer, No for YesNo and Cancel for RetryCancel, so nothing is agreed to without a
    // click.
    default: return buttons == Buttons::Ok ? Answer::Ok : buttons == Buttons::YesNo ? Answer::No : Answer::Cancel;
    }
}

void QtFrontend::trace(const std::string& line) {
    // The line is passed as an argument and not as the format, so a % in a path is printed as it
    // is.
    if (o_.verbose) std::printf("%s\n", line.c_str());
}

} // namespace install
