/*
 * Registers a program group by text commands and carries out the same commands as desktop menu
 * files. register_group builds the strings and sends them to a GroupServer; DesktopMenuServer
 * takes them apart with parse_command and picks a handler by name. start() must succeed before
 * execute() accepts a command, and CreateGroup must come before the item commands, because it sets
 * group_, from which the item file names are built. The list of items is not held in memory: the
 * menu is rebuilt from the files found on disk.
 */
#include "install/progman.h"

#include "install/fsops.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace install {
namespace {

// Empty when the INF lookup gives null. in_dir then leaves the name without a directory, and
// add_item refuses a program that does not start with '/'.
std::string item_dir_path(const Inf& inf, const DirResolver& resolve, const std::string& file) {
    const File* f = inf.file(file);
    return f ? resolve(f->dir) : std::string{};
}

std::string in_dir(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// If the server did not start, the command is not sent but still logged as NAK, so the log shows
// what was refused.
bool send(GroupServer& server, bool started, const std::string& command, const Log& log) {
    const bool ack = started && server.execute(command);
    if (log) log((ack ? "ACK " : "NAK ") + command);
    return ack;
}

std::string xml_escape(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

// The length test must come first: with a shorter s the subtraction would wrap round to a huge
// offset and substr would throw.
bool ends_with_nocase(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && equal_nocase(s.substr(s.size() - suffix.size()), suffix);
}

} // namespace

bool register_group(const Inf& inf, const DirResolver& resolve, GroupServer& server, const Log& log) {
    // A failed start is not returned at once. It makes the first send fail, which logs the
    // CreateGroup command as NAK and skips the rest.
    const bool started = server.start();
    const std::string group = quote_argument(inf.group_name);
    std::string create = "[CreateGroup(" + group;
    if (!inf.group_file.empty()) create += "," + quote_argument(inf.group_file);
    create += ")]";
    bool result = send(server, started, create, log);
    if (result) result = send(server, started, "[ShowGroup(" + group + ",5)]", log);
    for (const Item& item : inf.items) {
        if (!result) break;
        const std::string command = in_dir(item_dir_path(inf, resolve, item.file), item.file);
        const std::string icon_file = item.icon_file.empty() ? item.file : item.icon_file;
        const std::string icon = in_dir(item_dir_path(inf, resolve, icon_file), icon_file);
        const std::string desc = quote_argument(item.description);
        // Takes away an item of the same description before the new one is added. Its answer is
        // ignored on purpose of the loop: just the AddItem result decides whether the next item
        // follows.
        send(server, started, "[ReplaceItem(" + desc + ")]", log);
        result = send(server, started,
                      "[AddItem(" + quote_argument(command) + "," + desc + "," + quote_argument(icon) + "," +
                          std::to_string(item.icon_index) + ")]",
                      log);
    }
    return result;
}

std::string quote_argument(std::string_view arg) {
    // Blanks at either end need quotes because parse_command strips them from an unquoted
    // argument. Blanks inside survive without, so `My App` travels as it is.
    const bool edge = !arg.empty() && (arg.front() == ' ' || arg.front() == '\t' || arg.back() == ' ' ||
                                       arg.back() == '\t');
    if (!edge && arg.find_first_of(",()[]\"") == std::string_view::npos) return std::string(arg);
    std::string out = "\"";
    for (char c : arg) {
        // Doubling lets the parser tell a quote in the text from the closing one: `a"b` becomes
        // `"a""b"`.
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

// The reverse of quote_argument for a whole command. It walks through the text between the
// parentheses one argument at a time, with i at the start of the next. After a false return, name
// and args may be partly filled and must not be used.
bool parse_command(std::string_view s, std::string& name, std::vector<std::string>& args) {
    name.clear();
    args.clear();
    if (s.size() < 2 || s.front() != '[' || s.back() != ']') return false;
    s = s.substr(1, s.size() - 2);
    const auto open = s.find('(');
    // For `[]` s is empty by now; find then gives npos and the test ends before s.back() is called
    // on an empty view.
    if (open == std::string_view::npos || s.back() != ')') return false;
    name = std::string(s.substr(0, open));
    // s ends in ')' and has '(' at open, so it holds at least open + 2 characters and the length
    // cannot go below zero. For `A(b,c)` it is 6 - 1 - 2 = 3, the text `b,c`.
    std::string_view body = s.substr(open + 1, s.size() - open - 2);
    std::size_t i = 0;
    for (;;) {
        while (i < body.size() && (body[i] == ' ' || body[i] == '\t')) ++i;
        std::string arg;
        if (i < body.size() && body[i] == '"') {
            ++i;
            for (;;) {
                if (i >= body.size()) return false; // unterminated
                if (body[i] == '"') {
                    // Two quotes in a row stand for one in the text; a single one ends the
                    // argument.
                    if (i + 1 < body.size() && body[i + 1] == '"') {
                        arg.push_back('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                arg.push_back(body[i++]);
            }
            while (i < body.size() && (body[i] == ' ' || body[i] == '\t')) ++i;
            // Only blanks may stand between the closing quote and the comma, so `"a"b` is refused
            // instead of being joined.
            if (i < body.size() && body[i] != ',') return false;
        } else {
            const auto comma = body.find(',', i);
            std::string_view raw = body.substr(i, comma == std::string_view::npos ? body.npos : comma - i);
            // Characters that quote_argument would have quoted are an error in a bare argument,
            // except the comma, which has already ended it.
            if (raw.find_first_of("\"()[]") != std::string_view::npos) return false;
            while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t')) raw.remove_suffix(1);
            arg = std::string(raw);
            i = comma == std::string_view::npos ? body.size() : comma;
        }
        args.push_back(std::move(arg));
        // A comma at the very end does not stop the loop: `a,` goes round once more and yields `a`
        // and an empty argument.
        if (i >= body.size()) break;
        ++i; // the comma
    }
    // `[Name()]` has passed through the loop as one empty argument and is turned into none.
    // `[Name("")]` contains a quote and keeps its explicit empty argument.
    if (args.size() == 1 && args[0].empty() && body.find('"') == std::string_view::npos) args.clear();
    return true;
}

std::string encode_name(std::string_view name) {
    std::string out;
    // Unsigned, so that a byte such as 0xC3 prints as C3; a negative char would widen to more
    // digits and not fit buf, which holds '_', two digits and the final null.
    for (unsigned char c : name) {
        // '_' and '-' are not in the kept set. `_` becomes `_5F`, so two different names cannot
        // give the same result, and a '-' in a file name built from the results is always a
        // separator.
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            out.push_back(static_cast<char>(c));
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "_%02X", c);
            out.append(buf);
        }
    }
    return out;
}

std::string desktop_string(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case ' ':
            // A space needs the escape just in first place, where a reader would drop it as
            // padding after the '='.
            if (i == 0) out += "\\s";
            else out.push_back(c);
            break;
        default: out.push_back(c);
        }
    }
    return out;
}

std::string desktop_exec(std::string_view program) {
    // The quoting of the Exec key, then its field codes, then the string escapes.
    static constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string quoted;
    // An empty program also goes to the quoting branch and becomes `""`, which keeps it visible as
    // an argument.
    if (program.find_first_of(reserved) == std::string_view::npos && !program.empty()) {
        quoted = std::string(program);
    } else {
        quoted = "\"";
        for (char c : program) {
            // A backslash in the path ends up as four: doubled here for the quoting, then each of
            // the two doubled again by desktop_string.
            if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
            quoted.push_back(c);
        }
        quoted.push_back('"');
    }
    std::string fields;
    for (char c : quoted) {
        // A single % would start a field code, so `/opt/50%` is written as `/opt/50%%`.
        if (c == '%') fields.push_back('%');
        fields.push_back(c);
    }
    return desktop_string(fields);
}

DesktopMenuServer::DesktopMenuServer(std::string data_home, std::string config_home)
    : data_home_(std::move(data_home)), config_home_(std::move(config_home)) {}

std::string DesktopMenuServer::applications_dir() const { return join(data_home_, "applications"); }
std::string DesktopMenuServer::directories_dir() const { return join(data_home_, "desktop-directories"); }
std::string DesktopMenuServer::menus_dir() const { return join(config_home_, "menus/applications-merged"); }

bool DesktopMenuServer::start() {
    std::string failed;
    // The && chain stops at the first tree that cannot be made, and started_ then stays false,
    // which makes execute() refuse commands.
    started_ = make_tree(data_home_, applications_dir(), failed) && make_tree(data_home_, directories_dir(), failed) &&
               make_tree(config_home_, menus_dir(), failed);
    return started_;
}

bool DesktopMenuServer::execute(const std::string& command) {
    if (!started_) return false;
    std::string name;
    std::vector<std::string> args;
    if (!parse_command(command, name, args)) return false;
    if (equal_nocase(name, "CreateGroup")) return create_group(args);
    if (equal_nocase(name, "ShowGroup")) return show_group(args);
    if (equal_nocase(name, "ReplaceItem")) return replace_item(args);
    if (equal_nocase(name, "AddItem")) return add_item(args);
    return false;
}

bool DesktopMenuServer::create_group(const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 2 || args[0].empty()) return false;
    const std::string g = encode_name(args[0]);
    const std::string dir_file = join(directories_dir(), "pmgroup-" + g + ".directory");
    const std::string text = "[Desktop Entry]\nType=Directory\nName=" + desktop_string(args[0]) + "\n";
    if (!replace_file(dir_file, text, 0644)) return false;
    // Set after the .directory file is written, so a failure there leaves the earlier group
    // current, but before write_menu, which takes its names from group_.
    group_ = args[0];
    return write_menu();
}

bool DesktopMenuServer::show_group(const std::vector<std::string>& args) {
    if (args.empty() || args[0].empty()) return false;
    const std::string dir_file = join(directories_dir(), "pmgroup-" + encode_name(args[0]) + ".directory");
    // Nothing is opened or changed: the command succeeds if CreateGroup has left the group's
    // .directory file.
    return file_info(dir_file).exists;
}

// The path follows from the group and the description alone, so adding an item with a known
// description overwrites its file, and replace_item finds it without a list.
std::string DesktopMenuServer::item_path(const std::string& description) const {
    return join(applications_dir(), "pmgroup-" + encode_name(group_) + "-" + encode_name(description) + ".desktop");
}

bool DesktopMenuServer::replace_item(const std::vector<std::string>& args) {
    if (group_.empty() || args.size() != 1) return false;
    const std::string path = item_path(args[0]);
    // An item that does not exist yet is no failure, so register_group can send ReplaceItem ahead
    // of a first AddItem.
    if (file_info(path).exists && ::unlink(path.c_str()) != 0) return false;
    return write_menu();
}

bool DesktopMenuServer::add_item(const std::vector<std::string>& args) {
    if (group_.empty() || args.empty() || args.size() > 4) return false;
    const std::string& program = args[0];
    // Only a program named by its whole path can be found from a menu.
    if (program.empty() || program[0] != '/') return false;
    std::string description = args.size() > 1 ? args[1] : std::string{};
    // Must be settled before item_path is called, as the description names the file as well as the
    // entry.
    if (description.empty()) description = base_name(program);
    std::string text = "[Desktop Entry]\nType=Application\nName=" + desktop_string(description) +
                       "\nExec=" + desktop_exec(program) + "\nPath=" + desktop_string(parent_of(program)) + "\n";
    if (args.size() > 2) {
        const std::string& icon = args[2];
        const FileInfo fi = file_info(icon);
        // The icon line is optional. An icon that is not an existing png, svg or xpm file with a
        // full path is left out, and the item is still added.
        if (!icon.empty() && icon[0] == '/' && fi.exists &&
            (ends_with_nocase(icon, ".png") || ends_with_nocase(icon, ".svg") || ends_with_nocase(icon, ".xpm")))
            text += "Icon=" + desktop_string(icon) + "\n";
    }
    text += "Terminal=false\n";
    // The .desktop file must be in place before write_menu runs, since that lists the directory to
    // find the items.
    if (!replace_file(item_path(description), text, 0644)) return false;
    return write_menu();
}

bool DesktopMenuServer::write_menu() {
    const std::string g = encode_name(group_);
    const std::string prefix = "pmgroup-" + g + "-";
    std::vector<std::string> items;
    // If the directory cannot be opened, the menu is still written, with no items in it.
    if (DIR* d = ::opendir(applications_dir().c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            // The prefix ends in '-', which encoded names never contain, so the items of group `A`
            // do not take in those of `A-B`, whose prefix is `pmgroup-A_2DB-`.
            if (n.starts_with(prefix) && n.ends_with(".desktop")) items.push_back(n);
        }
        ::closedir(d);
    }
    // readdir returns names in no fixed order; sorting makes the same items give the same file.
    std::sort(items.begin(), items.end());
    std::string menu =
        "<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/menu-spec/1.0/menu.dtd\">\n"
        "<Menu>\n  <Name>Applications</Name>\n  <Menu>\n    <Name>" +
        xml_escape(group_) + "</Name>\n    <Directory>pmgroup-" + g + ".directory</Directory>\n    <Include>\n";
    for (const auto& i : items) menu += "      <Filename>" + xml_escape(i) + "</Filename>\n";
    menu += "    </Include>\n  </Menu>\n</Menu>\n";
    return replace_file(join(menus_dir(), "pmgroup-" + g + ".menu"), menu, 0644);
}

} // namespace install
