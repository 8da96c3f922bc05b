#pragma once
// A dialog built from one of the compiled-in templates (resources/dialogs):
// every control of the template, reachable by its numeric id.
#include <QDialog>

#include <map>
#include <string_view>

#include "resources/dialog_template.h"

class QGridLayout;
class QLabel;

namespace quavero {

class TemplateDialog : public QDialog {
    Q_OBJECT
public:
    // An empty dialog with valid() false when no template has that name.
    TemplateDialog(std::string_view template_name, QWidget* owner);
    TemplateDialog(const DialogTemplate& tpl, QWidget* owner);

    bool valid() const { return valid_; }
    // The template it was built from (empty when not valid).
    const DialogTemplate& dialog_template() const { return tpl_; }
    // The control of that id (for a spin pair: the up or the down button);
    // nullptr when the template has none.
    QWidget* control(int id) const;
    template <class W> W* control_as(int id) const { return qobject_cast<W*>(control(id)); }

signals:
    // A push button, radio button, check box or spin button was clicked;
    // Escape and the close box come as id 2.
    void command(int id);

protected:
    // Emits command(id); then 1 ends the dialog with 1 and 2 with 0.
    // Dialogs with their own rules override it.
    virtual void on_command(int id);
    void reject() override;

private:
    void build(const DialogTemplate& tpl);
    static bool spin_follows(const DialogTemplate& tpl, std::size_t index);
    QWidget* make_spin(const DialogControl& c, QWidget* parent);
    void add_control(const DialogTemplate& tpl, std::size_t index, std::map<int, QGridLayout*>& grids);

    bool valid_ = false;
    DialogTemplate tpl_;
    std::map<int, QWidget*> controls_;
    std::map<std::size_t, QLabel*> labels_; // by index in the template
    std::map<int, int> columns_; // per grid (-1 = the dialog's own): columns in use
};

} // namespace quavero
