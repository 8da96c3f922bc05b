// quavero-cli new OUT: File New, then Save.
#include "files/song_state.h"
#include "tools/cli/commands.h"
#include "tools/cli/session.h"

namespace quavero::cli {

int run_new(const Args& args) {
    if (!start_session(args)) return EXIT_FAILED;
    new_song();
    return save_output(args.positional[0]) ? EXIT_OK : EXIT_FAILED;
}

} // namespace quavero::cli
