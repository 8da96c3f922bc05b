#pragma once
// The Track Sheet and the transport strip placed into the frame, with the
// engine's hooks, the bank-select macros and the instrument database.
class QMdiArea;
class QWidget;

namespace quavero {

class TrackSheet;
class TransportBar;

// Reads banksel.mac and the instrument database (user's configuration
// directory first, then the data directory) and installs the hooks that
// send banks, reload instruments and follow the key signature.
void load_track_data();

// Creates the Track Sheet (minimised until the frame restores it; closing
// only minimises) in `area` and the transport bar in `strip`.
void install_track_views(QMdiArea* area, QWidget* strip, int screen_type, int char_unit, int line_height);
void remove_track_views();
// Commands 150..154 (the transport keys), the Track menu (501..507, 510,
// 511) and Key Signature (605).
void register_track_commands();

TrackSheet* track_sheet();
TransportBar* transport_bar();

} // namespace quavero
