#pragma once
// The options asked before a MIDI file is read or written. The choices are
// remembered for the next time; Escape or the close box cancels the
// import or export.
#include "files/smf.h"

class QWidget;

namespace quavero {

// True with the options to use; false when the user cancelled.
bool AskSmfImportOptions(QWidget* owner, SmfImportOptions& options);
bool AskSmfExportOptions(QWidget* owner, SmfExportOptions& options);

// The remembered choices (a new program starts with the defaults).
SmfImportOptions& RememberedSmfImportOptions();
SmfExportOptions& RememberedSmfExportOptions();

} // namespace quavero
