// The driver configuration file: which backends to open, which ports to use,
// the soundfont, the JACK client name and the metronome note.
#include <cerrno>
#include <sstream>
#include <strings.h>

#include "driver/driver.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "resources/strings.h"
#include "store/reports.h"

namespace quavero {
namespace {
constexpr const char* SECTION = "driver";

// Splits at commas, trims spaces and tabs and drops items that are blank: "synth, , jack" gives
// two entries, and an empty string gives none.
std::vector<std::string> split_list(const std::string& s) {
    std::vector<std::string> out;
    std::string cur;
    std::istringstream in(s);
    while (std::getline(in, cur, ',')) {
        const auto b = cur.find_first_not_of(" \t"), e = cur.find_last_not_of(" \t");
        if (b != std::string::npos) out.push_back(cur.substr(b, e - b + 1));
    }
    return out;
}

std::string join(const std::vector<std::string>& v) {
    std::string out;
    for (const auto& s : v) out += (out.empty() ? "" : ", ") + s;
    return out;
}

void report(const std::string& path, int line, const std::string& what) {
    show_message_text(S_DRV_CONFIG_BAD, format_text(load_string(S_DRV_CONFIG_BAD), path.c_str(), line, what.c_str()),
                      Icon::Warning);
}

// An unknown word costs only itself: it is reported and the rest of the list is kept in its order.
// A list of nothing but unknown words comes back empty.
std::vector<DriverBackend> backends_of(const std::string& path, int line, const std::string& list) {
    std::vector<DriverBackend> out;
    for (const auto& w : split_list(list)) {
        DriverBackend b;
        if (backend_from_word(w, b)) out.push_back(b);
        else report(path, line, "unknown backend '" + w + "'");
    }
    return out;
}

std::string words_of(const std::vector<DriverBackend>& v) {
    std::vector<std::string> w;
    for (DriverBackend b : v) w.push_back(backend_word(b));
    return join(w);
}
} // namespace

const char* backend_word(DriverBackend b) {
    switch (b) {
    case DriverBackend::Silent: return "silent";
    case DriverBackend::Virtual: return "virtual";
    case DriverBackend::Synth: return "synth";
    case DriverBackend::Offline: return "offline";
    case DriverBackend::Jack: return "jack";
    case DriverBackend::Alsa: return "alsa";
    }
    return "silent";
}

bool backend_from_word(const std::string& word, DriverBackend& out) {
    // Compares against backend_word, so the words read and the words saved come from one table.
    // When nothing matches, out is left untouched.
    for (DriverBackend b : {DriverBackend::Silent, DriverBackend::Virtual, DriverBackend::Synth, DriverBackend::Offline,
                            DriverBackend::Jack, DriverBackend::Alsa})
        if (strcasecmp(word.c_str(), backend_word(b)) == 0) {
            out = b;
            return true;
        }
    return false;
}

std::string driver_config_path() { return config_dir() + "/driver.ini"; }

DriverConfig default_driver_config() {
    DriverConfig c;
    c.backends = {DriverBackend::Synth};
    c.optional_backends = {DriverBackend::Jack, DriverBackend::Alsa};
    return c;
}

DriverConfig load_driver_config(const std::string& path) {
    DriverConfig c = default_driver_config();
    std::vector<IniProblem> problems;
    auto ini = IniFile::load(path, &problems);
    // No message here: a first run without a file simply uses the defaults.
    if (!ini) return c;
    for (const auto& p : problems) report(path, p.line, p.text);
    // A key that is present replaces the default list as a whole. With "optional = alsa", for
    // example, JACK is no longer tried.
    if (auto v = ini->get(SECTION, "backends")) c.backends = backends_of(path, ini->line_of(SECTION, "backends"), *v);
    if (auto v = ini->get(SECTION, "optional"))
        c.optional_backends = backends_of(path, ini->line_of(SECTION, "optional"), *v);
    if (auto v = ini->get(SECTION, "outputs")) c.outputs = split_list(*v);
    if (auto v = ini->get(SECTION, "inputs")) c.inputs = split_list(*v);
    c.soundfont = ini->get_or(SECTION, "soundfont", c.soundfont);
    c.jack_client = ini->get_or(SECTION, "jack_client", c.jack_client);
    c.alsa_client = ini->get_or(SECTION, "alsa_client", c.alsa_client);
    // The fallback handed to get_int lies one below the range, so no valid value can be mistaken
    // for it. For metronome_note it is -2, because -1 is itself allowed.
    auto number = [&](const char* key, int fallback, long lo, long hi) {
        const long sentinel = lo - 1;
        const long v = ini->get_int(SECTION, key, sentinel, lo, hi);
        if (v != sentinel) return static_cast<int>(v);
        // The sentinel alone does not tell a missing key from a bad value. Only a key with text in
        // it is reported; either way the caller's default stays.
        if (ini->get(SECTION, key) && !ini->get(SECTION, key)->empty())
            report(path, ini->line_of(SECTION, key), format_text("%s must be a whole number from %ld to %ld", key, lo, hi));
        return fallback;
    };
    c.jack_outputs = number("jack_outputs", c.jack_outputs, 0, 16);
    c.jack_inputs = number("jack_inputs", c.jack_inputs, 0, 16);
    c.sample_rate = number("sample_rate", c.sample_rate, 8000, 192000);
    // The upper limit is 126 because the accent uses note + 1, which must still be a MIDI note
    // (127 at most).
    c.metronome_note = number("metronome_note", c.metronome_note, -1, 126);
    // "none" sets the silent flag, "auto" leaves both fields at their defaults, and other text is
    // kept as the name of the audio driver.
    if (auto v = ini->get(SECTION, "audio")) {
        if (strcasecmp(v->c_str(), "none") == 0) c.synth_force_silent = true;
        else if (strcasecmp(v->c_str(), "auto") != 0) c.synth_audio = *v;
    }
    if (auto v = ini->get(SECTION, "gain")) {
        char* end = nullptr;
        const double g = std::strtod(v->c_str(), &end);
        // The whole text has to be a number: "0.5x" stops end at the x and is rejected. NaN fails
        // the comparison with 0 and is rejected too.
        if (end && *end == 0 && g >= 0 && g <= 10) c.synth_gain = g;
        else report(path, ini->line_of(SECTION, "gain"), "gain must be a number from 0 to 10");
    }
    return c;
}

// Writes the settings that load_driver_config reads. The virtual clock, offline render, effects
// and backlog fields are not among them, so they are back at their defaults after the next load.
int save_driver_config(const DriverConfig& c, const std::string& path) {
    IniFile ini;
    ini.set(SECTION, "backends", words_of(c.backends));
    ini.set(SECTION, "optional", words_of(c.optional_backends));
    ini.set(SECTION, "outputs", join(c.outputs));
    ini.set(SECTION, "inputs", join(c.inputs));
    ini.set(SECTION, "soundfont", c.soundfont);
    ini.set(SECTION, "sample_rate", std::to_string(c.sample_rate));
    ini.set(SECTION, "gain", format_text("%g", c.synth_gain));
    // The reverse of the mapping in load_driver_config. The silent flag wins, so a driver name set
    // beside it is not saved.
    ini.set(SECTION, "audio", c.synth_force_silent ? "none" : c.synth_audio.empty() ? "auto" : c.synth_audio);
    ini.set(SECTION, "jack_client", c.jack_client);
    ini.set(SECTION, "jack_outputs", std::to_string(c.jack_outputs));
    ini.set(SECTION, "jack_inputs", std::to_string(c.jack_inputs));
    ini.set(SECTION, "alsa_client", c.alsa_client);
    ini.set(SECTION, "metronome_note", std::to_string(c.metronome_note));
    const auto slash = path.rfind('/');
    // A bare file name has no directory to create and goes straight to the save.
    if (slash != std::string::npos && !make_dirs(path.substr(0, slash))) {
        show_file_error(errno, path.substr(0, slash));
        return 0;
    }
    if (!ini.save(path)) {
        show_file_error(errno, path);
        return 0;
    }
    return 1;
}

} // namespace quavero
