#include "shell/table_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QStringDecoder>
#include <QValidator>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "files/file_io.h"
#include "resources/strings.h"
#include "shell/beep.h"
#include "shell/template_dialog.h"
#include "store/reports.h"

namespace quavero {
namespace {

constexpr int CMD_MIDI_NOTE = 1200;    // param: key * 256 + velocity
constexpr int CMD_MIDI_CONTROL = 1201; // param: controller
constexpr int CMD_MIDI_PROGRAM = 1202; // param: program

bool is_text_kind(int kind) { return kind == DI_TEXT || kind == DI_COMBO || kind == DI_CONTROLLER; }
bool is_int_kind(int kind) { return kind == DI_INT || kind == DI_VELOCITY || kind == DI_PROGRAM; }
bool is_list_kind(int kind) { return kind == DI_LIST || kind == DI_LIST_TEXT; }
bool is_line_edit_kind(int kind) { return kind == DI_TEXT || is_int_kind(kind) || is_list_kind(kind); }
bool is_combo_kind(int kind) { return kind == DI_COMBO || kind == DI_CONTROLLER || kind == DI_DROPDOWN; }

// Store texts are bytes: UTF-8 when they are valid UTF-8, else Latin-1.
QString text_from_bytes(const char* bytes, std::size_t n) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = utf8(QByteArrayView(bytes, static_cast<qsizetype>(n)));
    if (utf8.hasError()) return QString::fromLatin1(bytes, static_cast<qsizetype>(n));
    return s;
}

// At most `limit` bytes, never cutting a UTF-8 sequence in two.
QByteArray cut_utf8(QByteArray bytes, int limit) {
    bytes.truncate(static_cast<qsizetype>(
        utf8_cut_point(bytes.constData(), static_cast<std::size_t>(bytes.size()), static_cast<std::size_t>(limit))));
    return bytes;
}

// Text limits count the bytes the text takes in UTF-8, as the store keeps
// it; a keystroke that would pass the limit is refused with a beep.
class ByteLimitValidator : public QValidator {
public:
    ByteLimitValidator(int limit, QObject* parent) : QValidator(parent), limit_(limit) {}
    State validate(QString& input, int&) const override {
        if (input.toUtf8().size() <= limit_) return Acceptable;
        Beep();
        return Invalid;
    }

private:
    int limit_;
};

enum class Number { Ok, NotANumber };

// A signed decimal number with optional blanks around it. A number too
// large for an int comes back as the largest int of its sign, which no
// 16-bit range admits.
Number parse_number(const QString& text, long long& out) {
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) negative = t[i++] == u'-';
    if (i == t.size()) return Number::NotANumber;
    long long v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < u'0' || t[i] > u'9') return Number::NotANumber;
        if (v < (1LL << 40)) v = v * 10 + (t[i].unicode() - u'0');
    }
    out = negative ? -v : v;
    return Number::Ok;
}

// What keeps item i from fitting the template; "" when it fits.
std::string item_problem(const DialogTemplate& tpl, const DialogTable& table, std::size_t i) {
    const DialogItem& it = table.items[i];
    const std::string at = "item " + std::to_string(i) + " (id " + std::to_string(it.id) + "): ";
    const DialogControl* c = tpl.find(it.id);
    if (!c) return at + "no such control";
    ControlKind want = ControlKind::Edit;
    switch (it.kind) {
    case DI_TEXT: case DI_INT: case DI_LIST: case DI_LIST_TEXT: case DI_VELOCITY: case DI_PROGRAM:
        want = ControlKind::Edit;
        break;
    case DI_RADIO: want = ControlKind::Radio; break;
    case DI_CHECK: want = ControlKind::Check; break;
    case DI_SPIN_UP: case DI_SPIN_DOWN: want = ControlKind::Spin; break;
    case DI_COMBO: case DI_CONTROLLER: want = ControlKind::Combo; break;
    case DI_DROPDOWN: want = ControlKind::DropDown; break;
    default: return at + "no such kind " + std::to_string(it.kind);
    }
    if (c->kind != want) return at + "the control is not of the item's kind";
    if (it.kind == DI_SPIN_UP || it.kind == DI_SPIN_DOWN) {
        const bool up = it.kind == DI_SPIN_UP;
        if ((up ? c->id : c->down_id) != it.id) return at + (up ? "not an up button" : "not a down button");
        const std::size_t back = up ? 1 : 2;
        if (i < back) return at + "no field before it";
        const int field = table.items[i - back].kind;
        if (!is_int_kind(field) && !is_list_kind(field)) return at + "the item it steps is no number or list field";
        return {};
    }
    if (!it.value) return at + "no variable";
    if (it.kind == DI_RADIO && (it.id < it.min || it.id > it.max)) return at + "outside its group's ids";
    if (is_text_kind(it.kind) && it.length == 0) return at + "a text without room";
    if ((is_list_kind(it.kind) || it.kind == DI_DROPDOWN) && it.max < 0) return at + "an empty list";
    return {};
}

class TableDialog : public TemplateDialog {
public:
    TableDialog(const DialogTable& table, QWidget* owner)
        : TemplateDialog(table.templateName ? table.templateName : "", owner), table_(table) {}
    // The children die after this object's own parts: the focus changes that
    // their deaths cause must not reach it.
    ~TableDialog() override { disconnect(focus_connection_); }

    bool open_items();
    void midi_command(int command, int param);

protected:
    void on_command(int id) override;

private:
    const DialogItem& item(std::size_t i) const { return table_.items[i]; }
    std::int16_t& int_var(std::size_t i) const { return *static_cast<std::int16_t*>(item(i).value); }
    // The list text of index v, or nullptr when v is outside the list.
    const char* list_text(std::size_t i, int v) const {
        const DialogItem& it = item(i);
        if (!it.list || v < 0 || v > it.max) return nullptr;
        return it.list[v];
    }
    QString list_qtext(std::size_t i, int v) const {
        const char* t = list_text(i, v);
        return t ? text_from_bytes(t, std::strlen(t)) : QString();
    }
    int find_in_list(std::size_t i, const QString& text) const;
    void show_list_value(std::size_t i);
    void step(std::size_t target, int direction);
    void ok();
    void refuse(std::size_t i, int message);
    void focus_changed(QWidget* now);
    QLineEdit* edit(std::size_t i) const { return qobject_cast<QLineEdit*>(widgets_[i]); }
    QComboBox* combo(std::size_t i) const { return qobject_cast<QComboBox*>(widgets_[i]); }

    const DialogTable& table_;
    std::vector<QWidget*> widgets_;  // per item; nullptr for an item left out
    std::vector<int> list_value_;    // list kinds: the working copy of the value
    std::vector<QString> shown_;     // text kinds: the text as shown at opening
    std::vector<QByteArray> bytes_;  // text kinds: the bytes that text came from
    int focus_item_ = 0;             // id of the table control that has the focus, or 0
    QMetaObject::Connection focus_connection_;
};

// The open table dialog; it clears itself should the dialog's owner take
// the dialog down while it runs.
QPointer<TableDialog> active;

bool TableDialog::open_items() {
    const std::size_t n = table_.count;
    widgets_.assign(n, nullptr);
    list_value_.assign(n, 0);
    shown_.assign(n, QString());
    bytes_.assign(n, QByteArray());
    if (n > 0 && !table_.items) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const DialogItem& it = item(i);
        QWidget* w = control(it.id);
        // A table that does not fit its template is a program error: the
        // item is left out rather than written through the wrong control.
        if (!item_problem(dialog_template(), table_, i).empty()) {
            report_check("table item fits its dialog template", "table_dialog", __LINE__);
            continue;
        }
        widgets_[i] = w;
        if (is_int_kind(it.kind)) {
            edit(i)->setText(QString::number(int_var(i)));
        } else if (it.kind == DI_RADIO) {
            static_cast<QRadioButton*>(w)->setChecked(it.id - it.min == int_var(i));
        } else if (it.kind == DI_CHECK) {
            static_cast<QCheckBox*>(w)->setChecked(int_var(i) != 0);
        } else if (is_list_kind(it.kind)) {
            list_value_[i] = int_var(i);
            show_list_value(i);
            if (it.kind == DI_LIST) edit(i)->setReadOnly(true);
            else if (it.length > 0) edit(i)->setValidator(new ByteLimitValidator(it.length, w));
        } else if (is_text_kind(it.kind)) {
            const char* buf = static_cast<const char*>(it.value);
            bytes_[i] = QByteArray(buf, static_cast<qsizetype>(strnlen(buf, it.length)));
            shown_[i] = text_from_bytes(bytes_[i].constData(), static_cast<std::size_t>(bytes_[i].size()));
            // A Latin-1 text may take more bytes once it is UTF-8; it is shown
            // cut so that editing starts within the limit.
            shown_[i] = QString::fromUtf8(cut_utf8(shown_[i].toUtf8(), it.length));
            if (it.kind == DI_TEXT) {
                edit(i)->setText(shown_[i]);
                edit(i)->setValidator(new ByteLimitValidator(it.length, w));
            } else {
                QComboBox* c = combo(i);
                // Entry k stays choice k, so a played controller finds its name.
                if (it.list)
                    for (int k = 0; k <= it.max; ++k) c->addItem(list_qtext(i, k));
                c->setValidator(new ByteLimitValidator(it.length, c));
                c->setEditText(shown_[i]);
            }
        } else if (it.kind == DI_DROPDOWN) {
            QComboBox* c = combo(i);
            if (it.list)
                for (int k = 0; k <= it.max; ++k) c->addItem(list_qtext(i, k));
            const int v = int_var(i);
            // A value outside the list selects nothing.
            c->setCurrentIndex(v >= 0 && v < c->count() ? v : -1);
        }
        if (!it.enabled) w->setEnabled(false);
    }

    if (n > 0 && widgets_[0]) {
        const DialogItem& first = item(0);
        QWidget* w = widgets_[0];
        if (first.kind == DI_RADIO) {
            for (int id = first.min; id <= first.max; ++id) {
                auto* r = qobject_cast<QRadioButton*>(control(id));
                if (r && r->isChecked()) w = r;
            }
            w->setFocus(Qt::OtherFocusReason);
        } else if (is_line_edit_kind(first.kind) && first.kind != DI_LIST) {
            edit(0)->selectAll();
            w->setFocus(Qt::OtherFocusReason);
        } else if (first.kind == DI_CHECK || is_combo_kind(first.kind)) {
            w->setFocus(Qt::OtherFocusReason);
        }
    }
    focus_connection_ =
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focus_changed(now); });
    return true;
}

void TableDialog::focus_changed(QWidget* now) {
    focus_item_ = 0;
    if (!now) return;
    for (std::size_t i = 0; i < widgets_.size(); ++i) {
        QWidget* w = widgets_[i];
        if (w && (w == now || w->isAncestorOf(now))) {
            focus_item_ = item(i).id;
            return;
        }
    }
}

void TableDialog::show_list_value(std::size_t i) {
    // A value outside its list shows as an empty field.
    edit(i)->setText(list_qtext(i, list_value_[i]));
}

int TableDialog::find_in_list(std::size_t i, const QString& text) const {
    const DialogItem& it = item(i);
    if (!it.list) return -1;
    const QString wanted = text.trimmed().toUpper();
    for (int k = 0; k <= it.max; ++k)
        if (it.list[k] && list_qtext(i, k).toUpper() == wanted) return k;
    return -1;
}

void TableDialog::on_command(int id) {
    if (id == 1) return ok();
    if (id == 2) return done(0);
    if (id == 6 || id == 7) return done(id);
    for (std::size_t i = 0; i < widgets_.size(); ++i) {
        const DialogItem& it = item(i);
        if (it.id != id || !widgets_[i]) continue;
        if (it.kind == DI_RADIO) {
            for (int gid = it.min; gid <= it.max; ++gid)
                if (auto* r = qobject_cast<QRadioButton*>(control(gid))) r->setChecked(false);
            static_cast<QRadioButton*>(widgets_[i])->setChecked(true);
        } else if (it.kind == DI_SPIN_UP && i >= 1) {
            step(i - 1, +1);
        } else if (it.kind == DI_SPIN_DOWN && i >= 2) {
            step(i - 2, -1);
        }
        // A check box has toggled itself.
        return;
    }
}

void TableDialog::step(std::size_t target, int direction) {
    const DialogItem& it = item(target);
    if (!widgets_[target]) return;
    auto wrap = [&](long long v) {
        v += direction;
        if (v < it.min || v > it.max) v = direction > 0 ? it.min : it.max;
        return static_cast<int>(v);
    };
    if (is_int_kind(it.kind)) {
        long long v = 0;
        if (parse_number(edit(target)->text(), v) != Number::Ok) v = 0;
        edit(target)->setText(QString::number(wrap(v)));
    } else if (is_list_kind(it.kind)) {
        int from = list_value_[target];
        if (it.kind == DI_LIST_TEXT) {
            const int typed = find_in_list(target, edit(target)->text());
            if (typed >= 0) from = typed;
        }
        // Steps change the working copy only: Cancel must leave the variable.
        list_value_[target] = wrap(from);
        show_list_value(target);
    }
}

void TableDialog::refuse(std::size_t i, int message) {
    show_message(message);
    if (QLineEdit* e = edit(i)) e->selectAll();
    widgets_[i]->setFocus(Qt::OtherFocusReason);
}

void TableDialog::ok() {
    // Every field is checked before any variable is written, so a refused
    // OK followed by Cancel leaves all of them as they were.
    std::vector<long long> number(widgets_.size(), 0);
    std::vector<int> found(widgets_.size(), -1);
    for (std::size_t i = 0; i < widgets_.size(); ++i) {
        const DialogItem& it = item(i);
        if (!widgets_[i]) continue;
        if (is_int_kind(it.kind)) {
            if (parse_number(edit(i)->text(), number[i]) != Number::Ok) return refuse(i, S_INVALID_ENTRY);
            if (number[i] < it.min || number[i] > it.max) return refuse(i, S_OUT_OF_RANGE);
        } else if (it.kind == DI_LIST_TEXT) {
            found[i] = find_in_list(i, edit(i)->text());
            if (found[i] < 0) return refuse(i, S_INVALID_ENTRY);
        }
    }
    for (std::size_t i = 0; i < widgets_.size(); ++i) {
        const DialogItem& it = item(i);
        if (!widgets_[i]) continue;
        if (is_int_kind(it.kind)) {
            int_var(i) = static_cast<std::int16_t>(number[i]);
        } else if (it.kind == DI_RADIO) {
            // Only the checked button writes: none checked leaves the variable.
            if (static_cast<QRadioButton*>(widgets_[i])->isChecked()) int_var(i) = static_cast<std::int16_t>(it.id - it.min);
        } else if (it.kind == DI_CHECK) {
            int_var(i) = static_cast<QCheckBox*>(widgets_[i])->isChecked() ? 1 : 0;
        } else if (it.kind == DI_LIST) {
            int_var(i) = static_cast<std::int16_t>(list_value_[i]);
        } else if (it.kind == DI_LIST_TEXT) {
            int_var(i) = static_cast<std::int16_t>(found[i]);
        } else if (it.kind == DI_DROPDOWN) {
            const int sel = combo(i)->currentIndex();
            if (sel >= 0) int_var(i) = static_cast<std::int16_t>(sel);
        } else if (is_text_kind(it.kind)) {
            const QString now = it.kind == DI_TEXT ? edit(i)->text() : combo(i)->currentText();
            // An untouched text keeps its bytes (a Latin-1 name stays Latin-1).
            const QByteArray out = now == shown_[i] ? cut_utf8(bytes_[i], it.length) : cut_utf8(now.toUtf8(), it.length);
            char* buf = static_cast<char*>(it.value);
            std::memcpy(buf, out.constData(), static_cast<std::size_t>(out.size()));
            buf[out.size()] = '\0';
        }
    }
    done(1);
}

void TableDialog::midi_command(int command, int param) {
    if (focus_item_ == 0) return;
    for (std::size_t i = 0; i < widgets_.size(); ++i) {
        const DialogItem& it = item(i);
        if (it.id != focus_item_ || !widgets_[i] || !widgets_[i]->isEnabled()) continue;
        if (command == CMD_MIDI_NOTE && it.kind == DI_LIST_TEXT) {
            const int key = param >> 8;
            // A key beyond the list is no entry of it: the field stays as it is.
            if (!list_text(i, key)) return;
            list_value_[i] = key;
            show_list_value(i);
        } else if (command == CMD_MIDI_NOTE && it.kind == DI_VELOCITY) {
            edit(i)->setText(QString::number(param & 0xFF));
        } else if (command == CMD_MIDI_CONTROL && it.kind == DI_CONTROLLER) {
            if (param < combo(i)->count() && list_text(i, param)) combo(i)->setCurrentIndex(param);
        } else if (command == CMD_MIDI_PROGRAM && it.kind == DI_PROGRAM) {
            edit(i)->setText(QString::number(param));
        } else {
            continue;
        }
        return;
    }
}

} // namespace

int RunTableDialog(const DialogTable& table, QWidget* owner) {
    if (active) {
        Beep();
        return 0;
    }
    QPointer<TableDialog> dialog = new TableDialog(table, owner);
    if (!dialog->valid() || !dialog->open_items()) {
        report_check("dialog template exists", "table_dialog", __LINE__);
        delete dialog;
        return 0;
    }
    active = dialog.data();
    const int result = dialog->exec();
    active = nullptr;
    delete dialog; // null when the owner took it down with it
    return result;
}

bool TableDialogMidiInput(const std::uint8_t* msg, int len) {
    if (!active || !msg || len < 2) return false;
    const int type = msg[0] & 0xF0;
    if (msg[1] & 0x80) return false;
    if (type == 0x90 && len >= 3 && !(msg[2] & 0x80) && msg[2] > 0) {
        active->midi_command(CMD_MIDI_NOTE, msg[1] * 256 + msg[2]);
    } else if (type == 0xB0 && len >= 3 && !(msg[2] & 0x80)) {
        active->midi_command(CMD_MIDI_CONTROL, msg[1]);
    } else if (type == 0xC0) {
        active->midi_command(CMD_MIDI_PROGRAM, msg[1]);
    } else {
        return false;
    }
    return true;
}

bool CheckDialogTable(const DialogTable& table, std::string& why) {
    const DialogTemplate* tpl = find_dialog_template(table.templateName ? table.templateName : "");
    if (!tpl) {
        why = std::string("no template ") + (table.templateName ? table.templateName : "(none)");
        return false;
    }
    if (table.count > 0 && !table.items) {
        why = "no items";
        return false;
    }
    for (std::size_t i = 0; i < table.count; ++i) {
        why = item_problem(*tpl, table, i);
        if (!why.empty()) return false;
    }
    return true;
}

QDialog* ActiveTableDialog() { return active.data(); }

} // namespace quavero
