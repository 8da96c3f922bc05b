/*
 * Runs a started program for a GUI test inside a directory of its own, then takes it down again.
 * The fixture's members are built first, so the temporary directory exists when SetUp points
 * XDG_CONFIG_HOME and TMP into it, and both are set before start() runs the program. TearDown
 * shuts the program down before it restores TMP; the directory goes last, with the fixture. The
 * two writers at the end make input files, a song through the song writer and a MIDI file byte by
 * byte.
 */
#include "tests/shell/support/shell_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <cstdlib>
#include <fstream>
#include <random>

#include "files/song_file.h"
#include "files/song_state.h"
#include "files/undo.h"
#include "shell/beep.h"
#include "shell/frame_window.h"
#include "store/track_table.h"
#include "tests/support/song_fixture.h"

namespace quavero::test {

namespace {
// Taken before any test points TMP at its own directory.
const std::filesystem::path& temp_base() {
    // Filled by the first TempDir, a fixture member and so built before SetUp changes TMP; later
    // tests get the same value.
    static const std::filesystem::path base = std::filesystem::temp_directory_path();
    return base;
}
} // namespace

TempDir::TempDir() {
    std::random_device rd;
    path_ = temp_base() /
            ("quavero-shell-" + std::to_string(rd()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    // With an error code the removal cannot throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

DriverConfig virtual_driver() {
    DriverConfig c;
    c.backends = {DriverBackend::Virtual};
    return c;
}

void ShellTest::SetUp() {
    const std::string config = dir.file("config");
    std::filesystem::create_directories(config);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // The undo file goes into the test's own directory.
    if (const char* tmp = std::getenv("TMP")) previous_tmp_ = tmp;
    setenv("TMP", dir.path().c_str(), 1);
    undo_close();
    beeps_at_start = beep_count();
    if (auto_start) {
        ASSERT_TRUE(start());
    }
}

void ShellTest::TearDown() {
    program.shut_down();
    QApplication::processEvents();
    // An empty saved value stands for a TMP that was not set.
    if (previous_tmp_.empty())
        unsetenv("TMP");
    else
        setenv("TMP", previous_tmp_.c_str(), 1);
}

bool ShellTest::start(const std::string& file, std::optional<DriverConfig> driver) {
    StartOptions o;
    o.file = file;
    o.driver = std::move(driver);
    o.message_boxes = false;
    const bool ok = program.start(o);
    if (ok) {
        // The frame is there to hook only after a successful start.
        frame().show_help = [this](const QString& context) { helps.push_back(context); };
        frame().activateWindow();
        // Shortcuts go by the application's active window, which follows
        // the platform's a little later.
        (void)QTest::qWaitForWindowActive(&frame());
        (void)wait_for([this] { return QApplication::activeWindow() == &frame(); });
    }
    return ok;
}

// The condition is tested before the clock, so one that already holds succeeds even with ms = 0.
bool ShellTest::wait_for(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void ShellTest::press(int key, Qt::KeyboardModifiers mods) {
    QWidget* target = QApplication::focusWidget();
    if (!target) target = &frame();
    QTest::keyClick(target, static_cast<Qt::Key>(key), mods);
}

void write_song_file(const std::string& path, int notes) {
    reset_song();
    std::vector<Event> events;
    for (int i = 0; i < notes; ++i) {
        // Note i sounds for 240 ticks from i * 480: two notes give on 0, off 240, on 480, off 720.
        events.push_back(on(static_cast<std::uint32_t>(i * 480), 60));
        events.push_back(off(static_cast<std::uint32_t>(i * 480 + 240), 60));
    }
    set_track(0, events);
    ASSERT_EQ(save_song(path), 1);
    reset_song();
}

void write_midi_file(const std::string& path, int notes) {
    std::vector<std::uint8_t> track;
    for (int i = 0; i < notes; ++i) {
        track.insert(track.end(), {0x00, 0x90, 60, 100});
        // The two-byte delta 0x83 0x60 is 3 * 128 + 96 = 480, one quarter note at the header's
        // division 0x01E0.
        track.insert(track.end(), {0x83, 0x60, 0x80, 60, 0}); // 480 ticks later
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    std::vector<std::uint8_t> f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0};
    f.insert(f.end(), {'M', 'T', 'r', 'k'});
    // The chunk length is big-endian; one note makes 4 + 5 + 4 = 13 bytes, written 0, 0, 0, 13.
    const auto n = static_cast<std::uint32_t>(track.size());
    f.insert(f.end(), {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)});
    f.insert(f.end(), track.begin(), track.end());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
}

} // namespace quavero::test
