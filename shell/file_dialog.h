#pragma once
// The program's own file dialogs: open and save for songs (song format or
// MIDI file) and for every other kind of file. They list the files of a
// directory that match a filter (in any case), the subdirectories, and the
// two "drives" [/] and [~]; they never change the process's working
// directory. Each caller keeps its own directory, so every kind of file
// opens where the user last went for it.
#include <functional>
#include <string>
#include <vector>

#include "shell/template_dialog.h"

class QLineEdit;
class QListWidget;
class QLabel;
class QListWidgetItem;

namespace quavero {

// The directories the dialogs start in, one per kind of file (the system
// exclusive editor keeps its own). Empty means the working directory.
struct DialogDirs {
    std::string songs, setups, layouts, mute_maps;
};
extern DialogDirs dialog_dirs;
// Start-up: every buffer := the working directory (whole, however long).
void InitDialogDirs();
// The song, layout and mute map directories into the setup file's 96-byte
// fields: a directory that does not fit is left out (written empty).
void DialogDirsToSetup();
// And back after a setup was read: a stored directory that no longer exists
// falls back to the working directory.
void DialogDirsFromSetup();

// A directory's entries as the dialogs show them: files matching `pattern`
// (shell wildcards, any case) and subdirectories, each sorted, hidden
// entries left out. False when the directory cannot be read.
struct DirListing {
    std::vector<std::string> files;
    std::vector<std::string> dirs;
};
bool list_directory(const std::string& dir, const std::string& pattern, DirListing& out);

// "~", "~/x", an absolute or a relative path (from `base`) as an absolute
// path with "." and ".." taken out.
std::string resolve_path(const std::string& base, const std::string& name);

enum class FileDialogKind { Open, Save, SongOpen, SongSave };

struct FileChoice {
    std::string path;    // the full path of the chosen file
    std::string name;    // open: as typed (with the appended extension); save: the file name part
    bool exists = false; // save dialogs: the file existed
};

class FileDialog : public TemplateDialog {
    Q_OBJECT
public:
    // `filter` like "*.SNG"; an empty `caption` keeps the template's. `name`
    // goes into a save dialog's name field (a directory part of it that
    // exists becomes the starting directory). `dir` is the caller's
    // directory buffer, written whenever the user changes directory.
    FileDialog(FileDialogKind kind, const std::string& filter, const QString& caption, const std::string& name,
               std::string* dir, QWidget* owner);

    const FileChoice& choice() const { return choice_; }
    const std::string& current_dir() const { return dir_; }
    const std::string& shown_filter() const { return shown_filter_; }
    QLineEdit* name_field() const { return name_; }
    QListWidget* file_list() const { return files_; }
    QListWidget* dir_list() const { return dirs_; }
    // Double click in the directory list: into that entry.
    void enter_dir_entry(int row);

protected:
    void on_command(int id) override;

private:
    void pick(QListWidgetItem* it);
    void change_dir(const std::string& dir);
    void fill_lists();
    void set_filter(const std::string& wanted);
    // OK with a wildcard: a new filter, maybe in another directory.
    bool take_pattern(const std::string& text);
    bool ok_open(const std::string& text);
    bool ok_save(const std::string& text);
    std::string default_extension() const;

    FileDialogKind kind_;
    std::string shown_filter_, default_filter_;
    std::string dir_;
    std::string* dir_buffer_;
    FileChoice choice_;
    std::string picked_raw_; // the file picked from the list, as its bytes
    QString picked_text_;    // and as it was shown
    QLineEdit* name_ = nullptr;
    QListWidget* files_ = nullptr;
    QListWidget* dirs_ = nullptr;
    QLabel* dir_label_ = nullptr;
};

// Tests run the dialogs without a nested loop: the runner gets the open
// dialog and answers as exec() would. Unset: exec().
extern std::function<int(FileDialog&)> file_dialog_runner;

// Filter "*.SNG", the song directory.
int SongOpenDialog(QWidget* owner, FileChoice& out);
// Caption "Save Song or MIDI File"; filter "*.MID" when the current name
// has a MIDI extension, else "*.SNG"; the song directory.
int SongSaveDialog(QWidget* owner, const std::string& current_name, FileChoice& out);
int FileOpenDialog(QWidget* owner, const std::string& filter, const QString& caption, FileChoice& out,
                   std::string& dir);
int FileSaveDialog(QWidget* owner, const std::string& filter, const QString& caption, const std::string& name,
                   FileChoice& out, std::string& dir);

} // namespace quavero
