/*
 * Lets the user choose a file to open or save, from a name field and lists of the files and
 * directories in dir_. Selecting an entry only fills the name field. OK goes through on_command,
 * which takes wildcards as a new list filter and hands other text to ok_open or ok_save; these
 * follow a directory name, or check a file name and fill choice_, and only then does the dialog
 * close with 1. The directory reached goes back into the caller's string, for songs the one in
 * dialog_dirs, which can be copied to and from the setup record.
 */
#include "shell/file_dialog.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/setup_file.h"
#include "files/smf.h"
#include "resources/strings.h"
#include "shell/beep.h"

namespace quavero {

DialogDirs dialog_dirs;
std::function<int(FileDialog&)> file_dialog_runner;

namespace {

constexpr int ID_NAME = 490, ID_FILES = 470, ID_DIRS = 471, ID_DIR_TEXT = 472;
constexpr int ID_SONG = 480, ID_MIDI = 481;
// The name field takes a whole path, not just the 80 characters of a name.
constexpr int NAME_FIELD_MAX = 1024;
constexpr int DIR_TEXT_CHARS = 48;
constexpr int ROLE_NAME = Qt::UserRole;     // the entry's bytes as the file system has them
constexpr int ROLE_TARGET = Qt::UserRole + 1; // directory list: where the entry leads

QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string ss(const QString& s) {
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

std::string working_dir() {
    char buf[4096];
    // getcwd fails when the path does not fit the buffer or the directory has been removed; HOME,
    // then the root, stands in.
    if (::getcwd(buf, sizeof buf)) return buf;
    const char* home = std::getenv("HOME");
    return home && *home ? home : "/";
}

std::string home_dir() {
    const char* home = std::getenv("HOME");
    return home && *home == '/' ? home : "/";
}

bool is_dir(const std::string& p) {
    struct stat st {};
    return !p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool has_wildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// Gives / for /a.sng, /a for /a/b.sng and an empty string without a slash. The root needs its own
// case, since cutting before the slash would leave nothing.
std::string dir_part(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_part(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool name_less(const std::string& a, const std::string& b) {
    const int c = strcasecmp(a.c_str(), b.c_str());
    return c != 0 ? c < 0 : a < b;
}

// Whether a file can be made in `dir`, without leaving one behind.
bool can_create_in(const std::string& dir) {
    // O_TMPFILE makes a file without a name, which vanishes when it is closed, so the test really
    // creates something yet leaves no entry.
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    // These errors are a plain no. Others, such as a file system without O_TMPFILE, say nothing
    // about the right to create, so access() decides.
    if (errno == EACCES || errno == EROFS || errno == ENOENT || errno == ENOTDIR) return false;
    return ::access(dir.c_str(), W_OK | X_OK) == 0; // no unnamed files here
}

void start_in(std::string& dir, const std::string* buffer) {
    dir = buffer && is_dir(*buffer) ? *buffer : working_dir();
}

// A path that does not fit together with its closing zero is given up whole; cut short, it could
// name a different directory.
std::string fitting(const std::string& dir) { return dir.size() < SETUP_DIR_LEN ? dir : std::string(); }

} // namespace

void InitDialogDirs() {
    const std::string wd = working_dir();
    dialog_dirs = DialogDirs{wd, wd, wd, wd};
}

void DialogDirsToSetup() {
    // The order has to match DialogDirsFromSetup, as the entries are known only by their index.
    // The fourth directory set by InitDialogDirs is not stored.
    const std::string* dirs[3] = {&dialog_dirs.songs, &dialog_dirs.layouts, &dialog_dirs.mute_maps};
    for (int i = 0; i < 3; ++i) {
        const std::string d = fitting(*dirs[i]);
        // Clearing first removes the rest of a longer old path and leaves a closing zero after the
        // copy.
        std::memset(setup_dirs[i], 0, SETUP_DIR_LEN);
        std::memcpy(setup_dirs[i], d.data(), d.size());
    }
}

void DialogDirsFromSetup() {
    std::string* dirs[3] = {&dialog_dirs.songs, &dialog_dirs.layouts, &dialog_dirs.mute_maps};
    for (int i = 0; i < 3; ++i) {
        // strnlen stops at the end of the slot even when no zero is found. An empty, relative or
        // vanished directory gives way to the working directory.
        const std::string d(setup_dirs[i], strnlen(setup_dirs[i], SETUP_DIR_LEN));
        *dirs[i] = d.size() && d[0] == '/' && is_dir(d) ? d : working_dir();
    }
}

// Works on the text alone and does not ask the disk, so the file need not exist. With base /a/b,
// the name ../c.sng becomes /a/b/../c.sng; b is pushed and popped again and /a/c.sng is returned.
std::string resolve_path(const std::string& base, const std::string& name) {
    std::string p;
    if (name == "~" || name.rfind("~/", 0) == 0) p = home_dir() + name.substr(1);
    else if (!name.empty() && name[0] == '/') p = name;
    else p = base + "/" + name;
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i <= p.size()) {
        std::size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        const std::string part = p.substr(i, j - i);
        if (part == "..") {
            // A .. above the root is ignored, so /../x is /x.
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (const auto& part : parts) out += "/" + part;
    return out.empty() ? "/" : out;
}

bool list_directory(const std::string& dir, const std::string& pattern, DirListing& out) {
    out.files.clear();
    out.dirs.clear();
    DIR* d = ::opendir(dir.c_str());
    if (!d) return false;
    const int dfd = ::dirfd(d);
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        bool directory = e->d_type == DT_DIR, regular = e->d_type == DT_REG;
        // The entry type is missing on some file systems and says nothing about a link's target,
        // so these are looked up. A link that leads nowhere is left out.
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct stat st {};
            if (::fstatat(dfd, e->d_name, &st, 0) != 0) continue;
            directory = S_ISDIR(st.st_mode);
            regular = S_ISREG(st.st_mode);
        }
        // Directories are listed whatever the pattern; it filters only files, and ignores case, so
        // *.SNG also finds a.sng.
        if (directory) out.dirs.emplace_back(e->d_name);
        else if (regular && ::fnmatch(pattern.c_str(), e->d_name, FNM_CASEFOLD | FNM_PERIOD) == 0)
            out.files.emplace_back(e->d_name);
    }
    ::closedir(d);
    std::sort(out.files.begin(), out.files.end(), name_less);
    std::sort(out.dirs.begin(), out.dirs.end(), name_less);
    return true;
}

FileDialog::FileDialog(FileDialogKind kind, const std::string& filter, const QString& caption,
                       const std::string& name, std::string* dir, QWidget* owner)
    : TemplateDialog(kind == FileDialogKind::SongOpen || kind == FileDialogKind::SongSave ? "SONGOPEN" : "FILEOPEN",
                     owner),
      kind_(kind), shown_filter_(filter), default_filter_(filter), dir_buffer_(dir) {
    if (!caption.isEmpty()) setWindowTitle(caption);
    name_ = control_as<QLineEdit>(ID_NAME);
    files_ = control_as<QListWidget>(ID_FILES);
    dirs_ = control_as<QListWidget>(ID_DIRS);
    dir_label_ = control_as<QLabel>(ID_DIR_TEXT);
    if (!name_ || !files_ || !dirs_ || !dir_label_) return;
    name_->setMaxLength(NAME_FIELD_MAX);
    for (QListWidget* l : {files_, dirs_}) l->setUniformItemSizes(true);
    dir_label_->setTextFormat(Qt::PlainText);

    const bool save = kind == FileDialogKind::Save || kind == FileDialogKind::SongSave;
    start_in(dir_, dir_buffer_);
    std::string shown = shown_filter_;
    // A save starts where the current name lies: /songs/a.sng opens in /songs with a.sng in the
    // field, if that directory still exists. A bare name stays in the remembered directory.
    if (save && !name.empty()) {
        const std::string full = resolve_path(dir_, name);
        if (name.find('/') != std::string::npos && is_dir(dir_part(full))) dir_ = dir_part(full);
        shown = name_part(full);
    }
    fill_lists();
    name_->setText(qs(shown));
    if (auto* ok = control_as<QPushButton>(1)) {
        ok->setEnabled(!name_->text().isEmpty());
        connect(name_, &QLineEdit::textChanged, ok, [ok](const QString& t) { ok->setEnabled(!t.isEmpty()); });
    }
    connect(files_, &QListWidget::itemSelectionChanged, this, [this] {
        if (QListWidgetItem* it = files_->currentItem(); it && it->isSelected()) pick(it);
    });
    connect(files_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* it) {
        pick(it);
        on_command(1);
    });
    connect(dirs_, &QListWidget::itemSelectionChanged, this, [this] {
        if (QListWidgetItem* it = dirs_->currentItem(); it && it->isSelected())
            name_->setText(it->data(ROLE_NAME).toString() + qs(default_filter_));
    });
    connect(dirs_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* it) { enter_dir_entry(dirs_->row(it)); });

    if (auto* song = control_as<QRadioButton>(ID_SONG)) {
        const bool midi = ss(qs(shown_filter_).toUpper()) == "*.MID";
        song->setChecked(!midi);
        if (auto* m = control_as<QRadioButton>(ID_MIDI)) m->setChecked(midi);
    }
    name_->setFocus();
    name_->selectAll();
}

std::string FileDialog::default_extension() const {
    // The filter *.SNG gives .sng, while * and *.* give nothing, as they name no single extension
    // to add.
    const auto dot = default_filter_.find('.');
    if (dot == std::string::npos || has_wildcard(default_filter_.substr(dot))) return "";
    std::string ext = default_filter_.substr(dot);
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return ext;
}

void FileDialog::fill_lists() {
    DirListing listing;
    list_directory(dir_, shown_filter_, listing);
    files_->clear();
    dirs_->clear();
    files_->setUpdatesEnabled(false);
    for (const std::string& f : listing.files) {
        auto* it = new QListWidgetItem(qs(f));
        it->setData(ROLE_NAME, QByteArray(f.data(), static_cast<qsizetype>(f.size())));
        files_->addItem(it);
    }
    files_->setUpdatesEnabled(true);
    // Each entry has a label, the full path a double click goes to and the text a selection puts
    // in the name field: [drums], /songs/drums and drums/.
    auto add_dir = [this](const QString& shown, const std::string& target, const std::string& typed) {
        auto* it = new QListWidgetItem(shown);
        it->setData(ROLE_TARGET, qs(target));
        it->setData(ROLE_NAME, qs(typed));
        dirs_->addItem(it);
    };
    if (dir_ != "/") add_dir(QStringLiteral("[..]"), resolve_path(dir_, ".."), "../");
    for (const std::string& d : listing.dirs) add_dir("[" + qs(d) + "]", resolve_path(dir_, d), d + "/");
    add_dir(QStringLiteral("[/]"), "/", "/");
    add_dir(QStringLiteral("[~]"), home_dir(), "~/");
    // A deep directory is shown with its middle left out, whole in the tip.
    const QFontMetrics fm = dir_label_->fontMetrics();
    dir_label_->setText(fm.elidedText(qs(dir_), Qt::ElideMiddle, fm.averageCharWidth() * DIR_TEXT_CHARS));
    dir_label_->setToolTip(qs(dir_));
}

void FileDialog::pick(QListWidgetItem* it) {
    const QByteArray raw = it->data(ROLE_NAME).toByteArray();
    // The bytes are kept beside the shown text because on_command compares the field with
    // picked_text_ and uses the bytes while the two agree.
    picked_raw_.assign(raw.constData(), static_cast<std::size_t>(raw.size()));
    picked_text_ = it->text();
    name_->setText(picked_text_);
}

void FileDialog::change_dir(const std::string& dir) {
    dir_ = dir;
    fill_lists();
    // Written at once, so a directory visited before Cancel is also where the next dialog on this
    // string starts.
    if (dir_buffer_) *dir_buffer_ = dir_;
}

void FileDialog::enter_dir_entry(int row) {
    QListWidgetItem* it = dirs_ ? dirs_->item(row) : nullptr;
    if (!it) return;
    const std::string target = ss(it->data(ROLE_TARGET).toString());
    // Listing needs read permission and entering needs search permission; the check comes first,
    // so a refused directory leaves the dialog where it is.
    if (!is_dir(target) || ::access(target.c_str(), R_OK | X_OK) != 0) {
        Beep();
        return;
    }
    change_dir(target);
    name_->setText(qs(default_filter_));
}

void FileDialog::set_filter(const std::string& wanted) {
    // Both filters change here, so the extension added to a bare name follows the kind chosen:
    // .sng or .mid.
    shown_filter_ = default_filter_ = wanted;
    fill_lists();
    name_->setText(qs(wanted));
    if (auto* song = control_as<QRadioButton>(ID_SONG)) song->setChecked(wanted == "*.SNG");
    if (auto* midi = control_as<QRadioButton>(ID_MIDI)) midi->setChecked(wanted == "*.MID");
}

bool FileDialog::take_pattern(const std::string& text) {
    const std::string full = resolve_path(dir_, text);
    const std::string pattern = name_part(full), dir = dir_part(full);
    if (has_wildcard(dir) || !is_dir(dir)) {
        Beep();
        return false;
    }
    // Only the list's filter changes; default_filter_ stays, and with it the extension for a bare
    // name.
    shown_filter_ = pattern;
    change_dir(dir);
    name_->setText(qs(default_filter_));
    return true;
}

bool FileDialog::ok_open(const std::string& text) {
    const std::string full = resolve_path(dir_, text);
    if (is_dir(full)) {
        change_dir(full);
        name_->setText(qs(default_filter_));
        return false;
    }
    std::string typed = text, path = full;
    if (!is_file(path)) {
        // SONG1 opens SONG1.sng, or SONG1.SNG as the filter writes it.
        const std::string ext = default_extension();
        // With no dot in the filter, find gives npos; min turns it into the length, where substr
        // yields an empty string instead of throwing.
        const std::string as_filter = default_filter_.substr(std::min(default_filter_.find('.'), default_filter_.size()));
        bool found = false;
        for (const std::string& e : {ext, as_filter}) {
            if (e.empty() || !is_file(full + e)) continue;
            typed = text + e;
            path = full + e;
            found = true;
            break;
        }
        if (!found) {
            Beep();
            return false;
        }
    }
    choice_ = FileChoice{path, typed, true};
    return true;
}

bool FileDialog::ok_save(const std::string& text) {
    std::string full = resolve_path(dir_, text);
    if (is_dir(full)) {
        change_dir(full);
        name_->setText(qs(default_filter_));
        return false;
    }
    const std::string dir = dir_part(full);
    std::string name = name_part(full);
    // resolve_path drops a closing slash, so it is looked for in the typed text: new/ asks for a
    // directory and must not become a file called new. on_command has already turned away an empty
    // text, which back() could not take.
    if (text.back() == '/' || name.empty() || name.size() > 255 || !is_dir(dir)) {
        Beep();
        return false;
    }
    // A name with a dot is left alone: take2 becomes take2.sng under the song filter, take.2
    // stays.
    if (name.find('.') == std::string::npos) {
        name += default_extension();
        full = resolve_path(dir, name);
    }
    struct stat st {};
    bool exists = false;
    if (::stat(full.c_str(), &st) == 0) {
        // Only a file that can be written over counts; a directory or a
        // read-only file cannot be the result.
        if (!S_ISREG(st.st_mode) || ::access(full.c_str(), W_OK) != 0) {
            Beep();
            return false;
        }
        exists = true;
    } else if (!can_create_in(dir)) {
        Beep();
        return false;
    }
    choice_ = FileChoice{full, name, exists};
    return true;
}

void FileDialog::on_command(int id) {
    if (!name_) {
        TemplateDialog::on_command(id);
        return;
    }
    if (id == ID_SONG || id == ID_MIDI) {
        set_filter(id == ID_SONG ? "*.SNG" : "*.MID");
        return;
    }
    if (id != 1) {
        TemplateDialog::on_command(id);
        return;
    }
    // A picked name keeps its bytes, even when they are not UTF-8.
    const std::string text = name_->text() == picked_text_ && !picked_raw_.empty() ? picked_raw_
                                                                                 : ss(name_->text().trimmed());
    if (text.empty()) return;
    if (has_wildcard(text)) {
        take_pattern(text);
        return;
    }
    const bool save = kind_ == FileDialogKind::Save || kind_ == FileDialogKind::SongSave;
    // On false the dialog stays open for another try; the lists may by then show another
    // directory.
    if (save ? ok_save(text) : ok_open(text)) {
        // Needed even without a change_dir, since the constructor may have taken dir_ from the
        // name being saved.
        if (dir_buffer_) *dir_buffer_ = dir_;
        TemplateDialog::on_command(1);
    }
}

namespace {

int run(FileDialog& dlg, FileChoice& out) {
    const int r = file_dialog_runner ? file_dialog_runner(dlg) : dlg.exec();
    // On a result other than 1 the caller's value in out stays untouched.
    if (r == 1) out = dlg.choice();
    return r == 1 ? 1 : 0;
}

} // namespace

int SongOpenDialog(QWidget* owner, FileChoice& out) {
    FileDialog dlg(FileDialogKind::SongOpen, "*.SNG", QString(), "", &dialog_dirs.songs, owner);
    return run(dlg, out);
}

int SongSaveDialog(QWidget* owner, const std::string& current_name, FileChoice& out) {
    // The filter decides more than the list: a name without a dot gets .mid or .sng from it.
    const std::string filter = is_midi_name_for_save(current_name) ? "*.MID" : "*.SNG";
    FileDialog dlg(FileDialogKind::SongSave, filter, qs(load_string(S_SAVE_SONG_OR_MIDI)), current_name,
                   &dialog_dirs.songs, owner);
    return run(dlg, out);
}

int FileOpenDialog(QWidget* owner, const std::string& filter, const QString& caption, FileChoice& out,
                   std::string& dir) {
    FileDialog dlg(FileDialogKind::Open, filter, caption, "", &dir, owner);
    return run(dlg, out);
}

int FileSaveDialog(QWidget* owner, const std::string& filter, const QString& caption, const std::string& name,
                   FileChoice& out, std::string& dir) {
    FileDialog dlg(FileDialogKind::Save, filter, caption, name, &dir, owner);
    return run(dlg, out);
}

} // namespace quavero
