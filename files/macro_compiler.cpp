#include "files/macro_compiler.h"

#include <cctype>

#include "resources/strings.h"

namespace quavero {

namespace {

// Data bytes a channel or system common status takes; -1 for bytes a macro
// may not send (real time, undefined, a lone end of exclusive).
int data_count(std::uint8_t status) {
    if (status < 0xF0) return (status & 0xE0) == 0xC0 ? 1 : 2;
    switch (status) {
    case 0xF1: case 0xF3: return 1;
    case 0xF2: return 2;
    case 0xF6: return 0;
    default: return -1;
    }
}

bool parse_number(const std::string& w, bool hex, long& out) {
    if (w.empty()) return false;
    long v = 0;
    for (char c : w) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        v = v * (hex ? 16 : 10) + d;
        if (v > 0xFFFF) v = 0xFFFF; // stays over 255 without overflowing
    }
    out = v;
    return true;
}

} // namespace

CompiledMacro compile_bank_macro(const std::string& text) {
    CompiledMacro m;
    auto fail = [&](int word, const std::string& w, int message) {
        m.ok = false;
        m.bytes.clear();
        m.error_word = word;
        m.error_text = w;
        m.error_message = message;
        return m;
    };
    std::vector<std::string> words;
    std::string cur;
    for (char c : text) {
        if (c == ' ' || c == ',' || c == '\t') {
            if (!cur.empty()) words.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        }
    }
    if (!cur.empty()) words.push_back(cur);

    bool hex = false;
    MacroMark mark = MacroMark::None;
    int mark_word = 0;
    std::string mark_text;
    int status = -1;      // the status byte in force, -1 before the first
    int data_seen = 0;    // data bytes after it
    int queued = 0;       // bytes in the driver's form (status bytes carry a port)
    auto close_message = [&]() {
        if (status < 0 || status == 0xF0) return true;
        const int need = data_count(static_cast<std::uint8_t>(status));
        return need == 0 ? data_seen == 0 : data_seen > 0 && data_seen % need == 0;
    };
    int last_status_word = 0;
    std::string last_status_text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        const int wn = static_cast<int>(i) + 1;
        if (w == "HEX" || w == "DEC") {
            if (mark != MacroMark::None) return fail(mark_word, mark_text, S_MACRO_MARK_WITHOUT_NUMBER);
            hex = w == "HEX";
            continue;
        }
        if (w == "CH" || w == "HH" || w == "LL") {
            if (mark != MacroMark::None) return fail(mark_word, mark_text, S_MACRO_MARK_WITHOUT_NUMBER);
            mark = w == "CH" ? MacroMark::Channel : w == "HH" ? MacroMark::BankHigh : MacroMark::BankLow;
            mark_word = wn;
            mark_text = w;
            continue;
        }
        long n = 0;
        if (w[0] == '-') return fail(wn, w, S_MACRO_BAD_NUMBER);
        if (!parse_number(w, hex, n)) return fail(wn, w, S_MACRO_UNKNOWN_WORD);
        if (n > 255) return fail(wn, w, S_MACRO_BAD_NUMBER);
        const MacroMark this_mark = mark;
        mark = MacroMark::None;
        if (n >= 0x80) {
            const auto s = static_cast<std::uint8_t>(n);
            if (this_mark == MacroMark::BankHigh || this_mark == MacroMark::BankLow)
                return fail(wn, w, S_MACRO_BAD_CHANNEL_STATUS);
            if (this_mark == MacroMark::Channel && (s >= 0xF0 || (s & 0x0F) != 0))
                return fail(wn, w, S_MACRO_BAD_CHANNEL_STATUS);
            if (s == 0xF7) {
                if (status != 0xF0) return fail(wn, w, S_MACRO_BAD_STATUS);
                m.bytes.push_back({s, MacroMark::None});
                queued += 2;
                status = -1;
                data_seen = 0;
                continue;
            }
            if (status == 0xF0) return fail(wn, w, S_MACRO_BAD_STATUS); // exclusive left open
            if (!close_message()) return fail(last_status_word, last_status_text, S_MACRO_DATA_COUNT);
            if (s != 0xF0 && data_count(s) < 0) return fail(wn, w, S_MACRO_BAD_STATUS);
            status = s;
            data_seen = 0;
            last_status_word = wn;
            last_status_text = w;
            m.bytes.push_back({s, this_mark});
            queued += 2;
        } else {
            if (status < 0) return fail(wn, w, S_MACRO_DATA_FIRST);
            ++data_seen;
            m.bytes.push_back({static_cast<std::uint8_t>(n), this_mark});
            ++queued;
        }
        if (queued > static_cast<int>(MACRO_MAX_BYTES)) return fail(wn, w, S_MACRO_TOO_LONG);
    }
    if (mark != MacroMark::None) return fail(mark_word, mark_text, S_MACRO_MARK_WITHOUT_NUMBER);
    if (status == 0xF0) return fail(last_status_word, last_status_text, S_MACRO_BAD_STATUS);
    if (!close_message()) return fail(last_status_word, last_status_text, S_MACRO_DATA_COUNT);
    if (m.bytes.empty()) return fail(0, "", S_MACRO_EMPTY);
    m.ok = true;
    return m;
}

std::vector<std::vector<std::uint8_t>> expand_bank_macro(const CompiledMacro& m, int channel, int bank) {
    std::vector<std::vector<std::uint8_t>> out;
    if (!m.ok || channel < 1 || channel > 16 || bank < 1 || bank > 16384) return out;
    const int b = bank - 1;
    int status = -1;
    int need = 0;
    int have = 0;
    for (const MacroByte& x : m.bytes) {
        int v = x.value;
        switch (x.mark) {
        case MacroMark::Channel: v += channel - 1; break;
        case MacroMark::BankHigh: v += b / 128; break;
        case MacroMark::BankLow: v += b % 128; break;
        case MacroMark::None: break;
        }
        if (x.value >= 0x80) {
            if (v == 0xF7) {
                if (!out.empty()) out.back().push_back(0xF7);
                status = -1;
                continue;
            }
            status = v;
            need = status == 0xF0 ? -1 : data_count(static_cast<std::uint8_t>(status));
            have = 0;
            out.push_back({static_cast<std::uint8_t>(v)});
            continue;
        }
        if (v > 127) v = 127;
        if (need > 0 && have == need) { // running status: the next message
            out.push_back({static_cast<std::uint8_t>(status)});
            have = 0;
        }
        out.back().push_back(static_cast<std::uint8_t>(v));
        ++have;
    }
    return out;
}

std::vector<std::uint8_t> macro_queue_bytes(const std::vector<std::vector<std::uint8_t>>& messages, int port) {
    std::vector<std::uint8_t> q;
    for (const auto& msg : messages) {
        std::size_t i = 0;
        for (std::uint8_t b : msg) {
            q.push_back(b);
            if (i++ == 0 || b == 0xF7) q.push_back(static_cast<std::uint8_t>(port));
        }
    }
    return q;
}

} // namespace quavero
