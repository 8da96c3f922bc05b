#include "shell/help_stub.h"

#include <cstdio>

namespace quavero {

// Stands in for the help window until it is built.
void ShowHelp(const QString& context) { std::fprintf(stderr, "help: %s\n", context.toUtf8().constData()); }

} // namespace quavero
