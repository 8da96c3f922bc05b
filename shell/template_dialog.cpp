/*
 * Turns a DialogTemplate into a modal Qt dialog. build() counts the columns of each grid, has
 * add_control() make and place the controls one by one, then joins labels to their fields and adds
 * the bottom button row. Widgets with an id are kept in controls_, where control() looks them up.
 * Clicks on buttons, radio buttons, check boxes and spin arrows run through on_command(), which a
 * derived dialog can override. A group has to stand before its children in the template, because
 * its index is the key under which they find their grid.
 */
#include "shell/template_dialog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace quavero {
namespace {

QString text_of(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Width of `chars` average digits plus the frame of an edit field.
int char_width(const QWidget* w, int chars) { return w->fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars + 12; }

} // namespace

TemplateDialog::TemplateDialog(std::string_view template_name, QWidget* owner) : QDialog(owner) {
    setModal(true);
    if (const DialogTemplate* tpl = find_dialog_template(template_name)) build(*tpl);
}

TemplateDialog::TemplateDialog(const DialogTemplate& tpl, QWidget* owner) : QDialog(owner) {
    setModal(true);
    build(tpl);
}

// Searches with find() rather than operator[], which would add a null entry for each unknown id
// asked for.
QWidget* TemplateDialog::control(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

// The signal goes out first, while the dialog is still open, so a directly connected slot can read
// the controls before 1 or 2 ends it.
void TemplateDialog::on_command(int id) {
    emit command(id);
    // done() is called directly: reject() is overridden to come back here with 2, so calling it
    // would recurse without end.
    if (id == 1) done(1);
    else if (id == 2) done(0);
}

// Qt calls this for Escape and for closing a visible dialog. An on_command() that does not end the
// dialog on 2 therefore keeps it open in both cases.
void TemplateDialog::reject() { on_command(2); }

void TemplateDialog::build(const DialogTemplate& tpl) {
    valid_ = true;
    tpl_ = tpl;
    setWindowTitle(text_of(tpl.caption));
    auto* outer = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    outer->addLayout(grid);
    // Key -1 is the dialog's own grid. Each group box adds its inner grid under the group's index
    // in the template.
    std::map<int, QGridLayout*> grids{{-1, grid}};
    // The columns in use are the largest column + span: controls at column 0 with span 1 and
    // column 1 with span 2 give 3. add_control() compares spans with this count, so it must be
    // complete before the first widget is placed.
    for (const DialogControl& c : tpl.controls) columns_[c.parent] = std::max(columns_[c.parent], c.column + c.span);
    for (std::size_t i = 0; i < tpl.controls.size(); ++i) add_control(tpl, i, grids);
    // Spare width goes to an empty last column, so fields stay beside
    // their labels and arrows.
    for (auto& [index, g] : grids) g->setColumnStretch(columns_[index], 1);

    // A label names its FOR control, else the control after it in its row:
    // its mnemonic focuses that control.
    for (std::size_t i = 0; i < tpl.controls.size(); ++i) {
        const DialogControl& c = tpl.controls[i];
        if (c.kind != ControlKind::Label) continue;
        int target = c.buddy;
        if (target == -1 && i + 1 < tpl.controls.size()) {
            const DialogControl& next = tpl.controls[i + 1];
            // Spin arrows refuse the focus and a group is only a container, so a label does not
            // take either as its target by position.
            if (next.parent == c.parent && next.row == c.row && next.kind != ControlKind::Spin &&
                next.kind != ControlKind::Group)
                target = next.id;
        }
        auto it = labels_.find(i);
        // Done after all controls are made, since a label may name one further on. An id without a
        // widget leaves the label without a buddy.
        if (it != labels_.end() && target != -1 && control(target)) it->second->setBuddy(control(target));
    }

    if (!tpl.buttons.empty()) {
        outer->addStretch(1);
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        for (const DialogControl& b : tpl.buttons) {
            auto* button = new QPushButton(text_of(b.text), this);
            button->setDefault(b.is_default);
            button->setObjectName(QStringLiteral("ctl%1").arg(b.id));
            // The click comes long after this loop, so the handler captures a copy of the id and
            // not the reference to b.
            const int id = b.id;
            connect(button, &QPushButton::clicked, this, [this, id] { on_command(id); });
            // When an id occurs twice the widget made last is the one control() finds; these
            // buttons come after the grid's controls.
            controls_[id] = button;
            row->addWidget(button);
        }
        outer->addLayout(row);
    }
    // The dialog keeps to the size its layout asks for: the user cannot resize it, but it follows
    // when a control is shown, hidden or changes its size.
    outer->setSizeConstraint(QLayout::SetFixedSize);
}

// Asked from both sides: a field passes its own index, a spin passes the one before it. Both thus
// agree on who places the arrows, and they are made exactly once.
bool TemplateDialog::spin_follows(const DialogTemplate& tpl, std::size_t index) {
    if (index + 1 >= tpl.controls.size()) return false;
    const DialogControl& c = tpl.controls[index];
    const DialogControl& next = tpl.controls[index + 1];
    return c.kind == ControlKind::Edit && next.kind == ControlKind::Spin && next.parent == c.parent && next.row == c.row;
}

// The pair itself has no id; the arrows register separately, the up one as c.id and the down one
// as c.down_id.
QWidget* TemplateDialog::make_spin(const DialogControl& c, QWidget* parent) {
    // Two small arrow buttons, the down one below the up one. They never
    // take the focus, so the field they step keeps it.
    auto* pair = new QWidget(parent);
    auto* column = new QVBoxLayout(pair);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Half the height of an edit field, so both arrows together match the field beside them: a
    // hint of 22 gives arrows 11 high and 15 wide.
    const int h = std::max(8, QLineEdit().sizeHint().height() / 2);
    const int ids[2] = {c.id, c.down_id};
    for (int k = 0; k < 2; ++k) {
        auto* arrow = new QToolButton(pair);
        arrow->setArrowType(k == 0 ? Qt::UpArrow : Qt::DownArrow);
        arrow->setFocusPolicy(Qt::NoFocus);
        // An arrow held down clicks again after 400 ms and then every 60 ms, and each click
        // reaches on_command().
        arrow->setAutoRepeat(true);
        arrow->setAutoRepeatDelay(400);
        arrow->setAutoRepeatInterval(60);
        arrow->setFixedSize(h + 4, h);
        arrow->setObjectName(QStringLiteral("ctl%1").arg(ids[k]));
        const int id = ids[k];
        connect(arrow, &QAbstractButton::clicked, this, [this, id] { on_command(id); });
        controls_[id] = arrow;
        column->addWidget(arrow);
    }
    return pair;
}

// Cases that break leave their widget in w, to be named, registered and placed at the end. A field
// with arrows, a spin and a skipped control return before that.
void TemplateDialog::add_control(const DialogTemplate& tpl, std::size_t index, std::map<int, QGridLayout*>& grids) {
    const DialogControl& c = tpl.controls[index];
    QGridLayout* grid = grids[c.parent];
    if (!grid) return;
    // A wide control that reaches the right edge takes the spare column too,
    // rather than widening the columns of the fields above it.
    const int span = c.span > 1 && c.column + c.span == columns_[c.parent] ? c.span + 1 : c.span;
    QWidget* parent_widget = grid->parentWidget() ? grid->parentWidget() : this;
    QWidget* w = nullptr;
    // clicked comes from the user's clicks and not from setChecked(), so filling in a dialog's
    // state sends no commands.
    auto connect_click = [this](QAbstractButton* b, int id) {
        connect(b, &QAbstractButton::clicked, this, [this, id] { on_command(id); });
    };
    switch (c.kind) {
    case ControlKind::Label: {
        auto* label = new QLabel(text_of(c.text), parent_widget);
        if (c.width) label->setMinimumWidth(char_width(label, c.width));
        labels_[index] = label;
        w = label;
        break;
    }
    case ControlKind::Edit: {
        auto* edit = new QLineEdit(parent_widget);
        // With digits 7 pixels wide, the 8 characters used when no width is given make 7 * 8 + 12
        // = 68 pixels.
        edit->setFixedWidth(char_width(edit, c.width ? c.width : 8));
        // Registered here because a field with arrows returns before the shared code at the end.
        edit->setObjectName(QStringLiteral("ctl%1").arg(c.id));
        controls_[c.id] = edit;
        if (!spin_follows(tpl, index)) {
            w = edit;
            break;
        }
        // A field and its arrows stay together in the field's cell, however
        // wide the column is.
        auto* holder = new QWidget(parent_widget);
        auto* row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(1);
        edit->setParent(holder);
        row->addWidget(edit);
        // The arrows are made ahead of their turn; when build() reaches their own entry, the Spin
        // case returns without adding anything.
        row->addWidget(make_spin(tpl.controls[index + 1], holder));
        grid->addWidget(holder, c.row, c.column, 1, span, Qt::AlignLeft | Qt::AlignVCenter);
        return;
    }
    case ControlKind::Spin: {
        // Arrows right after their field were placed with it.
        if (index > 0 && spin_follows(tpl, index - 1)) return;
        grid->addWidget(make_spin(c, parent_widget), c.row, c.column, 1, span, Qt::AlignLeft | Qt::AlignVCenter);
        return;
    }
    case ControlKind::Radio: {
        auto* radio = new QRadioButton(text_of(c.text), parent_widget);
        // The owner of the dialog decides which button of a group is on.
        radio->setAutoExclusive(false);
        // Without auto-exclusion a click changes this button alone; the others keep their state
        // until code sets them.
        connect_click(radio, c.id);
        w = radio;
        break;
    }
    case ControlKind::Check: {
        auto* check = new QCheckBox(text_of(c.text), parent_widget);
        connect_click(check, c.id);
        w = check;
        break;
    }
    case ControlKind::Button: {
        auto* button = new QPushButton(text_of(c.text), parent_widget);
        button->setDefault(c.is_default);
        if (c.width) button->setFixedWidth(char_width(button, c.width));
        connect_click(button, c.id);
        w = button;
        break;
    }
    case ControlKind::Combo:
    case ControlKind::DropDown: {
        auto* combo = new QComboBox(parent_widget);
        combo->setEditable(c.kind == ControlKind::Combo);
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setMinimumWidth(char_width(combo, c.width ? c.width : 12) + 16);
        w = combo;
        break;
    }
    case ControlKind::ListBox: {
        auto* list = new QListWidget(parent_widget);
        list->setMinimumWidth(char_width(list, c.width ? c.width : 20));
        // The height counts lines of text: 8 lines at a spacing of 15 give 15 * 8 + 6 = 126
        // pixels.
        list->setFixedHeight(list->fontMetrics().lineSpacing() * (c.height ? c.height : 8) + 6);
        w = list;
        break;
    }
    case ControlKind::ScrollBar: {
        auto* bar = new QScrollBar(Qt::Horizontal, parent_widget);
        bar->setMinimumWidth(char_width(bar, c.width ? c.width : 20));
        w = bar;
        break;
    }
    case ControlKind::Group: {
        auto* box = new QGroupBox(text_of(c.text), parent_widget);
        auto* inner = new QGridLayout(box);
        // Children refer to the group by this index, not by its id.
        grids[static_cast<int>(index)] = inner;
        w = box;
        break;
    }
    // Makes no widget, yet build() has counted its columns like those of the others.
    case ControlKind::Skip:
        return;
    }
    if (c.id != -1) {
        w->setObjectName(QStringLiteral("ctl%1").arg(c.id));
        controls_[c.id] = w;
    }
    const Qt::Alignment align = c.kind == ControlKind::Group ? Qt::Alignment() : Qt::AlignLeft | Qt::AlignVCenter;
    // With 3 columns in use, a control at column 1 with span 2 arrives here with span 3 and so
    // covers the spare column 3.
    grid->addWidget(w, c.row, c.column, 1, span, align);
}

} // namespace quavero
