/*
 * Carries out the menu commands that open and save songs, setups, mute maps and layouts, and ties
 * the user's settings to start-up and exit. The commands share one pattern: a file dialog fills a
 * FileChoice, saves ask before replacing a file, and a cancel or failure at any step returns
 * false. SettingsAtStart reads the settings and installs hooks, SettingsAfterSetup must follow the
 * loading of the setup, and SettingsAtExit saves what is wanted and removes the hooks while the
 * windows still exist.
 */
#include "shell/settings_commands.h"

#include <QMdiSubWindow>
#include <QString>
#include <QWidget>

#include "files/bank_macros.h"
#include "files/setup_file.h"
#include "files/smf.h"
#include "files/song_file.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/qt/modal.h"
#include "resources/strings.h"
#include "shell/autosave.h"
#include "shell/bookmarks_dialog.h"
#include "shell/commands.h"
#include "shell/comments.h"
#include "shell/comments_window.h"
#include "shell/file_commands.h"
#include "shell/midi_file_dialogs.h"
#include "shell/file_dialog.h"
#include "shell/frame_window.h"
#include "shell/layout.h"
#include "shell/setup_dialogs.h"
#include "shell/shell_state.h"
#include "shell/user_settings.h"
#include "shell/view_registry.h"
#include "store/reports.h"
#include "store/song_hooks.h"
#include "store/track_table.h"

namespace quavero {

// The name offered by the next layout save; restoring a layout does not change it.
std::string last_layout_name;

namespace {

// The settings as they stand in the file, compared at exit to decide whether it has to be written.
UserSettings settings_as_read;

QString text(int number) { return QString::fromUtf8(load_string(number)); }

// "Replace existing %s" (Yes/No) for a file a save dialog found.
bool may_replace(const FileChoice& c) {
    // A new file needs no question. For an existing one, any answer but Yes stops the save.
    if (!c.exists) return true;
    Message m;
    m.number = S_REPLACE_EXISTING;
    m.text = format_text(load_string(S_REPLACE_EXISTING), c.name.c_str());
    m.title = load_string(S_PRODUCT_NAME);
    m.icon = Icon::Question;
    return message_sink().ask(m, Buttons::YesNo) == Answer::Yes;
}

// Looked up when a command runs, because the commands are registered before the frame is created.
QWidget* owner_window() { return frame_window(); }

// Drops the command's result: a cancelled or failed command still counts as handled.
int run(bool (*cmd)(QWidget*)) {
    cmd(owner_window());
    return CMD_DONE;
}

// The windows a layout describes, from the view registry.
LayoutWindows registry_windows() {
    // Built afresh at each call, since this function is installed as a hook before the frame and
    // its views exist.
    LayoutWindows w;
    w.frame = frame_window();
    w.area = ViewArea();
    w.fixed = {TrackSheetWindow(), SongEditorWindow(), TempoMapWindow()};
    w.views = [] {
        std::vector<std::pair<QMdiSubWindow*, std::uint16_t>> v;
        // NextView(true) begins the walk and NextView(false) continues it until null. Windows
        // whose kind word is 0 are left out.
        for (QMdiSubWindow* s = NextView(true); s; s = NextView(false))
            if (const std::uint16_t kind = ViewKindWord(s)) v.emplace_back(s, kind);
        return v;
    };
    w.close_all = CloseAllViews;
    // A code without a factory yields nullptr and never reaches OpenView.
    w.open_view = [](int code) { return HasViewFactory(code) ? OpenView(code) : nullptr; };
    return w;
}

} // namespace

// The current song is offered for saving before anything else, and a cancel there or in a later
// dialog returns before the new file is opened. For a name that is not MIDI the import options
// keep their defaults.
bool CmdOpen(QWidget* owner) {
    if (!ask_to_save(S_SAVE_CHANGES)) return false;
    FileChoice c;
    if (SongOpenDialog(owner, c) != 1) return false;
    SmfImportOptions midi;
    if (is_midi_name_for_open(c.path) && !AskSmfImportOptions(owner, midi)) return false;
    return open_song_path(c.path, midi) == 1;
}

bool CmdSaveAs(QWidget* owner) {
    FileChoice c;
    // The order matters: the dialog fills c, and may_replace then reads it.
    if (SongSaveDialog(owner, current_file, c) != 1 || !may_replace(c)) return false;
    // Until the new file is safely written the song keeps its old name.
    if (is_midi_name_for_save(c.path)) {
        SmfExportOptions midi;
        if (!AskSmfExportOptions(owner, midi) || save_smf(c.path, midi) != 1) return false;
        current_file_is_midi = true;
    } else {
        if (save_song(c.path) != 1) return false;
        current_file_is_midi = false;
        // Only this branch clears the modified mark; the MIDI branch leaves it alone here.
        song_modified = 0;
    }
    SetSongTitle(c.path);
    return true;
}

bool CmdSaveSetup(QWidget* owner) {
    FileChoice c;
    if (FileSaveDialog(owner, "*.CFG", text(S_WRITE_CONFIG_FILE), DEFAULT_SETUP_FILE, c, dialog_dirs.setups) != 1 ||
        !may_replace(c))
        return false;
    // The dialog folders are copied into the setup first, so that the file written next contains
    // them.
    DialogDirsToSetup();
    return save_setup(c.path) == 1;
}

bool CmdReadSetup(QWidget* owner) {
    FileChoice c;
    if (FileOpenDialog(owner, "*.CFG", text(S_OPEN_CONFIG_FILE), c, dialog_dirs.setups) != 1) return false;
    if (load_setup(c.path) != 1) return false;
    // The reverse of saving: the folders are taken from the setup just loaded, and the strip is
    // then scheduled for repainting.
    DialogDirsFromSetup();
    if (FrameWindow* f = frame_window(); f && f->transport_strip()) f->transport_strip()->update();
    return true;
}

bool CmdSaveMuteMap(QWidget* owner) {
    FileChoice c;
    if (FileSaveDialog(owner, "*.MUT", text(S_SAVE_MUTE_MAP), "", c, dialog_dirs.mute_maps) != 1 || !may_replace(c))
        return false;
    return save_mute_map(c.path) == 1;
}

bool CmdLoadMuteMap(QWidget* owner) {
    FileChoice c;
    if (FileOpenDialog(owner, "*.MUT", text(S_OPEN_MUTE_MAP), c, dialog_dirs.mute_maps) != 1) return false;
    return load_mute_map(c.path) == 1;
}

bool CmdSaveLayout(QWidget* owner) {
    FileChoice c;
    if (FileSaveDialog(owner, "*.LAY", text(S_SAVE_SCREEN_LAYOUT), last_layout_name, c, dialog_dirs.layouts) != 1 ||
        !may_replace(c))
        return false;
    // Remembered before the layout is written, so the name is offered again even after a failed
    // save.
    last_layout_name = c.name;
    return SaveLayout(c.path) == 1;
}

bool CmdRestoreLayout(QWidget* owner) {
    FileChoice c;
    if (FileOpenDialog(owner, "*.LAY", text(S_OPEN_LAYOUT_FILE), c, dialog_dirs.layouts) != 1) return false;
    if (RestoreLayout(c.path) != 1) return false;
    NotifyTitles(-1);
    return true;
}

void register_settings_commands() {
    register_command(101, CommandDef{[] { return run(CmdOpen); }, {}, {}});
    register_command(103, CommandDef{[] { return run(CmdSaveAs); }, {}, {}});
    register_command(108, CommandDef{[] { return run(CmdSaveSetup); }, {}, {}});
    register_command(109, CommandDef{[] { return run(CmdReadSetup); }, {}, {}});
    // The mute map commands bypass run() because they answer CMD_DONE_DEFAULT where run() gives
    // CMD_DONE.
    register_command(508, CommandDef{[] {
                                         CmdSaveMuteMap(owner_window());
                                         return CMD_DONE_DEFAULT;
                                     },
                                     {}, {}});
    register_command(509, CommandDef{[] {
                                         CmdLoadMuteMap(owner_window());
                                         return CMD_DONE_DEFAULT;
                                     },
                                     {}, {}});
    register_command(1005, CommandDef{[] { return run(CmdSaveLayout); }, {}, {}});
    register_command(1006, CommandDef{[] { return run(CmdRestoreLayout); }, {}, {}});
    register_command(112, CommandDef{[] {
                                         AboutDialog(owner_window());
                                         return CMD_DONE;
                                     },
                                     {}, {}});
    register_command(611, CommandDef{[] {
                                         UserSetupDialog(owner_window());
                                         return CMD_DONE;
                                     },
                                     {}, {}});
    register_command(702, CommandDef{[] {
                                         OpenComments(owner_window());
                                         return CMD_DONE;
                                     },
                                     {}, {}});
    // Both ids open the same bookmarks dialog.
    for (int id : {807, 808})
        register_command(id, CommandDef{[] {
                                            EditBookmarks(owner_window());
                                            return CMD_DONE_DEFAULT;
                                        },
                                        {}, {}});
}

void SettingsAtStart() {
    // A user's own banksel.mac wins over the shipped one. Read once: the
    // track views compile what is here.
    load_bank_macros(bank_macro_path());
    // Follows the loading of the bank macros, because the equipment setting is checked against
    // their names. The snapshot is taken right after the read, before a command can change a
    // setting.
    ReadUserSettings();
    settings_as_read = user_settings;
    InitDialogDirs();
    AutosaveRestart();
    // These hooks reach into the shell from other modules; SettingsAtExit resets them.
    autosave_hooks.modal = modal_loop_running;
    layout_windows = registry_windows;
    song_hooks.save_comments = [](const std::string& path) { WriteComments(path); };
    ClearComments();
}

// Needs the setup to be loaded already, as it takes the dialog folders from there.
void SettingsAfterSetup() { DialogDirsFromSetup(); }

// On false, start-up shows the Track Sheet and tiles the views instead.
bool RestoreStartupLayout() { return RestoreLayout(default_layout_path(), true) == 1; }

void SettingsAtExit() {
    // Must run before the views are destroyed, as the layout describes the open windows. If the
    // folder cannot be made, the save is skipped.
    if (SaveLayoutOnExit() && make_dirs(config_dir())) SaveLayout(default_layout_path());
    if (SaveSettingsOnExit() && make_dirs(config_dir())) {
        DialogDirsToSetup();
        save_setup(config_dir() + "/" + DEFAULT_SETUP_FILE);
    }
    const UserSettings& u = user_settings;
    const UserSettings& r = settings_as_read;
    // The file is written only when one of these six values differs from the snapshot: a font size
    // changed from 10 to 12 and back to 10 causes no write. A new setting has to be added here, or
    // changing it alone would not be saved.
    if (u.save_layout != r.save_layout || u.save_settings != r.save_settings || u.autosave != r.autosave ||
        u.interval != r.interval || u.equipment != r.equipment || u.font_size != r.font_size) {
        // The snapshot moves on only after a successful write, so a failed one still counts as a
        // difference.
        if (WriteUserSettings()) settings_as_read = user_settings;
    }
    // The hooks go after the saves above, which may still need them.
    song_hooks.save_comments = nullptr;
    autosave_hooks = AutosaveHooks{};
    layout_windows = nullptr;
    if (CommentsWindow* w = OpenCommentsWindow()) delete w;
}

} // namespace quavero
