/*
 * Carries an installation through from the INF to the offer to start the program, with a Frontend
 * showing progress and giving the user's answers. run() sets the order: load_inf fills inf_, the
 * welcome loop settles dest_, and the directory, copy, INI, group and start steps then work from
 * both. resolve_dir turns directory numbers into paths and falls back on dest_, so dest_ must be
 * set before it is called. source_ begins as the configured source and moves when the user names
 * another directory for a disk. Failures up to the copying repeat or end the sequence, while a
 * failed INI file or group only lowers the outcome.
 */
#include "install/installer.h"

#include "install/fsops.h"
#include "install/profile.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace install {
namespace {

constexpr const char* PHASE_DIRS = "Creating destination directory tree...";
constexpr const char* PHASE_COPY = "Copying files...";

// An empty result means the path could not be resolved, for instance because it does not exist, so
// callers test for that before comparing.
std::string real_path(const std::string& p) {
    char buf[PATH_MAX];
    return ::realpath(p.c_str(), buf) ? std::string(buf) : std::string{};
}

std::vector<std::string> split_blanks(const std::string& s) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        if (i >= s.size()) break;
        const auto e = s.find_first_of(" \t", i);
        out.push_back(s.substr(i, e == std::string::npos ? std::string::npos : e - i));
        i = e == std::string::npos ? s.size() : e;
    }
    return out;
}

// Started without a shell or a search path, in its own working directory.
bool spawn_detached(const std::string& program, const std::vector<std::string>& args, const std::string& dir) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The change of directory happens in the child; the installer's own working directory stays as
    // it is.
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    std::vector<char*> argv;
    // The pointers borrow from program and args, which outlive the call. The null pointer added
    // last marks the end of the list.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    const int rc = ::posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0;
}

} // namespace

// Only `~` and a leading `~/` stand for home; `~bob/x` is treated like any other relative text.
// With home `/home/u`, `app` from the dialog becomes `/home/u/app`, but from the command line it
// goes under cwd.
std::string qualify_destination(const std::string& text, const std::string& home, const std::string& cwd,
                                bool from_dialog) {
    std::string t = text;
    if (t == "~") return home;
    if (t.starts_with("~/")) return normalize(t.substr(2), home);
    return normalize(t, from_dialog ? home : cwd);
}

// The order matters: backslashes are turned first so that the last loop sees them as separators,
// and the drive goes before the separators behind it. `C:\APPS\DEMO` becomes `C:/APPS/DEMO`,
// `/APPS/DEMO`, then `APPS/DEMO`, which is placed below home.
std::string default_destination(const std::string& def_dir, const std::string& home) {
    std::string s = def_dir;
    for (char& c : s)
        if (c == '\\') c = '/';
    if (s.size() >= 2 && s[1] == ':' && std::isalpha(static_cast<unsigned char>(s[0]))) s.erase(0, 2);
    if (s.starts_with("~")) s.erase(0, 1);
    while (!s.empty() && s.front() == '/') s.erase(0, 1);
    return normalize(s, home);
}

// `SETUP.EXE` is looked for as `SETUP.EX_`, `README.` as `README._`.
std::string source_name(const std::string& name) {
    if (name.empty()) return "_";
    if (name.back() == '.') return name + "_";
    return name.substr(0, name.size() - 1) + "_";
}

// The settings have been moved into s_ by the time the body runs, so source_ is taken from there.
Installer::Installer(Frontend& fe, Settings settings) : fe_(fe), s_(std::move(settings)) {
    if (!s_.spawn) s_.spawn = spawn_detached;
    source_ = s_.source;
}

// One id selects both text and buttons, so the possible answers always belong to the message
// shown.
Answer Installer::say(int id, std::initializer_list<std::string> args) {
    return fe_.message(id, format_message(id, args), message_buttons(id));
}

bool Installer::confirm_cancel() { return say(MSG_SURE_TO_CANCEL, {}) == Answer::Yes; }

bool Installer::load_inf() {
    std::string path = find_in_dir(source_, "INSTALL.INF");
    // The fallback gives the error message a full path to name when the search finds nothing.
    if (path.empty()) path = join(source_, "INSTALL.INF");
    std::string text;
    if (!read_whole_file(path, text, INF_READ_LIMIT)) {
        say(errno == ENOMEM ? MSG_NO_MEMORY : MSG_FILE_NOT_FOUND, {path});
        return false;
    }
    int line = 0;
    if (!parse_inf(text, inf_, line)) {
        say(MSG_INF_DAMAGED, {path, std::to_string(line)});
        return false;
    }
    return true;
}

// The first character decides for `$` and `#`. Otherwise `DATA` lies below the destination, while
// a path of one character or one starting with a dot means the destination itself.
std::string Installer::resolve_dir(std::uint16_t number) const {
    const Dir* d = inf_.dir(number);
    if (!d || d->path.empty()) return dest_;
    if (d->path[0] == '$') return s_.system_dir;
    if (d->path[0] == '#') return s_.windows_dir;
    if (d->path.size() >= 2 && d->path[0] != '.') return normalize(d->path, dest_);
    return dest_;
}

// The tree a path belongs to: nothing below it may be a link.
std::string Installer::base_for(const std::string& path) const {
    // The Windows directory is tested first: if the system directory lies inside it, the outer of
    // the two becomes the base.
    if (is_below(path, s_.windows_dir)) return s_.windows_dir;
    if (is_below(path, s_.system_dir)) return s_.system_dir;
    return dest_;
}

bool Installer::make_one(const std::string& path) {
    std::string failed;
    if (make_tree(base_for(path), path, failed)) {
        fe_.trace("dir " + path);
        return true;
    }
    say(MSG_CANT_MAKE_DIR, {failed});
    return false;
}

bool Installer::make_directories() {
    const auto n = static_cast<std::uint32_t>(inf_.dirs.size());
    fe_.status_phase(PHASE_DIRS);
    // The extra step is the destination itself. The position counts finished directories, so with
    // three entries it goes 0, 1, 2, 3 of 4.
    fe_.meter(n + 1, 0);
    fe_.status_item(dest_);
    if (!make_one(dest_)) return false;
    for (std::uint32_t i = 0; i < n; ++i) {
        fe_.meter(n + 1, i + 1);
        if (fe_.poll_cancel() && confirm_cancel()) return false;
        // Resolved by number, as copy_one does, so that the directory made here is the one its
        // files go to.
        const std::string path = resolve_dir(inf_.dirs[i].number);
        fe_.status_item(path);
        if (!make_one(path)) return false;
    }
    return true;
}

// Each pass of the loop handles the file from the start: find the source, settle whether to
// overwrite, copy. It ends with true when the file is copied or skipped and with false when a
// cancel is confirmed; Retry or a declined cancel starts another pass.
bool Installer::copy_one(std::size_t index) {
    const File& f = inf_.files[index];
    const auto n = static_cast<std::uint32_t>(inf_.files.size());
    const std::string dir = resolve_dir(f.dir);
    const std::string dest = join(dir, f.name);
    for (;;) {
        fe_.status_item(f.description);
        bool cancel = false;
        if (fe_.poll_cancel() && confirm_cancel()) return false;
        std::string src = find_in_dir(source_, source_name(f.name));
        while (src.empty()) {
            const Disk* disk = inf_.disk(f.disk);
            std::string edited = source_;
            if (!fe_.insert_disk(caption_, f.disk, disk ? disk->description : std::string{}, edited)) {
                cancel = true;
                break;
            }
            // The new directory stays in force for the files that follow. An empty answer keeps
            // the old one and simply searches again.
            if (!edited.empty()) source_ = qualify_destination(edited, s_.home, s_.cwd, false);
            src = find_in_dir(source_, source_name(f.name));
        }
        if (!cancel) {
            const FileInfo have = file_info(dest);
            const FileInfo from = file_info(src);
            bool skip = false;
            // Whole days are compared: a file dated the 5th raises the question against a source
            // of the 4th, but not against one written earlier on the 5th.
            if (have.exists && have.regular && local_day(have.mtime) > local_day(from.mtime)) {
                // The question is reached only while both flags are false, and an answer sets at
                // most one of them, so they are never true together.
                if (replace_all_) {
                } else if (skip_all_) {
                    skip = true;
                } else {
                    bool repeat = false;
                    switch (fe_.replace(caption_, f.name, repeat)) {
                    case ReplaceChoice::Replace: replace_all_ = repeat; break;
                    case ReplaceChoice::Skip:
                        skip_all_ = repeat;
                        skip = true;
                        break;
                    case ReplaceChoice::Cancel: cancel = true; break;
                    }
                }
            }
            if (!cancel && skip) {
                fe_.trace("skip " + dest);
                fe_.meter(n, static_cast<std::uint32_t>(index + 1));
                return true;
            }
            if (!cancel) {
                std::string failed;
                // This preset makes a failed make_tree report the same message as a destination
                // that can't be created.
                Copy result = Copy::CreateFailed;
                bool stopped = false;
                if (make_tree(base_for(dir), dir, failed)) {
                    result = copy_file(src, dest, [&] {
                        if (fe_.poll_cancel() && confirm_cancel()) stopped = true;
                        return !stopped;
                    });
                }
                // Tested before the result, so that a confirmed cancel brings up neither an error
                // message nor a second confirmation.
                if (stopped) return false;
                if (result == Copy::Ok) {
                    fe_.trace("copy " + src + " " + dest);
                    fe_.meter(n, static_cast<std::uint32_t>(index + 1));
                    return true;
                }
                // Both messages offer Retry and Cancel; Cancel goes on to the confirmation below.
                const Answer a = result == Copy::SourceBad ? say(MSG_SOURCE_DAMAGED, {src})
                                                           : say(MSG_CANT_CREATE_DEST, {});
                if (a == Answer::Retry) continue;
            }
        }
        // Confirmation: No takes the file again from the start.
        if (confirm_cancel()) return false;
    }
}

bool Installer::copy_files() {
    fe_.status_phase(PHASE_COPY);
    fe_.meter(static_cast<std::uint32_t>(inf_.files.size()), 0);
    for (std::size_t i = 0; i < inf_.files.size(); ++i)
        if (!copy_one(i)) return false;
    return true;
}

// The two files are independent: trouble with win.ini does not keep system.ini from being written.
// Within one file the first failure ends the work, giving one message per file.
bool Installer::write_ini() {
    bool ok = true;
    auto write = [&](const std::vector<IniEntry>& entries, const char* name) {
        if (entries.empty()) return;
        const std::string file = join(s_.windows_dir, name);
        std::string failed;
        bool good = make_tree(s_.windows_dir, s_.windows_dir, failed);
        const FileInfo fi = file_info(file);
        // A link is never written through.
        if (fi.exists && !fi.regular) good = false;
        for (const auto& e : entries) {
            if (!good) break;
            good = write_profile_string(file, e.section, e.key, e.value);
            if (good) fe_.trace("ini " + file + " [" + e.section + "] " + e.key + "=" + e.value);
        }
        if (!good) {
            say(MSG_CANT_WRITE_INI, {file});
            ok = false;
        }
    };
    write(inf_.win_ini, "win.ini");
    write(inf_.system_ini, "system.ini");
    return ok;
}

// An empty command and a declined offer both count as success; false means that the program could
// not be started.
bool Installer::start_program() {
    const auto words = split_blanks(inf_.exec_prog);
    if (words.empty()) return true;
    const std::string dir = inf_.has_exec_dir ? resolve_dir(inf_.exec_dir) : dest_;
    const std::string named = normalize(words[0], dir);
    const std::string real = real_path(named);
    // The destination may itself be reached through a link, so both sides are resolved before they
    // are compared. A link inside the destination that leads to a program elsewhere is thereby
    // refused.
    const std::string root = real_path(dest_);
    struct stat st;
    const bool runnable = !real.empty() && !root.empty() && is_below(real, root) && ::stat(real.c_str(), &st) == 0 &&
                          S_ISREG(st.st_mode) && ::access(real.c_str(), X_OK) == 0;
    if (!runnable) {
        say(MSG_CANT_START, {named});
        return false;
    }
    if (say(MSG_START_NOW, {named}) != Answer::Yes) return true;
    const std::vector<std::string> args(words.begin() + 1, words.end());
    std::string line = real;
    for (const auto& a : args) line += " " + a;
    fe_.trace("run " + line);
    // The resolved path that was checked is the one started, while messages show the path as
    // named.
    if (!s_.spawn(real, args, dir)) {
        say(MSG_CANT_START, {named});
        return false;
    }
    return true;
}

int Installer::run() {
    if (s_.home.empty()) s_.home = home_dir();
    if (s_.cwd.empty()) s_.cwd = current_dir();
    if (!load_inf()) return OUTCOME_NOT_INSTALLED;
    caption_ = inf_.app_name.empty() ? std::string("Install") : inf_.app_name;
    std::string text = s_.dest.empty() ? default_destination(inf_.def_dir, s_.home)
                                       : qualify_destination(s_.dest, s_.home, s_.cwd, s_.dest_from_dialog);
    // text survives each pass, so after a lack of space or a failed directory the user finds the
    // last entry again.
    for (;;) {
        if (!fe_.welcome(caption_, text)) return OUTCOME_NOT_INSTALLED;
        if (text.empty()) continue;
        // A preset was already qualified above, so the dialog rule here affects what the user
        // types.
        dest_ = qualify_destination(text, s_.home, s_.cwd, true);
        std::uint64_t free_kb = 0;
        std::string where;
        // Without a stated need or a measurable free space the check is passed over. Needing 2048
        // with 2048 free goes ahead; 2047 returns to the welcome.
        if (inf_.space_needed > 0 && free_kilobytes(dest_, free_kb, where) && free_kb < inf_.space_needed) {
            say(MSG_NO_SPACE, {where, std::to_string(free_kb), std::to_string(inf_.space_needed)});
            continue;
        }
        fe_.status_show(caption_);
        const bool made = make_directories();
        fe_.status_hide();
        if (made) break;
    }
    fe_.status_show(caption_);
    const bool copied = copy_files();
    fe_.status_hide();
    if (!copied) {
        say(MSG_NOT_INSTALLED, {});
        return OUTCOME_NOT_INSTALLED;
    }
    bool whole = write_ini();
    // Kept apart from whole because it chooses the closing message, while whole chooses the exit
    // code.
    bool registered = true;
    if (inf_.has_group) {
        DesktopMenuServer fallback(xdg_data_home(), xdg_config_home());
        GroupServer& server = s_.group ? *s_.group : fallback;
        registered = register_group(inf_, [this](std::uint16_t n) { return resolve_dir(n); }, server,
                                    [this](const std::string& l) { fe_.trace(l); });
    }
    whole = whole && registered;
    const std::string readme = find_in_dir(dest_, "README.TXT");
    // A readme takes the place of the success message, but a failed group is still announced
    // before it.
    if (readme.empty()) {
        say(registered ? MSG_INSTALLED_ADDED : MSG_INSTALLED_NOT_ADDED, {});
    } else {
        if (!registered) say(MSG_INSTALLED_NOT_ADDED, {});
        std::string content;
        read_whole_file(readme, content, 16 * 1024 * 1024);
        fe_.readme(to_utf8(content));
    }
    // The result is left out of the outcome, which speaks for the installation alone.
    start_program();
    return whole ? OUTCOME_OK : OUTCOME_PARTLY;
}

} // namespace install
