// quavero-cli convert IN OUT: read a song or MIDI file, write either.
#include "tools/cli/commands.h"
#include "tools/cli/session.h"

namespace quavero::cli {

int run_convert(const Args& args) {
    if (!start_session(args)) return EXIT_FAILED;
    SmfImportOptions in;
    in.keep_tempo = !args.has("no-keep-tempo");
    in.keep_meter = !args.has("no-keep-meter");
    if (!load_input(args.positional[0], in)) return EXIT_FAILED;
    SmfExportOptions out;
    out.selected_only = args.has("selected-only");
    out.save_tempo = !args.has("no-tempo");
    out.save_meter = !args.has("no-meter");
    return save_output(args.positional[1], out) ? EXIT_OK : EXIT_FAILED;
}

} // namespace quavero::cli
