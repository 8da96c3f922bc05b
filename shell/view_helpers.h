#pragma once
// Helpers every view shares: captions, the busy cursor and the text-cell
// painter.
#include <QColor>
#include <QString>

class QMdiSubWindow;
class QPainter;

namespace quavero {

// A store text (a fixed field of bytes, not always NUL-terminated) as shown:
// UTF-8 when it is valid, Latin-1 otherwise.
QString StoreTextToQString(const char* bytes, int max_len);
// "Trk %-2d : %s", or "Trk %-2d" when the track has no name (track 0-based).
QString TrackLabel(int track);

// Iconic: "name:N" (N the 1-based track); otherwise "name : label".
void SetViewTitle(QMdiSubWindow* view, const QString& view_name, int track);
// The same for the views of one channel of a track (channel 0-based):
// "Trk %-2d Ch %-2d : %s" or "Trk %-2d Ch %-2d".
void SetViewTitleChannel(QMdiSubWindow* view, const QString& view_name, int track, int channel);
// The caption text itself, for the callers above and for tests.
QString ViewTitleText(const QString& view_name, int track, bool iconic);
QString ViewTitleChannelText(const QString& view_name, int track, int channel, bool iconic);

// Nested busy cursor: the hourglass shows from the outermost BeginWait to
// its matching EndWait, and the mouse stays with the active window meanwhile.
// An EndWait without a BeginWait is ignored.
extern int busyDepth;
void BeginWait();
void EndWait();

// Cell modes of DrawCell.
enum CellMode { CELL_HIGHLIGHT = 0, CELL_NORMAL = 1, CELL_LABEL = 2, CELL_GREY = 4 };
// Draws `text` from the top-left corner (x, y), clipped to width x height.
// The window colours are those of the painter's widget palette; the text
// colour `colour` is replaced as the modes say. An invalid colour stands for
// the window text colour.
void DrawCell(QPainter& p, int y, int x, const QString& text, int mode, QColor colour, int width,
              int height);

} // namespace quavero
