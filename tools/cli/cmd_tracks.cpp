// quavero-cli banksel, instruments and notes: the bank-select macros, the
// instrument database and the note names of a key.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/bank_macros.h"
#include "files/file_io.h"
#include "files/instrument_db.h"
#include "files/macro_compiler.h"
#include "notation/key_signature.h"
#include "notation/note_names.h"
#include "platform/messages.h"
#include "resources/strings.h"
#include "store/reports.h"
#include "engine/track_commands.h"
#include "files/undo.h"
#include "store/track_table.h"
#include "tools/cli/bank_setup.h"
#include "tools/cli/commands.h"
#include "tools/cli/session.h"

namespace quavero::cli {
namespace {

bool number_option(const Args& args, const char* name, int lo, int hi, int fallback, int& out) {
    out = fallback;
    const auto v = args.value(name);
    if (!v) return true;
    char* end = nullptr;
    const long n = std::strtol(v->c_str(), &end, 10);
    if (v->empty() || *end || n < lo || n > hi) {
        print_error(std::string("--") + name + " must be " + std::to_string(lo) + " to " + std::to_string(hi));
        return false;
    }
    out = static_cast<int>(n);
    return true;
}

} // namespace

int run_banksel(const Args& args) {
    const std::string& path = args.positional[0];
    const bool ok = check_macro_file(path);
    if (!ok && macro_count == 0) return EXIT_FAILED; // unreadable (a file with bad entries still lists)
    int entry = -1, channel = 1, bank = 1, port = 0;
    if (!number_option(args, "entry", 0, BANK_MACRO_MAX - 1, -1, entry) ||
        !number_option(args, "channel", 1, 16, 1, channel) || !number_option(args, "bank", 0, 16383, 0, bank) ||
        !number_option(args, "port", 0, 255, 0, port))
        return EXIT_USAGE;
    if (entry < 0) {
        for (int i = 0; i < macro_count; ++i) std::printf("%d\t%s\n", i, bank_macros[i].name);
        return ok ? EXIT_OK : EXIT_FAILED;
    }
    if (entry >= macro_count) {
        print_error(std::string("no entry ") + std::to_string(entry));
        return EXIT_FAILED;
    }
    // A bad entry (reported above) sends what the program sends for it:
    // controllers 0 and 32.
    const CompiledMacro m = bank_macro_too_long(entry) ? CompiledMacro{} : compile_bank_macro(bank_macros[entry].macro);
    const auto status = static_cast<std::uint8_t>(0xB0 + channel - 1);
    const std::vector<std::vector<std::uint8_t>> sent =
        m.ok ? expand_bank_macro(m, channel, bank + 1)
             : std::vector<std::vector<std::uint8_t>>{{status, 0, static_cast<std::uint8_t>(bank >> 7)},
                                                      {status, 32, static_cast<std::uint8_t>(bank & 0x7F)}};
    for (const auto& msg : sent) {
        for (std::size_t i = 0; i < msg.size(); ++i) std::printf(i ? " %02X" : "%02X", msg[i]);
        std::printf("\n");
    }
    return ok && m.ok ? EXIT_OK : EXIT_FAILED;
}

int run_instruments(const Args& args) {
    const std::string& path = args.positional[0];
    std::vector<std::uint8_t> bytes;
    int error = 0;
    if (!read_whole_file(path, bytes, error, INSTRUMENT_RECORD_SIZE * (INSTRUMENT_MAX_RECORDS + 1))) {
        show_file_error(error, path);
        return EXIT_FAILED;
    }
    std::vector<Instrument> records;
    if (!parse_instruments(bytes.data(), bytes.size(), path, records)) return EXIT_FAILED;
    for (const Instrument& in : records)
        std::printf("%s\t%d\t%d\t%d\t%d\n", in.name.c_str(), in.port, in.channel, in.patch, in.bank);
    return EXIT_OK;
}

int run_notes(const Args& args) {
    int key = 0;
    if (!number_option(args, "key", 0, KEY_COUNT - 1, 0, key)) return EXIT_USAGE;
    apply_key_signature(key);
    for (int k = 0; k < NOTE_NAME_COUNT; ++k) std::printf("%d\t%s\n", k, note_names[k]);
    return EXIT_OK;
}

} // namespace quavero::cli

namespace quavero::cli {

namespace {
// Answers Yes and tells whether a message was shown: the commands refuse
// with a message (too many events, out of memory), while what they leave
// undone without one (nothing to strip, an empty source, the source as its
// own destination) is no failure.
class CountingYesSink : public StderrSink {
public:
    CountingYesSink() : StderrSink(Answer::Yes) {}
    void show(const Message& m) override {
        ++shown;
        StderrSink::show(m);
    }
    int shown = 0;
};
} // namespace

// track copy|merge|separate|strip|erase|kill IN OUT --track N [--to M]
// [--type T] [--channel C]: a Track menu command on a song, answering Yes to
// its questions; a refusal exits 1 with its reason on stderr and writes
// nothing; a command with nothing to do writes OUT unchanged.
int run_track(const Args& args) {
    static const char* const TYPES[] = {"note", "chanaft", "keyaft", "bend", "control", "program", "sysex"};
    const std::string& what = args.positional[0];
    int trk = 0, to = 0, channel = 0, type = -1;
    if (!number_option(args, "track", 1, 64, 0, trk) || !number_option(args, "to", 1, 64, 0, to) ||
        !number_option(args, "channel", 0, 16, 0, channel))
        return EXIT_USAGE;
    if (const auto t = args.value("type")) {
        for (int i = 0; i < 7; ++i)
            if (*t == TYPES[i]) type = i;
        if (type < 0) {
            print_error("--type must be note, keyaft, control, program, chanaft, bend or sysex");
            return EXIT_USAGE;
        }
    }
    const bool needs_to = what == "copy" || what == "merge" || what == "separate";
    if (trk == 0 || (needs_to && to == 0) || (what == "strip" && type < 0) ||
        (!needs_to && what != "strip" && what != "erase" && what != "kill")) {
        print_error("track copy|merge|separate|strip|erase|kill IN OUT --track N [--to M] [--type T] [--channel C]");
        return EXIT_USAGE;
    }
    if (!start_session(args)) return EXIT_FAILED;
    if (!load_input(args.positional[1])) return EXIT_FAILED;
    CountingYesSink yes;
    MessageSink* previous = set_message_sink(&yes);
    std::uint8_t loaded_selection[NUM_TRACKS];
    for (int t = 0; t < NUM_TRACKS; ++t) loaded_selection[t] = track_records[t].selected;
    select_only_track(trk - 1);
    bool ok = true;
    if (what == "copy") ok = copy_track(trk - 1, to - 1);
    else if (what == "merge") ok = merge_track(trk - 1, to - 1);
    else if (what == "separate") ok = separate_channels(trk - 1, to - 1);
    else if (what == "strip") ok = strip_events(type, channel);
    else if (what == "erase") erase_tracks();
    else kill_tracks();
    for (int t = 0; t < NUM_TRACKS; ++t)
        if (what != "copy" || t != to - 1) track_records[t].selected = loaded_selection[t];
    set_message_sink(previous);
    undo_close();
    if (!ok && yes.shown > 0) return EXIT_FAILED;
    return save_output(args.positional[2]) ? EXIT_OK : EXIT_FAILED;
}

} // namespace quavero::cli
