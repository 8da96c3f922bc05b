#pragma once
// The view registry: the three fixed views, the table of up to 50 other
// views, opening them through one factory per kind, Close All, tiling,
// cascading, the shared zoom and the broadcasts by which changing code tells
// the views to redraw. Every function runs on the UI thread.
#include <QString>

#include <cstdint>
#include <functional>

#include "shell/view_widget.h"

class QMdiArea;
class QMdiSubWindow;

namespace quavero {

constexpr int MAX_VIEWS = 50;

struct ViewKindInfo {
    int code;              // ViewKind
    std::uint16_t kind;    // the kind word (code and flags)
    const char* cls;       // the window class name ("Velocity")
    const char* name;      // the view name captions start with
    const char* caption;   // the caption at creation
    int command;           // the New Window command that opens it (0: fixed)
};
// nullptr for an unknown code.
const ViewKindInfo* view_kind_info(int code);
// The code of a New Window command (1110-1117), 0 for any other id.
int view_code_of_command(int command);

// One factory per view kind; a kind without one cannot be opened (its
// command is greyed, layouts skip it). The fixed views fall back to an
// empty ViewWidget. Passing an empty function removes the factory.
using ViewFactory = std::function<ViewWidget*()>;
void SetViewFactory(int code, ViewFactory factory);
bool HasViewFactory(int code);

// Start-up: remembers the MDI area and creates the Track Sheet, the Song
// Editor and the Tempo Map in that order, minimised, then focuses the Track
// Sheet.
void CreateFixedViews(QMdiArea* mdi);
// Shut-down (and between tests): deletes every view, the fixed ones too,
// and empties the table. Zoom goes back to 3.
void DestroyAllViews();
QMdiArea* ViewArea();
QMdiSubWindow* TrackSheetWindow();
QMdiSubWindow* SongEditorWindow();
QMdiSubWindow* TempoMapWindow();

// The view table.
bool CanOpenView(); // beeps when all 50 slots are taken
void RegisterView(QMdiSubWindow* view, std::uint16_t kind);
void UnregisterView(QMdiSubWindow* view);
// Opens a view of `code` (1..8); nullptr when the kind has no factory or
// the table is full (which beeps).
QMdiSubWindow* OpenView(int code);
// Track Sheet, Song Editor, Tempo Map, then the table from slot 0; restart
// begins again at the Track Sheet. nullptr after the last.
QMdiSubWindow* NextView(bool restart);
int OpenViewCount();
// The table's kind word of a view; 0 when it is not in the table.
std::uint16_t ViewKindWord(QMdiSubWindow* view);
// Minimises the fixed views and closes every table view.
void CloseAllViews();

// Arrangement. Tile Horizontal stacks the rows of the own tiling (the
// largest m with m * m <= n windows per row, the last rows taking the
// extra ones); Tile Vertical is its transpose. Iconic views are arranged
// along the bottom first and skipped.
void TileHorizontal(QMdiArea* mdi);
void TileVertical(QMdiArea* mdi);
void CascadeViews(QMdiArea* mdi);
// Returns the height the icon rows take.
int ArrangeIcons(QMdiArea* mdi);

// Shared zoom of the time-axis views: 1, 3 or 9, starting at 3.
extern std::uint16_t zoomFactor;
// Set while the active view supports zoom (Zoom In/Out enabled).
extern bool zoomEnabled;
void ZoomIn();
void ZoomOut();
// Follow Track: toggles the song's follow flag, re-routes the echo and,
// when it is now on, makes the views follow the current track.
void ToggleFollowTrack();

// Broadcasts. `except` is a view not to tell (nullptr for none); track -1
// means all tracks. Posted notifications arrive after the caller returns.
void NotifyPosition(QMdiSubWindow* except, int track);
void NotifyTrackSheet();
void NotifySongEditor(int rescan);
void NotifyTempoMap(int rescan);
void NotifyViews(QMdiSubWindow* except, int rescan, int track);
void NotifyNoteViews(QMdiSubWindow* except, int rescan, int track);
void NotifyAll(int rescan);
void NotifyTitles(int track);
void NotifyFollow(int track);
void NotifyFaders();
void FadersToPosition();

// The song position moved (driver position and locate messages): the
// time-axis views, the Tempo Map, the Song Editor and the faders, with the
// driver's queue topped up after each.
void ViewsToPosition();
// After the sequencer stopped: the Song Editor to the position, the views
// and the Tempo Map repaint.
void ViewsAfterStop();

// Installs the store's and the engine's hooks that end here (wait cursor,
// views following the position, the faders after a refill) and subscribes
// the views to the song's change announcements: what the store, the
// conductor and the loaders announce reaches the views as broadcasts once
// the event loop runs again, gathered over the burst.
void InstallViewHooks();
void RemoveViewHooks();

// The Window-menu commands this registry carries out: 309 310 311,
// 1110-1117, 1000 1004 1001 1002 1003. Returns 0 when done, 1 when done
// for a New Window command, -1 when `id` is not one of them. A greyed
// command does nothing.
int ViewCommand(int id);
// Menu state of those commands (true for ids that are not theirs).
bool ViewCommandEnabled(int id);
bool ViewCommandChecked(int id);

} // namespace quavero
