/*
 * Sets one key of an INI text by copying the text line by line into a new string. The loop notes
 * whether it is inside the wanted section and where a new entry would go: a matching key is
 * replaced in place, otherwise the entry is inserted into the first section of that name,
 * otherwise a new section is appended. write_profile_string puts this between reading the old file
 * and replacing it.
 */
#include "install/profile.h"

#include "install/fsops.h"
#include "install/inf.h"

namespace install {
namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

} // namespace

std::string set_profile_entry(std::string_view text, std::string_view section, std::string_view key,
                              std::string_view value) {
    // The file's own line ending for the lines we add.
    const std::string eol = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    const std::string entry = std::string(key) + "=" + std::string(value) + eol;
    std::string out;
    out.reserve(text.size() + entry.size() + section.size() + 8);
    bool in_section = false, done = false;
    // An offset into out, not text. Blank lines before the next header stay below the new entry:
    // adding y=2 to `[a]`, `x=1`, a blank line and `[b]` puts it right after x=1.
    std::size_t insert_at = std::string::npos; // end of the section's last non-empty line
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto lf = text.find('\n', pos);
        const std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
        std::string_view line = text.substr(pos, end - pos);
        pos = end;
        const auto t = trim(line.substr(0, line.size() - (line.ends_with('\n') ? 1 : 0)));
        if (!done && !t.empty() && t.front() == '[') {
            const auto close = t.find(']');
            const bool match = close != std::string_view::npos && equal_nocase(trim(t.substr(1, close - 1)), section);
            // Another header ends the wanted section without the key having been found, so the
            // entry goes in now, before this header is copied.
            if (in_section && insert_at != std::string::npos) {
                out.insert(insert_at, entry);
                done = true;
            }
            in_section = match && !done;
            if (in_section) {
                out.append(line);
                if (!line.ends_with('\n')) out.append(eol);
                insert_at = out.size();
                continue;
            }
        } else if (in_section && !done && !t.empty() && t.front() != ';') {
            const auto eq = t.find('=');
            if (eq != std::string_view::npos && equal_nocase(trim(t.substr(0, eq)), key)) {
                // The whole old line goes, with its spacing. Clearing in_section and setting done
                // leaves later lines with the same key as they are.
                out.append(entry);
                done = true;
                in_section = false;
                continue;
            }
        }
        out.append(line);
        if (in_section && !t.empty()) {
            // A last line without a line break gets one, or the entry would be joined to it.
            if (!line.ends_with('\n')) out.append(eol);
            insert_at = out.size();
        }
    }
    if (!done && in_section && insert_at != std::string::npos) {
        out.insert(insert_at, entry);
        done = true;
    }
    if (!done) {
        if (!out.empty() && out.back() != '\n') out.append(eol);
        out.append("[").append(section).append("]").append(eol).append(entry);
    }
    return out;
}

bool write_profile_string(const std::string& path, std::string_view section, std::string_view key,
                          std::string_view value) {
    std::string old;
    // A missing file counts as empty text, giving just the section and its entry. Other read
    // failures stop here, as going on would replace the old content with the new entry alone.
    if (!read_whole_file(path, old, 16 * 1024 * 1024) && errno != ENOENT) return false;
    return replace_file(path, set_profile_entry(old, section, key, value), 0644);
}

} // namespace install
