#pragma once
// The options asked before a MIDI file is read or written. The choices are
// remembered for the next time; Escape or the close box cancels the
// import or export.
#include <string>

#include "files/smf.h"

class QWidget;

namespace quavero {

// True with the options to use; false when the user cancelled.
bool AskSmfImportOptions(QWidget* owner, SmfImportOptions& options);
bool AskSmfExportOptions(QWidget* owner, SmfExportOptions& options);

// Open of a MIDI file: the options, then the file read into the song (it
// becomes the song's name). 0 when cancelled or the file was not read.
int ImportMidiFile(QWidget* owner, const std::string& path);
// Save As to a MIDI name: the options, then the file written; on success it
// becomes the song's name. 0 when cancelled or writing failed (the song
// stays marked modified then).
int ExportMidiFile(QWidget* owner, const std::string& path);

// The remembered choices (a new program starts with the defaults).
SmfImportOptions& RememberedSmfImportOptions();
SmfExportOptions& RememberedSmfExportOptions();

} // namespace quavero
