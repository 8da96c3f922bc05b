/*
 * Asks for the options of a MIDI import or export and passes them on to the code that reads or
 * writes the song. Each question starts from a function-local static, edits copies of its fields
 * and stores them back only on OK, so the next question in the same run offers the last accepted
 * choices.
 */
#include "shell/midi_file_dialogs.h"

#include "shell/file_commands.h"
#include "shell/shell_state.h"
#include "shell/table_dialog.h"

namespace quavero {

SmfImportOptions& RememberedSmfImportOptions() {
    static SmfImportOptions o;
    return o;
}
SmfExportOptions& RememberedSmfExportOptions() {
    static SmfExportOptions o;
    return o;
}

bool AskSmfImportOptions(QWidget* owner, SmfImportOptions& options) {
    SmfImportOptions& r = RememberedSmfImportOptions();
    // The dialog writes through pointers to 16-bit integers, so it gets these copies. Any result
    // but 1 drops them and leaves both the remembered choices and the caller's options as they
    // were.
    std::int16_t merge = r.merge, tempo = r.keep_tempo, meter = r.keep_meter;
    const DialogItem items[] = {
        {101, 1, DI_CHECK, &merge, 0, 1, 0, nullptr},
        {102, 1, DI_CHECK, &tempo, 0, 1, 0, nullptr},
        {103, 1, DI_CHECK, &meter, 0, 1, 0, nullptr},
    };
    if (RunTableDialog(MakeDialogTable("MIDI_FILE_OPTIONS", items), owner) != 1) return false;
    r.merge = merge != 0;
    r.keep_tempo = tempo != 0;
    r.keep_meter = meter != 0;
    options = r;
    return true;
}

bool AskSmfExportOptions(QWidget* owner, SmfExportOptions& options) {
    SmfExportOptions& r = RememberedSmfExportOptions();
    // One value serves both radio buttons: 0 means selected tracks only, 1 the opposite, so a
    // remembered false starts as 1.
    std::int16_t which = r.selected_only ? 0 : 1, tempo = r.save_tempo, meter = r.save_meter;
    const DialogItem items[] = {
        {101, 1, DI_RADIO, &which, 101, 102, 0, nullptr},
        {102, 1, DI_RADIO, &which, 101, 102, 0, nullptr},
        {103, 1, DI_CHECK, &tempo, 0, 1, 0, nullptr},
        {104, 1, DI_CHECK, &meter, 0, 1, 0, nullptr},
    };
    if (RunTableDialog(MakeDialogTable("EXPORT", items), owner) != 1) return false;
    r.selected_only = which == 0;
    r.save_tempo = tempo != 0;
    r.save_meter = meter != 0;
    options = r;
    return true;
}

int ImportMidiFile(QWidget* owner, const std::string& path) {
    SmfImportOptions o;
    if (!AskSmfImportOptions(owner, o)) return 0;
    return open_song_path(path, o);
}

int ExportMidiFile(QWidget* owner, const std::string& path) {
    SmfExportOptions o;
    if (!AskSmfExportOptions(owner, o)) return 0;
    if (!save_smf(path, o)) return 0;
    // The song takes the new name only after the write succeeded, and before the title is
    // refreshed from it.
    current_file = path;
    current_file_is_midi = true;
    update_song_title();
    return 1;
}

} // namespace quavero
