#pragma once
// The commands of quavero-cli. Each lives in its own file and is listed once
// in main.cpp.
#include <string>
#include <vector>

#include "tools/cli/args.h"

namespace quavero::cli {

struct Command {
    const char* name;
    const char* synopsis; // shown in the usage, e.g. "new OUT.sng"
    const char* summary;
    std::vector<OptionDef> options;
    int min_args, max_args;
    int (*run)(const Args& args);
};

int run_new(const Args& args);
int run_convert(const Args& args);
int run_info(const Args& args);
int run_dump(const Args& args);
int run_play(const Args& args);
int run_render(const Args& args);
int run_record(const Args& args);
int run_ports(const Args& args);
int run_banksel(const Args& args);
int run_instruments(const Args& args);
int run_notes(const Args& args);
int run_track(const Args& args);
int run_edit(const Args& args);
std::vector<OptionDef> edit_options();
#ifdef QUAVERO_CLI_SCORE
int run_score(const Args& args);
#endif

// Prints "quavero-cli: <text>" to stderr.
void print_error(const std::string& text);

} // namespace quavero::cli
