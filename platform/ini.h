#pragma once
// A small INI reader and writer: "[section]" lines, "key = value" lines,
// comments from ';' or '#' at the start of a line. Section and key names
// compare without regard to case; their order is kept for writing.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quavero {

struct IniProblem {
    int line;
    std::string text;
};

class IniFile {
public:
    // Parses text; lines that are neither a section, a key nor a comment
    // are reported and skipped, so one bad line loses nothing else.
    static IniFile parse(const std::string& text, std::vector<IniProblem>* problems = nullptr);
    // Reads a file; nullopt (with errno set) when it cannot be opened.
    static std::optional<IniFile> load(const std::string& path, std::vector<IniProblem>* problems = nullptr);

    std::optional<std::string> get(const std::string& section, const std::string& key) const;
    std::string get_or(const std::string& section, const std::string& key, const std::string& fallback) const;
    // A whole number within [lo, hi]; otherwise the fallback.
    long get_int(const std::string& section, const std::string& key, long fallback, long lo, long hi) const;
    void set(const std::string& section, const std::string& key, const std::string& value);
    bool has_section(const std::string& section) const;
    // The line a key was read from (0 when it was set, not read).
    int line_of(const std::string& section, const std::string& key) const;

    std::string text() const;
    // Writes an unnamed file beside `path`, flushes it and renames it into
    // place, so a failed or killed write leaves the old file and no stray
    // temporary; a symbolic link is written where it points. False with
    // errno set on failure.
    bool save(const std::string& path) const;

private:
    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> entries;
        std::vector<int> lines;
    };
    Section* find(const std::string& name);
    const Section* find(const std::string& name) const;
    std::vector<Section> sections_;
};

} // namespace quavero
