#include "shell/program.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTimer>

#include "conductor/conductor.h"
#include "engine/engine.h"
#include "engine/track_commands.h"
#include "files/setup_file.h"
#include "files/song_state.h"
#include "files/undo.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/qt/qt_driver_listener.h"
#include "platform/qt/qt_event_loop.h"
#include "platform/qt/qt_message_sink.h"
#include "resources/strings.h"
#include "shell/beep.h"
#include "shell/commands.h"
#include "shell/file_commands.h"
#include "shell/fonts.h"
#include "shell/frame_commands.h"
#include "shell/frame_window.h"
#include "shell/help.h"
#include "views/track_views.h"
#include "shell/screen.h"
#include "shell/settings_commands.h"
#include "shell/user_settings.h"
#include "shell/autosave.h"
#include "shell/shell_state.h"
#include "shell/table_dialog.h"
#include "shell/view_registry.h"
#include "store/reports.h"
#include "store/song_header.h"
#include "store/song_hooks.h"
#include "store/timebase.h"
#include "store/track_table.h"

namespace quavero {
namespace {

// MIDI input while not recording: a command to the active window; an open
// table dialog takes it into its focused field.
void input_to_active_window(int command, int value) {
    if (ActiveTableDialog()) {
        std::uint8_t msg[3] = {0, 0, 0};
        int len = 0;
        if (command == CMD_INPUT_NOTE_ON) {
            msg[0] = 0x90;
            msg[1] = static_cast<std::uint8_t>((value >> 8) & 0x7F);
            msg[2] = static_cast<std::uint8_t>(value & 0x7F);
            len = 3;
        } else if (command == CMD_INPUT_CONTROLLER) {
            msg[0] = 0xB0;
            msg[1] = static_cast<std::uint8_t>(value & 0x7F);
            len = 3;
        } else if (command == CMD_INPUT_PROGRAM) {
            msg[0] = 0xC0;
            msg[1] = static_cast<std::uint8_t>(value & 0x7F);
            len = 2;
        }
        if (len > 0 && TableDialogMidiInput(msg, len)) return;
    }
    QWidget* w = QApplication::activeWindow();
    if (auto* target = dynamic_cast<CommandTarget*>(w)) {
        target->view_command(command, value);
        return;
    }
    if (FrameWindow* frame = frame_window(); frame && w == frame)
        if (QMdiSubWindow* sub = frame->mdi_area()->activeSubWindow())
            if (auto* view = dynamic_cast<CommandTarget*>(sub->widget())) view->view_command(command, value);
}

} // namespace

Program::Program() = default;

Program::~Program() { shut_down(); }

bool Program::fail(const std::string& reason) {
    failure_ = reason;
    shut_down();
    return false;
}

bool Program::start(const StartOptions& options) {
    failure_.clear();
    quit_at_once_ = false;
    loop_ = std::make_unique<QtEventLoop>();
    previous_loop_ = set_event_loop(loop_.get());
    if (options.message_boxes) {
        sink_ = std::make_unique<QtMessageSink>([] { return static_cast<QWidget*>(frame_window()); });
        previous_sink_ = set_message_sink(sink_.get());
    }
    started_ = true;

    // The screen decides the units every window lays itself out in.
    if (!init_screen_units(QGuiApplication::primaryScreen())) {
        show_message(S_VIDEO_DRIVER);
        return fail(load_string(S_VIDEO_DRIVER));
    }

    // The frame, its fonts, menus, view area and minute timer.
    // The equipment names first: the settings check EQUIPMENT against them.
    SettingsAtStart();
    load_fonts(data_dir(), screenType == 1 || screenType == 3 ? 18 : 20, user_settings.font_size);
    register_frame_commands();
    register_settings_commands();
    frame_ = std::make_unique<FrameWindow>();
    set_frame_window(frame_.get());
    frame_->minute_tick = [] { AutosaveMinuteTick(current_file, current_file_is_midi); };

    // The driver. A failure has been shown by the driver; start-up goes on
    // and the program ends as soon as it is up.
    engine_install_hooks();
    drv_register_backends();
    drv_configure(options.driver ? *options.driver : load_driver_config(driver_config_path()));
    listener_ = std::make_unique<QtDriverListener>([](std::uint32_t m, std::uint16_t w, std::int32_t v) {
        if (FrameWindow* frame = frame_window()) frame->driver_message(m, w, v);
    });
    driver_open_ = engine_open_driver(listener_.get()) == 1;
    engine_hooks.beep = [] { Beep(); };
    engine_hooks.input_command = input_to_active_window;
    engine_hooks.refresh_views = ViewsAfterStop;
    InstallViewHooks();
    install_track_views(frame_->mdi_area(), frame_->transport_strip(), screenType, charUnit, lineHeight);
    register_track_commands();

    // The song store, the conductor and the meter map.
    song_header = new_song_header();
    default_song_header = song_header;
    if (!init_tracks()) {
        show_message(S_NO_SONG_MEMORY);
        return fail(load_string(S_NO_SONG_MEMORY));
    }
    meter_map_init(song_header.meter_beats, song_header.meter_beat_len);
    cond_init();
    header_to_driver();
    current_file.clear();
    current_file_is_midi = false;
    undo_forget();

    if (options.show) frame_->show();
    frame_->set_song_title("");
    // The three fixed views live as long as the frame (closing minimises).
    CreateFixedViews(frame_->mdi_area());
    appStarted = true;
    engine_fully_started = true;

    load_track_data();
    // The user's default setup; a missing file is no error.
    load_setup(config_dir() + "/" + DEFAULT_SETUP_FILE);
    SettingsAfterSetup();

    if (!options.file.empty()) open_song_path(options.file);

    engine_cue_start();
    reset_track_sheet(); // also routes the echo to the loaded song's track 0
    song_modified = 0;
    engine_start_timer();
    // Where the windows stood at the end of the last run. Without a layout
    // the Track Sheet comes up and the views tile, posted so that the tiling
    // sees the frame at the size it is shown with.
    if (!RestoreStartupLayout()) {
        if (QMdiSubWindow* sheet = TrackSheetWindow()) sheet->showNormal();
        QTimer::singleShot(0, frame_.get(), [area = frame_->mdi_area()] { TileVertical(area); });
    }
    if (!driver_open_) {
        quit_at_once_ = true;
        failure_ = load_string(S_DRIVER_NOT_OPEN);
    }
    frame_->refresh_menu_state();
    return true;
}

void Program::shut_down() {
    if (!started_) return;
    started_ = false;
    // The layout is taken while every window still stands.
    if (frame_) SettingsAtExit();
    appStarted = false;
    engine_fully_started = false;
    engine_stop_timer();
    // The driver first: its thread posts to the listener until it is closed.
    if (driver_open_) engine_close_driver();
    driver_open_ = false;
    RemoveViewHooks();
    remove_track_views();
    engine_hooks = EngineHooks{};
    listener_.reset();
    undo_close();
    CloseHelp();
    DestroyAllViews();
    set_frame_window(nullptr);
    frame_.reset();
    remove_fonts();
    helpMode = false;
    if (sink_) {
        set_message_sink(previous_sink_);
        sink_.reset();
    }
    set_event_loop(previous_loop_);
    loop_.reset();
}

} // namespace quavero
