/*
 * Runs two dialogs built from templates, one for the user settings and one for the version text.
 * The settings pass through 16-bit locals that a table binds to the controls. Only an answer of 1
 * copies them back and writes them out, so Cancel changes nothing.
 */
#include "shell/setup_dialogs.h"

#include <QLabel>

#include <vector>

#include "files/bank_macros.h"
#include "platform/messages.h"
#include "platform/version.h"
#include "resources/strings.h"
#include "shell/autosave.h"
#include "shell/table_dialog.h"
#include "shell/template_dialog.h"
#include "shell/user_settings.h"

namespace quavero {

int UserSetupDialog(QWidget* owner) {
    std::int16_t layout = static_cast<std::int16_t>(user_settings.save_layout != 0);
    std::int16_t settings = static_cast<std::int16_t>(user_settings.save_settings != 0);
    std::int16_t autosave = static_cast<std::int16_t>(user_settings.autosave != 0);
    std::int16_t interval = static_cast<std::int16_t>(user_settings.interval);
    // An index outside the macro list selects nothing in the drop-down, and OK then leaves this
    // value as it was.
    std::int16_t equipment = static_cast<std::int16_t>(user_settings.equipment);
    std::vector<const char*> names;
    for (int i = 0; i < macro_count; ++i) names.push_back(bank_macros[i].name);
    std::vector<DialogItem> items = {
        {101, 1, DI_CHECK, &layout, 0, 1, 0, nullptr},
        {102, 1, DI_CHECK, &settings, 0, 1, 0, nullptr},
        {103, 1, DI_CHECK, &autosave, 0, 1, 0, nullptr},
        {104, 1, DI_INT, &interval, 0, INTERVAL_MAX, 0, nullptr},
    };
    // Without banksel.mac there is no equipment to choose; the list stays empty.
    if (macro_count > 0)
        items.push_back({10, 1, DI_DROPDOWN, &equipment, 0, static_cast<std::int16_t>(macro_count - 1), 0, names.data()});
    // Built after the push_back, which may move the array that items.data() points to.
    const DialogTable table{"USER_SETUP", static_cast<std::uint16_t>(items.size()), items.data()};
    if (RunTableDialog(table, owner) != 1) return 0;
    // Must be worked out before the old value is overwritten below: 0 to 1 restarts the count, 1
    // to 1 does not.
    const bool switched_on = autosave && !user_settings.autosave;
    user_settings.save_layout = layout;
    user_settings.save_settings = settings;
    user_settings.autosave = autosave;
    user_settings.interval = interval;
    UseEquipment(equipment);
    if (switched_on) AutosaveRestart();
    WriteUserSettings();
    return 1;
}

void AboutDialog(QWidget* owner) {
    TemplateDialog dlg("ABOUTBOX", owner);
    // Without a label 100 the box still opens, with its text unchanged.
    if (auto* version = dlg.control_as<QLabel>(100))
        version->setText(QString::fromStdString(format_text(load_string(S_VERSION_FORMAT), QUAVERO_VERSION)));
    dlg.exec();
}

} // namespace quavero
