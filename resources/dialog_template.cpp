/*
 * Turns line-based dialog descriptions into DialogTemplate values and keeps the parsed ones in a
 * registry by name. Each line is cut into tokens and handed to the Parser as one statement: DIALOG
 * comes first, ROW, GROUP and END steer a stack of grids, and control statements fill the next
 * cell of the top grid. Ids are collected on the way, so a duplicate fails at once, while FOR
 * references wait for finish(). The registry is filled from the built-in sources on first use, and
 * add_dialog_template adds to it or replaces entries.
 */
#include "resources/dialog_template.h"

#include <algorithm>
#include <charconv>
#include <map>

namespace quavero {
namespace {

struct Source {
    const char* name;
    const char* text;
};

// Generated at build time from resources/dialogs/*.dlg.
constexpr Source sources[] = {
#include "dialog_sources.inc"
};

struct Token {
    std::string text;
    bool quoted = false;
};

// Quotes are handled before a # inside them can start a comment: LABEL "Tempo #1" FOR=10 # note
// gives three tokens. There is no escape character, so a text cannot contain a quote.
bool tokenize(std::string_view line, std::vector<Token>& out, std::string& why) {
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            const std::size_t end = line.find('"', i + 1);
            if (end == std::string_view::npos) {
                why = "text without its closing quote";
                return false;
            }
            out.push_back({std::string(line.substr(i + 1, end - i - 1)), true});
            i = end + 1;
        } else {
            std::size_t end = i;
            while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r' && line[end] != '#')
                ++end;
            out.push_back({std::string(line.substr(i, end - i)), false});
            i = end;
        }
    }
    return true;
}

// The number must reach to the end of a bare word: 12 passes, while 12x and a quoted "12" do not.
// v may be changed even when the result is false, as 12x leaves 12 in it.
bool to_int(const Token& t, int& v) {
    if (t.quoted || t.text.empty()) return false;
    const char* b = t.text.data();
    const char* e = b + t.text.size();
    auto [p, ec] = std::from_chars(b, e, v);
    return ec == std::errc() && p == e;
}

struct Grid {
    int group = -1; // index of the Group control, -1 for the dialog itself
    // Stays -1 until a ROW or the first control, so row 0 comes first whether or not the grid
    // opens with ROW.
    int row = -1;
    int column = 0;
};

class Parser {
public:
    explicit Parser(DialogTemplate& out) : out_(out) {}

    // Expects at least one token; parse_dialog_template passes over blank and comment lines. After
    // a false return the parse is over, so nothing already stored is undone.
    bool statement(const std::vector<Token>& t, std::string& why) {
        const std::string& word = t[0].text;
        if (t[0].quoted) return fail(why, "a statement starts with a word");
        if (!seen_dialog_) {
            if (word != "DIALOG" || t.size() != 3 || t[1].quoted || !t[2].quoted)
                return fail(why, "expected DIALOG NAME \"Caption\"");
            out_.name = t[1].text;
            out_.caption = t[2].text;
            seen_dialog_ = true;
            return true;
        }
        if (word == "DIALOG") return fail(why, "a second DIALOG");
        if (word == "ROW") {
            if (t.size() != 1) return fail(why, "ROW takes nothing");
            Grid& g = grids_.back();
            ++g.row;
            g.column = 0;
            return true;
        }
        if (word == "END") {
            if (grids_.size() < 2 || t.size() != 1) return fail(why, "END without its GROUP");
            // The outer grid goes on where it was, in the cell after the group, since its column
            // moved on before the group's grid was pushed.
            grids_.pop_back();
            return true;
        }
        if (word == "BUTTONS") return buttons(t, why);

        DialogControl c;
        // Index of the first token not yet used. The two helpers move it only on success, so
        // whatever they leave is read as an attribute further down.
        std::size_t next = 1;
        auto take_id = [&](int& id) {
            if (next < t.size() && to_int(t[next], id)) {
                ++next;
                return true;
            }
            return false;
        };
        auto take_text = [&]() {
            if (next < t.size() && t[next].quoted) {
                c.text = t[next++].text;
                return true;
            }
            return false;
        };
        if (word == "LABEL") {
            c.kind = ControlKind::Label;
            if (!take_text()) return fail(why, "LABEL needs its text");
            // The id is optional here, so the result is ignored: in LABEL "Tempo" FOR=10 the third
            // token is no number and stays for the attribute loop.
            take_id(c.id);
        } else if (word == "EDIT" || word == "COMBO" || word == "DROPDOWN" || word == "LISTBOX" || word == "SCROLLBAR") {
            c.kind = word == "EDIT"       ? ControlKind::Edit
                     : word == "COMBO"    ? ControlKind::Combo
                     : word == "DROPDOWN" ? ControlKind::DropDown
                     : word == "LISTBOX"  ? ControlKind::ListBox
                                          : ControlKind::ScrollBar;
            if (!take_id(c.id)) return fail(why, word + " needs its id");
        } else if (word == "SPIN") {
            c.kind = ControlKind::Spin;
            if (!take_id(c.id) || !take_id(c.down_id)) return fail(why, "SPIN needs the up and the down id");
        } else if (word == "RADIO" || word == "CHECK" || word == "BUTTON") {
            c.kind = word == "RADIO" ? ControlKind::Radio : word == "CHECK" ? ControlKind::Check : ControlKind::Button;
            if (!take_id(c.id) || !take_text()) return fail(why, word + " needs its id and text");
        } else if (word == "GROUP") {
            c.kind = ControlKind::Group;
            if (!take_text()) return fail(why, "GROUP needs its title");
        } else if (word == "SKIP") {
            // Needs neither id nor text, but goes through the placement below and so moves the
            // column on by its span.
            c.kind = ControlKind::Skip;
        } else {
            return fail(why, "unknown statement " + word);
        }
        for (; next < t.size(); ++next) {
            if (!attribute(t[next], c)) return fail(why, "unknown or bad attribute " + t[next].text);
        }
        if (c.is_default && c.kind != ControlKind::Button) return fail(why, "DEFAULT is for buttons");
        // A spin control owns two ids and both must be free, so SPIN 6 6 fails on the second.
        if (!claim(c.id, why) || (c.kind == ControlKind::Spin && !claim(c.down_id, why))) return false;

        Grid& g = grids_.back();
        if (g.row < 0) g.row = 0;
        c.parent = g.group;
        c.row = g.row;
        c.column = g.column;
        g.column += c.span;
        // Arrows right after their field share its cell.
        if (c.kind == ControlKind::Spin && !out_.controls.empty()) {
            // If EDIT 5 SPAN=2 sits at column 1, the next free column is 3. A SPIN right after it
            // takes column 1 and span 2 from the field and gives its own span back, so the next
            // control still lands at 3. An edit in another row or group does not count.
            const DialogControl& field = out_.controls.back();
            if (field.kind == ControlKind::Edit && field.parent == c.parent && field.row == c.row) {
                g.column -= c.span;
                c.column = field.column;
                c.span = field.span;
            }
        }
        out_.controls.push_back(c);
        // Children refer to their group by index, which stays right when the vector grows. The
        // push may move the stack's elements, so g must not be used after it.
        if (c.kind == ControlKind::Group) grids_.push_back({static_cast<int>(out_.controls.size()) - 1, -1, 0});
        return true;
    }

    bool finish(std::string& why) {
        if (!seen_dialog_) return fail(why, "no DIALOG statement");
        if (grids_.size() > 1) return fail(why, "GROUP without its END");
        // Checked only at the end because a label may come before the control it names. Ids from
        // the BUTTONS row count as well.
        for (const DialogControl& c : out_.controls)
            if (c.buddy != -1 && std::find(ids_.begin(), ids_.end(), c.buddy) == ids_.end())
                return fail(why, "FOR=" + std::to_string(c.buddy) + " names no control");
        return true;
    }

private:
    bool buttons(const std::vector<Token>& t, std::string& why) {
        if (grids_.size() > 1) return fail(why, "BUTTONS inside a GROUP");
        if (!out_.buttons.empty()) return fail(why, "a second BUTTONS row");
        // One word plus pairs makes an odd count: BUTTONS 1 "OK" 2 "Cancel" has five tokens.
        if (t.size() < 3 || (t.size() - 1) % 2 != 0) return fail(why, "BUTTONS takes pairs of id and text");
        for (std::size_t i = 1; i < t.size(); i += 2) {
            DialogControl b;
            b.kind = ControlKind::Button;
            if (!to_int(t[i], b.id) || !t[i + 1].quoted) return fail(why, "BUTTONS takes pairs of id and text");
            b.text = t[i + 1].text;
            // The first pair becomes the default button. Ids sit at tokens 1, 3 and 5, which the
            // halving below turns into columns 0, 1 and 2.
            b.is_default = i == 1;
            b.column = static_cast<int>(i / 2);
            if (!claim(b.id, why)) return false;
            out_.buttons.push_back(b);
        }
        return true;
    }

    static bool attribute(const Token& t, DialogControl& c) {
        if (t.quoted) return false;
        // Accepted for any kind here; statement() refuses it afterwards on anything but a button.
        if (t.text == "DEFAULT") {
            c.is_default = true;
            return true;
        }
        const std::size_t eq = t.text.find('=');
        if (eq == std::string::npos) return false;
        const std::string key = t.text.substr(0, eq);
        int v = 0;
        // This range is the one for FOR. W, H and SPAN are held to 1..200 further down.
        if (!to_int(Token{t.text.substr(eq + 1), false}, v) || v < 1 || v > 0xFFFF) return false;
        if (key == "FOR") {
            if (c.kind != ControlKind::Label) return false;
            c.buddy = v;
            return true;
        }
        if (v > 200) return false;
        if (key == "W") c.width = v;
        else if (key == "H") c.height = v;
        else if (key == "SPAN") c.span = v;
        else return false;
        return true;
    }

    bool claim(int id, std::string& why) {
        // -1 stands for no id, so it may occur any number of times and is not recorded.
        if (id == -1) return true;
        if (id < 0 || id > 0xFFFF) return fail(why, "id outside 0..65535");
        if (std::find(ids_.begin(), ids_.end(), id) != ids_.end())
            return fail(why, "id " + std::to_string(id) + " given twice");
        ids_.push_back(id);
        return true;
    }

    static bool fail(std::string& why, const std::string& text) {
        why = text;
        return false;
    }

    DialogTemplate& out_;
    bool seen_dialog_ = false;
    // Starts with the dialog's own grid, which END refuses to pop, so back() is valid throughout.
    std::vector<Grid> grids_{Grid{}};
    std::vector<int> ids_;
};

} // namespace

const DialogControl* DialogTemplate::find(int id) const {
    // Without this test -1 would match the first control that has no id.
    if (id == -1) return nullptr;
    for (const DialogControl& c : controls)
        if (c.id == id || (c.kind == ControlKind::Spin && c.down_id == id)) return &c;
    for (const DialogControl& b : buttons)
        if (b.id == id) return &b;
    return nullptr;
}

std::vector<int> DialogTemplate::ids() const {
    std::vector<int> v;
    for (const DialogControl& c : controls) {
        if (c.id != -1) v.push_back(c.id);
        if (c.kind == ControlKind::Spin) v.push_back(c.down_id);
    }
    for (const DialogControl& b : buttons) v.push_back(b.id);
    return v;
}

bool parse_dialog_template(std::string_view text, DialogTemplate& out, std::string& error) {
    // Drops whatever the caller had in it. The parser writes straight into out, so after a failure
    // it holds the statements read before the bad one.
    out = DialogTemplate{};
    Parser parser(out);
    int line_no = 0;
    std::size_t pos = 0;
    std::string why;
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        ++line_no;
        std::vector<Token> tokens;
        if (!tokenize(line, tokens, why) || (!tokens.empty() && !parser.statement(tokens, why))) {
            error = "line " + std::to_string(line_no) + ": " + why;
            return false;
        }
        pos = end + 1;
    }
    if (!parser.finish(why)) {
        error = "line " + std::to_string(line_no) + ": " + why;
        return false;
    }
    return true;
}

std::string_view dialog_template_source(std::string_view name) {
    for (const Source& s : sources)
        if (name == s.name) return s.text;
    return {};
}

// Lists the built-in sources, so it includes a template that failed to parse and leaves out those
// added at run time.
std::vector<std::string> dialog_template_names() {
    std::vector<std::string> names;
    for (const Source& s : sources) names.emplace_back(s.name);
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

// Parsed once, at the first call. A source is kept only if its DIALOG name equals the name it is
// filed under, and std::less<> lets find() take a string_view without building a string.
std::map<std::string, DialogTemplate, std::less<>>& registry() {
    static std::map<std::string, DialogTemplate, std::less<>> parsed = [] {
        std::map<std::string, DialogTemplate, std::less<>> m;
        for (const Source& s : sources) {
            DialogTemplate t;
            std::string error;
            // A template that does not parse is left out; the template test
            // names it.
            if (parse_dialog_template(s.text, t, error) && t.name == s.name) m.emplace(s.name, std::move(t));
        }
        return m;
    }();
    return parsed;
}

} // namespace

// The pointer stays valid while further templates are added, since map entries do not move.
const DialogTemplate* find_dialog_template(std::string_view name) {
    auto& m = registry();
    auto it = m.find(name);
    return it == m.end() ? nullptr : &it->second;
}

bool add_dialog_template(std::string_view text, std::string& error) {
    DialogTemplate t;
    // Parsing into a local first leaves the registry unchanged when the text is bad.
    if (!parse_dialog_template(text, t, error)) return false;
    auto& m = registry();
    const std::string name = t.name;
    // A template of the same name is overwritten in place, so pointers handed out earlier then
    // show the new content. Pointers to its old controls do not survive this.
    m.insert_or_assign(name, std::move(t));
    return true;
}

} // namespace quavero
