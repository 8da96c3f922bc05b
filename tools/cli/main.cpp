// quavero-cli: the song store, files, engine and driver without a window.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/version.h"
#include "tools/cli/commands.h"
#include "tools/cli/driver_setup.h"

namespace quavero::cli {

// Errors go to stderr, so output piped from stdout stays free of them. The text is passed as an
// argument and not as the format, so a percent sign in a file name prints as it is.
void print_error(const std::string& text) { std::fprintf(stderr, "quavero-cli: %s\n", text.c_str()); }

namespace {

// Every command; later commands are added here.
const Command commands[] = {
    {"version", "version", "the program's version, data and configuration directories", {}, 0, 0,
     [](const Args&) {
         // The lambda captures nothing, which is what lets it convert to the plain function
         // pointer in Command. Unlike the --version option, this command also prints the two
         // directories.
         std::printf("quavero-cli %s\ndata: %s\nconfig: %s\n", QUAVERO_VERSION, quavero::data_dir().c_str(),
                     quavero::config_dir().c_str());
         return EXIT_OK;
     }},
    {"new", "new OUT.sng [--setup FILE]", "save an empty new song", {{"setup", true}}, 1, 1, run_new},
    {"convert", "convert IN OUT [--no-keep-tempo] [--no-keep-meter] [--selected-only] [--no-tempo] [--no-meter]",
     "read a song or MIDI file and write it as either (.mid/.midi = MIDI)",
     {{"setup", true}, {"no-keep-tempo", false}, {"no-keep-meter", false}, {"selected-only", false},
      {"no-tempo", false}, {"no-meter", false}},
     2, 2, run_convert},
    {"info", "info FILE [--setup FILE]", "tracks, length, tempo and meter of a song or MIDI file", {{"setup", true}}, 1, 1,
     run_info},
    {"dump", "dump FILE [--json] [--setup FILE]", "the whole song as loaded (JSON: docs/dump-json.md)",
     {{"setup", true}, {"json", false}}, 1, 1, run_dump},
    {"play", "play FILE [--output PORT] [--from BAR] [--events OUT.tsv] [--banksel FILE]",
     "play a song; --output virtual runs the virtual clock as fast as possible",
     {{"setup", true}, {"output", true}, {"from", true}, {"events", true}, {"config", true}, {"banksel", true}}, 1, 1,
     run_play},
    {"render", "render FILE OUT.wav [--soundfont SF2] [--gain G] [--config FILE] [--banksel FILE]",
     "render a song to a WAV file (44.1 kHz, 16-bit stereo)",
     {{"setup", true}, {"soundfont", true}, {"gain", true}, {"config", true}, {"banksel", true}}, 2, 2, run_render},
    {"record", "record OUT.sng --input PORT [--bars N | --seconds S] [--track N]",
     "record from a MIDI input into a song", {{"setup", true}, {"input", true}, {"bars", true}, {"seconds", true},
     {"track", true}, {"output", true}, {"config", true}}, 1, 1, run_record},
    {"edit", "edit IN OUT STEP... [--setup FILE] [--seed N]",
     "run Edit commands on a song left to right and write the result (README: quavero-cli edit)", edit_options(), 2, 2,
     run_edit},
    {"ports", "ports [--output PORT] [--input PORT] [--config FILE]",
     "list the MIDI ports of the driver configuration", port_options(), 0, 0, run_ports},
    {"banksel", "banksel FILE [--entry N --channel C --bank B --port P]",
     "check a bank-select macro file; --entry: the bytes that entry sends",
     {{"entry", true}, {"channel", true}, {"bank", true}, {"port", true}}, 1, 1, run_banksel},
    {"instruments", "instruments FILE", "the records of an instrument database", {}, 1, 1, run_instruments},
    {"track", "track copy|merge|separate|strip|erase|kill IN OUT --track N [--to M] [--type T] [--channel C]",
     "a Track menu command on a song (answers Yes)",
     {{"setup", true}, {"track", true}, {"to", true}, {"type", true}, {"channel", true}}, 3, 3, run_track},
    {"notes", "notes [--key K]", "the note names of a key signature (0-14)", {{"key", true}}, 0, 0, run_notes},
#ifdef QUAVERO_CLI_SCORE
    {"score", "score FILE --track N [--bars A[-B]] [--resolution 0|4|8|16|32|64] [--channel 0..16] [--beam] [--limit-res] OUT.png|OUT.pdf|OUT.json",
     "a track as notation: pages of five systems (JSON: docs/score-json.md)",
     {{"setup", true}, {"track", true}, {"bars", true}, {"resolution", true}, {"channel", true}, {"beam", false},
      {"limit-res", false}},
     2, 2, run_score},
#endif
};

// The stream is a parameter because requested help is a result and goes to stdout, while help
// after a mistake goes to stderr.
void usage(std::FILE* out) {
    std::fprintf(out, "usage: quavero-cli COMMAND [ARGS] [OPTIONS]\n       quavero-cli --help | --version\n\ncommands:\n");
    // Walks the same table that main searches, so a new row shows up in the help without a change
    // here. The score row is present only when QUAVERO_CLI_SCORE is defined.
    for (const auto& c : commands) {
        // The 44 must match the width in both formats. "new OUT.sng [--setup FILE]" has 26
        // characters and is padded with 18 spaces; a synopsis over 44 gets a line of its own, and
        // the padded empty string puts its summary in the same column.
        if (std::strlen(c.synopsis) <= 44)
            std::fprintf(out, "  %-44s %s\n", c.synopsis, c.summary);
        else
            std::fprintf(out, "  %s\n  %-44s %s\n", c.synopsis, "", c.summary);
    }
    std::fprintf(out, "\nOptions may stand anywhere among the arguments. Exit status: 0 success,\n"
                      "1 failed operation (the reason on stderr), 2 bad usage.\n");
}

} // namespace
} // namespace quavero::cli

// Finds the command named by the first argument, parses what follows against that command's own
// options, checks the number of plain arguments and returns the command's result as the exit
// status.
int main(int argc, char** argv) {
    using namespace quavero::cli;
    // Without this test argv[1] would be a null pointer, which std::string must not be built from.
    if (argc < 2) {
        usage(stderr);
        return EXIT_USAGE;
    }
    const std::string name = argv[1];
    // These words count as general help only in first place. After a command name, --help is
    // parsed as an option of that command.
    if (name == "--help" || name == "-h" || name == "help") {
        usage(stdout);
        return EXIT_OK;
    }
    if (name == "--version") {
        std::printf("quavero-cli %s\n", QUAVERO_VERSION);
        return EXIT_OK;
    }
    for (const auto& c : commands) {
        // Names must match in full; abbreviations are not accepted. A match always returns from
        // inside the loop, so the code after it is reached only for an unknown name.
        if (name != c.name) continue;
        // The table is const, so the options are copied before help is added. That gives every
        // command --help without each row having to list it.
        std::vector<OptionDef> known = c.options;
        known.push_back({"help", false});
        std::string error;
        // Parsing starts at index 2, past the program and command names, so positional[0] is the
        // first plain argument after the command: for "info a.sng" it is "a.sng".
        auto args = parse_args(argc, argv, 2, known, error);
        if (!args) {
            print_error(error);
            std::fprintf(stderr, "usage: quavero-cli %s\n", c.synopsis);
            return EXIT_USAGE;
        }
        // Help is looked at before the arguments are counted, so "info --help" prints its usage
        // and succeeds although info needs a file.
        if (args->has("help")) {
            std::printf("usage: quavero-cli %s\n  %s\n", c.synopsis, c.summary);
            return EXIT_OK;
        }
        const int n = static_cast<int>(args->positional.size());
        // The commands index positional without checking its size and rely on this test. run_track
        // reads positional[2], which is valid because its row demands three arguments; a min_args
        // set too low would let a command read past the end.
        if (n < c.min_args || n > c.max_args) {
            std::fprintf(stderr, "usage: quavero-cli %s\n", c.synopsis);
            return EXIT_USAGE;
        }
        return c.run(*args);
    }
    // The full command list follows the message, both on stderr, and the status is that of bad
    // usage, not of a failed operation.
    print_error("unknown command '" + name + "'");
    usage(stderr);
    return EXIT_USAGE;
}
