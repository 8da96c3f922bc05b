/*
 * Parses INI text into sections, answers lookups on them and writes them back. Each section holds
 * two parallel arrays, the key/value entries and the line each came from, which must grow
 * together. Parsing and lookups match names through the same case-blind comparison, so a repeated
 * header continues its earlier section and a repeated key keeps its first position but takes the
 * last value. Comments and blank lines are not stored, so loading and saving a file drops them.
 */
#include "platform/ini.h"

#include "platform/safe_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <strings.h>

namespace quavero {
namespace {
std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    // Text of nothing but blanks has no first character to keep, and substr() would throw on npos.
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}
bool same(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }
} // namespace

IniFile IniFile::parse(const std::string& text, std::vector<IniProblem>* problems) {
    IniFile ini;
    std::istringstream in(text);
    std::string raw;
    int line = 0;
    Section* current = nullptr;
    while (std::getline(in, raw)) {
        ++line;
        const std::string s = trim(raw);
        if (s.empty() || s[0] == ';' || s[0] == '#') continue;
        if (s[0] == '[') {
            if (s.back() != ']' || s.size() < 3) {
                if (problems) problems->push_back({line, "a section name needs [ and ]"});
                // Keys below a broken header must not slip into the section before it; they are
                // reported and skipped until the next good header.
                current = nullptr;
                continue;
            }
            const std::string name = trim(s.substr(1, s.size() - 2));
            current = ini.find(name);
            if (!current) {
                ini.sections_.push_back({name, {}, {}});
                // push_back may move the whole vector, so the pointer is taken afresh after it.
                current = &ini.sections_.back();
            }
            continue;
        }
        // The first '=' splits the line, so a value may contain more: "a = b=c" gives key "a" and
        // value "b=c". The line is already trimmed, so an '=' at position 0 means there is no key.
        const auto eq = s.find('=');
        if (eq == std::string::npos || eq == 0) {
            if (problems) problems->push_back({line, "expected key = value"});
            continue;
        }
        if (!current) {
            if (problems) problems->push_back({line, "a key before any [section]"});
            continue;
        }
        const std::string key = trim(s.substr(0, eq)), value = trim(s.substr(eq + 1));
        bool replaced = false;
        for (std::size_t i = 0; i < current->entries.size(); ++i)
            if (same(current->entries[i].first, key)) {
                current->entries[i].second = value;
                current->lines[i] = line;
                replaced = true;
            }
        if (!replaced) {
            current->entries.emplace_back(key, value);
            current->lines.push_back(line);
        }
    }
    return ini;
}

std::optional<IniFile> IniFile::load(const std::string& path, std::vector<IniProblem>* problems) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        // The stream isn't bound to set errno when opening fails, yet callers are promised a
        // nonzero one.
        if (errno == 0) errno = ENOENT;
        return std::nullopt;
    }
    std::ostringstream ss;
    ss << f.rdbuf();
    return parse(ss.str(), problems);
}

IniFile::Section* IniFile::find(const std::string& name) {
    for (auto& s : sections_)
        if (same(s.name, name)) return &s;
    return nullptr;
}
const IniFile::Section* IniFile::find(const std::string& name) const {
    for (const auto& s : sections_)
        if (same(s.name, name)) return &s;
    return nullptr;
}

bool IniFile::has_section(const std::string& section) const { return find(section) != nullptr; }

std::optional<std::string> IniFile::get(const std::string& section, const std::string& key) const {
    const Section* s = find(section);
    if (!s) return std::nullopt;
    for (const auto& kv : s->entries)
        if (same(kv.first, key)) return kv.second;
    return std::nullopt;
}

std::string IniFile::get_or(const std::string& section, const std::string& key, const std::string& fallback) const {
    auto v = get(section, key);
    return v ? *v : fallback;
}

long IniFile::get_int(const std::string& section, const std::string& key, long fallback, long lo, long hi) const {
    auto v = get(section, key);
    if (!v || v->empty()) return fallback;
    char* end = nullptr;
    // strtol leaves errno alone on success, so it has to be cleared for the overflow test below to
    // mean anything.
    errno = 0;
    const long n = std::strtol(v->c_str(), &end, 10);
    // The whole value must be a number in range, and nothing is clamped: with lo 1 and hi 16, both
    // "17" and "12x" give the fallback.
    if (errno != 0 || *end != 0 || n < lo || n > hi) return fallback;
    return n;
}

void IniFile::set(const std::string& section, const std::string& key, const std::string& value) {
    Section* s = find(section);
    if (!s) {
        sections_.push_back({section, {}, {}});
        s = &sections_.back();
    }
    for (auto& kv : s->entries)
        if (same(kv.first, key)) {
            kv.second = value;
            return;
        }
    s->entries.emplace_back(key, value);
    // Keeps `lines` in step with `entries`, since line_of() uses one index for both; 0 stands for
    // no source line.
    s->lines.push_back(0);
}

int IniFile::line_of(const std::string& section, const std::string& key) const {
    const Section* s = find(section);
    if (!s) return 0;
    for (std::size_t i = 0; i < s->entries.size(); ++i)
        if (same(s->entries[i].first, key)) return s->lines[i];
    return 0;
}

std::string IniFile::text() const {
    std::string out;
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        if (i) out += "\n";
        out += "[" + sections_[i].name + "]\n";
        for (const auto& kv : sections_[i].entries) out += kv.first + " = " + kv.second + "\n";
    }
    return out;
}

bool IniFile::save(const std::string& path) const {
    const std::string t = text();
    int error = 0;
    if (write_file_safely(path, reinterpret_cast<const std::uint8_t*>(t.data()), t.size(), error) ==
        SaveResult::Ok)
        return true;
    // The writer reports its error through a parameter; it is copied to errno last so that nothing
    // in between can overwrite it.
    errno = error;
    return false;
}

} // namespace quavero
