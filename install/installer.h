#pragma once
// The installer's main sequence, the same for every front end: read the
// INF, ask for the destination, check the space, make the directory tree,
// copy and expand the files, write the INI entries, register the program
// group, show the readme and offer to start the program.
#include <cstdint>
#include <functional>
#include <string>

#include "install/inf.h"
#include "install/messages.h"
#include "install/progman.h"

namespace install {

enum class ReplaceChoice { Replace, Skip, Cancel };

// What the user sees and answers. The GUI shows the dialogs; the headless
// front end answers from the command line; tests script it.
class Frontend {
public:
    virtual ~Frontend() = default;
    // The destination, preset with `dest`; false for Quit.
    virtual bool welcome(const std::string& caption, std::string& dest) = 0;
    virtual void status_show(const std::string& caption) = 0;
    virtual void status_hide() = 0;
    virtual void status_phase(const std::string& text) = 0;
    virtual void status_item(const std::string& text) = 0;
    virtual void meter(std::uint32_t maximum, std::uint32_t position) = 0;
    // Lets the front end breathe; true once the user has pressed Cancel
    // since the last call.
    virtual bool poll_cancel() = 0;
    // The disk is needed; `source` holds the current source directory and
    // takes the new one. False for Cancel.
    virtual bool insert_disk(const std::string& caption, std::uint16_t disk, const std::string& description,
                             std::string& source) = 0;
    virtual ReplaceChoice replace(const std::string& caption, const std::string& file, bool& repeat) = 0;
    virtual void readme(const std::string& text) = 0;
    virtual Answer message(int id, const std::string& text, Buttons buttons) = 0;
    // One line of the trace (--verbose).
    virtual void trace(const std::string& line) = 0;
};

// Exit codes of the program.
enum Outcome : int {
    OUTCOME_OK = 0,
    OUTCOME_NOT_INSTALLED = 1,
    OUTCOME_USAGE = 2,
    OUTCOME_PARTLY = 3, // installed, but an INI file or the group failed
    OUTCOME_RUNNING = 4,
};

struct Settings {
    std::string source;        // the first disk
    std::string dest;          // preset destination; empty: DefDir
    bool dest_from_dialog = true; // a relative `dest` lies under home (else under the working directory)
    std::string windows_dir;   // "#"
    std::string system_dir;    // "$"
    std::string home;
    std::string cwd;
    GroupServer* group = nullptr;
    // Starts the program; false when it could not be started.
    std::function<bool(const std::string& program, const std::vector<std::string>& args, const std::string& dir)>
        spawn;
};

// The destination a user's text names: `~/` and relative texts under home
// (or, typed on the command line, under the working directory).
std::string qualify_destination(const std::string& text, const std::string& home, const std::string& cwd,
                                bool from_dialog);
// DefDir mapped below home: drive letters and leading separators dropped.
std::string default_destination(const std::string& def_dir, const std::string& home);
// A file's name on the disk: its last character replaced by "_", or "_"
// appended after a final ".".
std::string source_name(const std::string& name);

class Installer {
public:
    Installer(Frontend& fe, Settings settings);
    // The whole sequence; the exit code.
    int run();

    // The path of a [Dirs] number (unknown: the destination).
    std::string resolve_dir(std::uint16_t number) const;
    const Inf& inf() const { return inf_; }
    const std::string& destination() const { return dest_; }

private:
    bool load_inf();
    bool make_directories();
    bool make_one(const std::string& path);
    bool copy_files();
    bool copy_one(std::size_t index);
    bool confirm_cancel();
    bool write_ini();
    bool start_program();
    Answer say(int id, std::initializer_list<std::string> args);
    std::string base_for(const std::string& path) const;

    Frontend& fe_;
    Settings s_;
    Inf inf_;
    std::string caption_;
    std::string dest_;
    std::string source_;
    bool replace_all_ = false, skip_all_ = false;
};

} // namespace install
