#pragma once
// A started program for each GUI test: its own config and temporary
// directories, the virtual-clock driver, a recording message sink, the help
// requests and beeps counted.
#include <QString>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "shell/program.h"
#include "tests/support/recording_sink.h"

namespace quavero::test {

// A fresh directory under the system's temporary directory, removed with it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// The driver configuration of the tests: the virtual clock only.
DriverConfig virtual_driver();

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Starts the program (SetUp does with no file); false when start() failed.
    bool start(const std::string& file = "", std::optional<DriverConfig> driver = virtual_driver());
    FrameWindow& frame() { return *program.frame(); }
    // Runs the Qt loop until `done` or `ms` of wall-clock time passed.
    static bool wait_for(const std::function<bool()>& done, int ms = 2000);
    // Clears what start-up showed (the fonts of a bare test machine).
    void forget_messages() { sink.shown.clear(); }
    // A key pressed on the frame as the user would.
    void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier);

    TempDir dir;
    RecordingSink sink;
    Program program;
    std::vector<QString> helps;
    int beeps_at_start = 0;
    bool auto_start = true;

private:
    std::string previous_tmp_;
};

// Writes a song with `notes` notes on track 1 to `path` (through the song
// writer) and leaves the song in memory reset.
void write_song_file(const std::string& path, int notes);
// A format 0 MIDI file with one track of `notes` notes.
void write_midi_file(const std::string& path, int notes);

} // namespace quavero::test
