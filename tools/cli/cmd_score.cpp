// quavero-cli score FILE --track N [--bars A[-B]] ... OUT.png|OUT.pdf|OUT.json:
// a track printed as notation. Draws with Qt Gui on images and PDFs, no
// display needed: the one command of the tool that links Qt.
#include <QGuiApplication>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "notation/key_signature.h"
#include "notation/qt/music_font.h"
#include "notation/qt/score_page.h"
#include "notation/score_pages.h"
#include "platform/paths.h"
#include "resources/strings.h"
#include "store/reports.h"
#include "store/song_header.h"
#include "store/timebase.h"
#include "store/track_table.h"
#include "tools/cli/commands.h"
#include "tools/cli/session.h"

namespace quavero::cli {
namespace {

// Accepts one to nine decimal digits and nothing else: no sign, space or suffix. Nine digits reach
// at most 999999999, which fits a 32-bit unsigned long, so strtoul cannot overflow. On false, out
// keeps the value the caller gave it.
bool parse_uint(const std::string& s, unsigned long& out) {
    if (s.empty() || s.size() > 9) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    out = std::strtoul(s.c_str(), nullptr, 10);
    return true;
}

// Gives the text after the last dot with ASCII capitals lowered: "a/Song.PNG" gives "png". A dot
// before the last slash belongs to a directory, so "v1.2/song" gives "", as does a path with no
// dot.
std::string lower_extension(const std::string& path) {
    const auto dot = path.find_last_of('.');
    const auto slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string e = path.substr(dot + 1);
    for (char& c : e) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return e;
}

// Stops at the first zero byte or after n bytes, so a name that fills its whole array without a
// terminator is not read past the end.
std::string field_text(const char* s, std::size_t n) {
    std::size_t len = 0;
    while (len < n && s[len]) ++len;
    return std::string(s, len);
}

} // namespace

int run_score(const Args& args) {
    const std::string& in = args.positional[0];
    const std::string& out = args.positional[1];
    const std::string ext = lower_extension(out);
    // This and the option checks below run before the session starts, so bad usage exits before a
    // song is loaded or the output is touched.
    if (ext != "png" && ext != "pdf" && ext != "json") {
        print_error(std::string("the output must end in .png, .pdf or .json: ") + out);
        return EXIT_USAGE;
    }
    unsigned long track = 0;
    // The order of the tests matters: a missing option must end the condition before its value is
    // dereferenced, and track holds the parsed number only once parse_uint has succeeded.
    if (!args.value("track") || !parse_uint(*args.value("track"), track) || track < 1 || track > NUM_TRACKS) {
        print_error("--track takes a track number 1..64");
        return EXIT_USAGE;
    }
    // A throughBar of 0 means no last bar was given. "5" leaves it 0, "5-8" gives 5 and 8, and
    // "5-" or "-8" is refused because one half is empty.
    unsigned long fromBar = 1, throughBar = 0;
    if (auto bars = args.value("bars")) {
        const auto dash = bars->find('-');
        const std::string a = bars->substr(0, dash);
        const std::string b = dash == std::string::npos ? "" : bars->substr(dash + 1);
        if (!parse_uint(a, fromBar) || fromBar < 1 || fromBar > 65535 ||
            (dash != std::string::npos && (!parse_uint(b, throughBar) || throughBar < fromBar || throughBar > 65535))) {
            print_error(std::string("--bars takes A or A-B, bars from 1 with A <= B: ") + *bars);
            return EXIT_USAGE;
        }
    }
    int resolution = 0;
    if (auto r = args.value("resolution")) {
        unsigned long v = 0;
        if (!parse_uint(*r, v) || !(v == 0 || v == 4 || v == 8 || v == 16 || v == 32 || v == 64)) {
            print_error("--resolution takes 0 (automatic), 4, 8, 16, 32 or 64");
            return EXIT_USAGE;
        }
        // 4 * RESOLUTION is a whole note in ticks, so 8 gives RESOLUTION / 2, an eighth. The 0 for
        // automatic is kept apart because it cannot be a divisor.
        resolution = v ? static_cast<int>(4 * RESOLUTION / v) : 0;
    }
    int channel = 0;
    if (auto c = args.value("channel")) {
        unsigned long v = 0;
        if (!parse_uint(*c, v) || v > 16) {
            print_error("--channel takes 0 (all) or 1..16");
            return EXIT_USAGE;
        }
        channel = static_cast<int>(v);
    }

    // start_session resets the song header and the tracks, so it has to run before load_input or
    // it would wipe the loaded song.
    if (!start_session(args)) return EXIT_FAILED;
    if (!load_input(in)) return EXIT_FAILED;
    // The key is taken from the loaded song's header, so this must follow the load.
    apply_key_signature(song_header.key_signature);

    // Fonts and images without a display.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QGuiApplication keeps a reference to argc and uses argv for as long as it lives, so both are
    // static rather than temporaries.
    static int argc = 1;
    static char name[] = "quavero-cli";
    static char* argv[] = {name, nullptr};
    // Qt picks its platform plugin while this object is built, so QT_QPA_PLATFORM has to be set by
    // now; a value the user set is left alone. Qt's font and image code needs the application, so
    // it stays alive until the function returns.
    auto app = std::make_unique<QGuiApplication>(argc, argv);
    const std::string fonts = data_dir() + "/fonts";
    const MusicFont font = MusicFont::load(fonts);
    if (!font) {
        show_message_text(6, format_text(load_string(6), (fonts + "/bravura.otf").c_str()), Icon::Error);
        return EXIT_FAILED;
    }
    const MusicMetrics large = font.metrics(48, 32);

    // The command line counts tracks from 1 and the store's arrays from 0. Only pages_json below
    // is given the 1-based number again.
    const int trk = static_cast<int>(track) - 1;
    PageRequest request;
    request.state.track = trk;
    request.state.staffCount = PAGE_STAFF_COUNT;
    request.state.displayStart = bar_start(static_cast<std::uint32_t>(fromBar));
    request.state.systemBar0 = static_cast<std::uint32_t>(fromBar);
    request.state.resolutionOption = resolution;
    request.state.displayChannel = channel;
    request.state.beamOption = args.has("beam") ? 1 : 0;
    request.state.limitOption = args.has("limit-res") ? 1 : 0;
    if (throughBar) {
        request.toTrackEnd = false;
        // This is the tick where the last wanted bar begins, not where it ends: for "5-8" it is
        // the start of bar 8.
        request.throughTick = bar_start(static_cast<std::uint32_t>(throughBar));
    }
    const PatInfo& pi = patinfo[trk];
    const Pages pages = layout_pages(pi.begaddr, pi.num_events, request, song_header.key_signature, large);
    if (pages.tooManyColumns) {
        show_message(S_CANNOT_DISPLAY_MEASURE, Icon::Error);
        return EXIT_FAILED;
    }
    const TrackRecord& rec = track_records[trk];
    PageTexts texts;
    texts.trackName = field_text(rec.name, sizeof rec.name);
    texts.instrument = field_text(rec.instrument, sizeof rec.instrument);

    // Stays false when fopen fails, so a JSON file that cannot be opened takes the same error path
    // as a failed PNG or PDF.
    bool ok = false;
    if (ext == "json") {
        const std::string json = pages_json(pages, trk + 1, texts.trackName, texts.instrument);
        if (std::FILE* f = std::fopen(out.c_str(), "wb")) {
            ok = std::fwrite(json.data(), 1, json.size(), f) == json.size();
            // fclose writes out what is still buffered, so a full disk may show only here. It
            // stands first in the expression so that the file is closed even after a short write.
            ok = std::fclose(f) == 0 && ok;
        }
    } else if (ext == "png") {
        ok = write_score_png(pages, font, texts, QString::fromStdString(out));
    } else {
        ok = write_score_pdf(pages, font, texts, QString::fromStdString(out));
    }
    if (!ok) {
        // errno is read before std::remove, which can change it, and a zero becomes EIO so that
        // the message has a reason to give. The remove keeps a half-written file from passing for
        // a result.
        const int error = errno ? errno : EIO;
        std::remove(out.c_str());
        show_file_error(error, out);
        return EXIT_FAILED;
    }
    std::printf("%s: %zu page%s\n", out.c_str(), pages.pages.size(), pages.pages.size() == 1 ? "" : "s");
    return EXIT_OK;
}

} // namespace quavero::cli
