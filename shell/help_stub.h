#pragma once
// Opens the help window at a context (see help_contexts.h for the texts).
#include <QString>

namespace quavero {

void ShowHelp(const QString& context);

} // namespace quavero
