/*
 * Turns the text of an installation script into the tables of an Inf, or refuses it with the
 * number of the first bad line. parse_inf converts the raw bytes to UTF-8, walks them line by line
 * and hands each line to the Parser method for the section it stands in. That method splits and
 * checks the line and stores the result; when it answers false, the whole Inf is emptied. Texts
 * for display are cut to their width, while file names, paths and commands that do not fit are
 * refused. The lookups scan the tables in file order and return the first match.
 */
#include "install/inf.h"

#include <algorithm>
#include <cctype>

namespace install {
namespace {

constexpr std::string_view BLANKS = " \t";

// The result is a view into the argument, which must outlive it; a text of nothing but blanks
// gives an empty view.
std::string_view strip(std::string_view s) {
    const auto b = s.find_first_not_of(BLANKS);
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(BLANKS);
    return s.substr(b, e - b + 1);
}

// Splits at commas; every field stripped.
std::vector<std::string_view> fields(std::string_view s) {
    // There is at least one field, even for an empty text, and empty fields are kept: "a,,b" gives
    // three. So f[0] can be read without a test.
    std::vector<std::string_view> out;
    for (;;) {
        const auto c = s.find(',');
        out.push_back(strip(s.substr(0, c)));
        if (c == std::string_view::npos) break;
        s.remove_prefix(c + 1);
    }
    return out;
}

// Leading decimal digits; false when they do not fit `max`.
bool read_number(std::string_view s, std::uint64_t max, std::uint64_t& out) {
    // Text without a leading digit counts as 0 and succeeds, as does an empty field; "12x" gives
    // 12.
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') break;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        // Testing after each digit also prevents overflow: v is at most `max` before the next
        // multiplication, and the largest `max` used here is 0xFFFFFFFF, far inside 64 bits.
        if (v > max) return false;
    }
    out = v;
    return true;
}

// Tabs count as control characters; bytes from 0x80 up pass, so UTF-8 letters are allowed.
bool has_control(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

enum class Section { None, Application, Disks, Dirs, Files, PmInfo, WinIni, SystemIni };

// Each line method expects a stripped line that is not empty. True means stored or harmlessly
// skipped, false makes parse_inf refuse the whole file.
struct Parser {
    Inf& inf;
    bool ok = true;

    // A text that must fit its width.
    bool fits(std::string_view s, std::size_t width) { return char_count(s) <= width; }

    bool num16(std::string_view s, std::uint16_t& out) {
        std::uint64_t v;
        if (!read_number(s, 0xFFFF, v)) return false;
        out = static_cast<std::uint16_t>(v);
        return true;
    }

    bool application(std::string_view line) {
        const auto eq = line.find('=');
        // A line without '=' is passed over, as is an unknown key further down; a key given twice
        // keeps its last value.
        if (eq == std::string_view::npos) return true;
        const auto key = strip(line.substr(0, eq));
        const auto value = strip(line.substr(eq + 1));
        if (equal_nocase(key, "AppName")) {
            inf.app_name = cut_chars(value, APPNAME_W);
        } else if (equal_nocase(key, "DefDir")) {
            // Refused rather than cut, because a shortened path would name a different directory.
            if (!fits(value, DEFDIR_W) || has_control(value)) return false;
            inf.def_dir = value;
        } else if (equal_nocase(key, "SpaceNeeded")) {
            std::uint64_t v;
            if (!read_number(value, 0xFFFFFFFFu, v)) return false;
            inf.space_needed = static_cast<std::uint32_t>(v);
        } else if (equal_nocase(key, "DefPMGroup")) {
            const auto comma = value.find(',');
            // Without a comma the whole value is the group's name and the file stays empty.
            std::string_view file, name = value;
            if (comma != std::string_view::npos) {
                file = strip(value.substr(0, comma));
                name = strip(value.substr(comma + 1));
            }
            if (!fits(file, GROUP_FILE_W) || has_control(file) || has_control(name)) return false;
            inf.has_group = true;
            inf.group_file = file;
            inf.group_name = cut_chars(name, GROUP_NAME_W);
        } else if (equal_nocase(key, "WinExecProg")) {
            if (!fits(value, WINEXEC_W) || has_control(value)) return false;
            inf.exec_prog = value;
        } else if (equal_nocase(key, "WinExecDir")) {
            if (!num16(value, inf.exec_dir)) return false;
            // 0 is a valid directory number, so a flag of its own tells whether the key was there.
            inf.has_exec_dir = true;
        }
        return true;
    }

    bool disk(std::string_view line) {
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) return true;
        // Tested before the push, so a table can be exactly full and only the entry after that is
        // refused.
        if (inf.disks.size() >= MAX_DISKS) return false;
        Disk d;
        if (!num16(strip(line.substr(0, eq)), d.number)) return false;
        d.description = cut_chars(strip(line.substr(eq + 1)), DISK_DESC_W);
        inf.disks.push_back(std::move(d));
        return true;
    }

    bool dir(std::string_view line) {
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) return true;
        if (inf.dirs.size() >= MAX_DIRS) return false;
        Dir d;
        if (!num16(strip(line.substr(0, eq)), d.number)) return false;
        const auto path = strip(line.substr(eq + 1));
        if (!fits(path, DIR_PATH_W) || has_control(path)) return false;
        // Backslashes are turned into slashes before the check below, so that "a\..\b" is split
        // into its parts there.
        d.path = path;
        for (char& c : d.path)
            if (c == '\\') c = '/';
        // A path appended to the destination must stay below it.
        if (d.path.size() >= 2 && d.path[0] != '.' && d.path[0] != '$' && d.path[0] != '#') {
            if (d.path.find(':') != std::string::npos) return false;
            std::string_view rest = d.path;
            while (!rest.empty()) {
                const auto slash = rest.find('/');
                // Whole parts are compared: "a/../b" is refused, while "a..b" is an ordinary name.
                if (rest.substr(0, slash) == "..") return false;
                if (slash == std::string_view::npos) break;
                rest.remove_prefix(slash + 1);
            }
        }
        inf.dirs.push_back(std::move(d));
        return true;
    }

    bool file(std::string_view line) {
        if (inf.files.size() >= MAX_FILES) return false;
        auto f = fields(line);
        // Missing fields become empty and are then read as 0, so a line with only a description
        // and a name gets directory 0 and disk 0. The name itself cannot be left out, since an
        // empty one fails the check.
        f.resize(std::max<std::size_t>(f.size(), 4));
        File e;
        e.description = cut_chars(f[0], FILE_DESC_W);
        if (!fits(f[1], FILE_NAME_W) || !safe_file_name(f[1])) return false;
        e.name = f[1];
        if (!num16(f[2], e.dir) || !num16(f[3], e.disk)) return false;
        inf.files.push_back(std::move(e));
        return true;
    }

    bool item(std::string_view line) {
        if (inf.items.size() >= MAX_ITEMS) return false;
        auto f = fields(line);
        f.resize(std::max<std::size_t>(f.size(), 4));
        Item e;
        if (!fits(f[0], FILE_NAME_W) || !safe_file_name(f[0])) return false;
        e.file = f[0];
        if (has_control(f[1])) return false;
        e.description = cut_chars(f[1], ITEM_DESC_W);
        // Unlike the program file, the icon file may be left empty, but a name that is given must
        // pass the same checks.
        if (!f[2].empty() && (!fits(f[2], FILE_NAME_W) || !safe_file_name(f[2]))) return false;
        e.icon_file = f[2];
        if (!num16(f[3], e.icon_index)) return false;
        inf.items.push_back(std::move(e));
        return true;
    }

    bool ini(std::string_view line, std::vector<IniEntry>& table, std::size_t capacity) {
        if (table.size() >= capacity) return false;
        auto f = fields(line);
        // The value may itself hold commas.
        if (f.size() > 3) {
            // More than three fields means at least three commas, so both searches succeed. The
            // value is taken again from the line: "Fonts, Main, a,b" gives the value "a,b".
            const auto first = line.find(',');
            const auto second = line.find(',', first + 1);
            f.resize(3);
            f[2] = strip(line.substr(second + 1));
        }
        f.resize(3);
        // This has to come before the test of the key's first character below, which would read
        // past an empty view.
        if (f[0].empty() || f[1].empty()) return false;
        if (!fits(f[0], INI_SECTION_W) || !fits(f[1], INI_KEY_W) || !fits(f[2], INI_VALUE_W)) return false;
        if (has_control(f[0]) || has_control(f[1]) || has_control(f[2])) return false;
        // Such names could not be found again in the file.
        if (f[0].find(']') != std::string_view::npos || f[1].find('=') != std::string_view::npos ||
            f[1][0] == '[' || f[1][0] == ';')
            return false;
        table.push_back({std::string(f[0]), std::string(f[1]), std::string(f[2])});
        return true;
    }
};

} // namespace

bool equal_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Sequences that are valid UTF-8 pass unchanged; any other byte is read as Latin-1 and written as
// two bytes, so 0xE9 becomes C3 A9. The result is therefore well-formed, which the character
// counting relies on.
std::string to_utf8(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        const auto c = static_cast<unsigned char>(in[i]);
        std::size_t n = 0;
        // The smallest code point that needs this many bytes; a longer form than necessary, such
        // as C0 80 for 0, is rejected by it.
        std::uint32_t min = 0;
        if (c < 0x80) n = 1;
        else if ((c & 0xE0) == 0xC0) n = 2, min = 0x80;
        else if ((c & 0xF0) == 0xE0) n = 3, min = 0x800;
        else if ((c & 0xF8) == 0xF0) n = 4, min = 0x10000;
        // n is still 0 for a stray continuation byte or a lead byte from 0xF8 up; a sequence cut
        // off by the end of the text fails here too.
        bool valid = n > 0 && i + n <= in.size();
        std::uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (std::size_t k = 1; valid && k < n; ++k) {
            const auto d = static_cast<unsigned char>(in[i + k]);
            if ((d & 0xC0) != 0x80) valid = false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if (valid && n > 1 && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) valid = false;
        if (valid) {
            out.append(in.substr(i, n));
            i += n;
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            // Only the one byte is used up, so the bytes after it get their own chance to start a
            // valid sequence.
            ++i;
        }
    }
    return out;
}

// Counts the bytes that are not continuation bytes, that is, one for each UTF-8 character.
std::size_t char_count(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::string cut_chars(std::string_view s, std::size_t width) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            // The cut falls just before the first byte of the character that is too many, so no
            // sequence is split: "Grün" at width 3 gives "Grü", which is four bytes.
            if (n == width) return std::string(s.substr(0, i));
            ++n;
        }
    }
    return std::string(s);
}

// The name must stay a single entry of its directory, so separators, colons and the two dot names
// are out.
bool safe_file_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7f) return false;
    return true;
}

// If a number is used twice, the earlier entry wins. The pointer leads into the vector and is good
// only while the table is unchanged.
const Disk* Inf::disk(std::uint16_t number) const {
    for (const auto& d : disks)
        if (d.number == number) return &d;
    return nullptr;
}
const Dir* Inf::dir(std::uint16_t number) const {
    for (const auto& d : dirs)
        if (d.number == number) return &d;
    return nullptr;
}
const File* Inf::file(std::string_view name) const {
    for (const auto& f : files)
        if (equal_nocase(f.name, name)) return &f;
    return nullptr;
}

bool parse_inf(std::string_view raw, Inf& inf, int& bad_line) {
    inf = Inf{};
    // The lines and fields below are views into this string, so it has to live until the loop
    // ends; what is stored in the Inf is copied.
    const std::string text = to_utf8(raw);
    Parser p{inf};
    Section section = Section::None;
    std::string_view rest = text;
    int number = 0;
    while (!rest.empty()) {
        const auto lf = rest.find('\n');
        std::string_view line = rest.substr(0, lf);
        rest = lf == std::string_view::npos ? std::string_view{} : rest.substr(lf + 1);
        // Blank lines and comments count as well, so the number matches what an editor shows.
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = strip(line);
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            // Nothing after this heading is examined, not even for errors.
            if (equal_nocase(line, "[End]")) break;
            static const std::pair<std::string_view, Section> names[] = {
                {"[Application]", Section::Application}, {"[Disks]", Section::Disks},
                {"[Dirs]", Section::Dirs},               {"[Files]", Section::Files},
                {"[PM Info]", Section::PmInfo},          {"[WIN.INI Info]", Section::WinIni},
                {"[SYSTEM.INI Info]", Section::SystemIni}};
            // An unknown heading leaves the section at None, so its lines are skipped unchecked
            // instead of landing in the table before it.
            section = Section::None;
            for (const auto& [name, s] : names)
                if (equal_nocase(line, name)) section = s;
            continue;
        }
        bool good = true;
        switch (section) {
        case Section::None: break;
        case Section::Application: good = p.application(line); break;
        case Section::Disks: good = p.disk(line); break;
        case Section::Dirs: good = p.dir(line); break;
        case Section::Files: good = p.file(line); break;
        case Section::PmInfo: good = p.item(line); break;
        case Section::WinIni: good = p.ini(line, inf.win_ini, MAX_WIN_INI); break;
        case Section::SystemIni: good = p.ini(line, inf.system_ini, MAX_SYSTEM_INI); break;
        }
        if (!good) {
            bad_line = number;
            // The caller must not see tables filled up to the bad line.
            inf = Inf{};
            return false;
        }
    }
    return true;
}

} // namespace install
