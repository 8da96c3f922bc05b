#pragma once
// The dialogs of the track settings and the Track menu, the instrument
// dialog and the key dialog. Each works on the selected tracks through
// engine/track_commands and answers whether it changed anything.
class QWidget;

namespace quavero {

// Enter or a double click on a Track Sheet cell.
void edit_track_cell(QWidget* owner, int column);

bool track_name_dialog(QWidget* owner);
bool track_status_dialog(QWidget* owner);
bool track_mode_dialog(QWidget* owner);
bool track_port_dialog(QWidget* owner);
bool track_channel_dialog(QWidget* owner);
bool track_pitch_dialog(QWidget* owner);
bool track_bank_dialog(QWidget* owner);
bool track_patch_dialog(QWidget* owner);
bool track_volume_dialog(QWidget* owner);
bool track_pan_dialog(QWidget* owner);
bool instrument_dialog(QWidget* owner);

// 1..64; Cancel gives `preset` (choose_track) or 0 (choose_track_or_none).
int choose_track(QWidget* owner, int preset);
int choose_track_or_none(QWidget* owner, int preset);

// The Track menu.
bool track_select_command(QWidget* owner);
bool track_links_command(QWidget* owner);
bool track_copy_command(QWidget* owner);
bool track_merge_command(QWidget* owner);
bool track_separate_command(QWidget* owner);
bool track_strip_command(QWidget* owner);
bool track_erase_command(QWidget* owner);
bool track_kill_command(QWidget* owner);
// Key Signature (605).
bool key_select_dialog(QWidget* owner);

// Runs a Track menu or key command by its id (501..511, 605); false for
// another id.
bool run_track_command(QWidget* owner, int id);

} // namespace quavero
