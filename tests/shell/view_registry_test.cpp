// The view registry: opening and closing views, the broadcasts with their
// iconic rules, zoom, tiling and captions.
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "driver/driver.h"
#include "engine/engine.h"
#include "engine/track_commands.h"
#include "shell/beep.h"
#include "shell/view_helpers.h"
#include "shell/view_registry.h"
#include "store/song_changes.h"
#include "store/song_header.h"
#include "store/song_hooks.h"
#include "store/track_table.h"
#include "views/track_dialogs.h"

// Found by GoogleTest through the type's own namespace, hence outside quavero; failed comparisons
// then print position and size instead of raw bytes.
void PrintTo(const QRect& r, std::ostream* os) {
    *os << "(" << r.x() << "," << r.y() << " " << r.width() << "x" << r.height() << ")";
}

namespace quavero {
namespace {

// One notification as a view got it, with the packed parameter split into track and rescan. Track
// -1 stands for all tracks.
struct Received {
    int id;
    int track;
    int rescan;
};

// A view that writes down what reaches it.
class RecordingView : public ViewWidget {
public:
    explicit RecordingView(int code) : ViewWidget(code) {}
    // Writes the message down first and then lets the base class act on it, as the tests also look
    // at the view's track and caption.
    void view_notify(int id, std::int32_t lparam) override {
        got.push_back({id, lparam_track(lparam), lparam_rescan(lparam)});
        ViewWidget::view_notify(id, lparam);
    }
    // Timed kinds can be zoomed; the faders are not timed and so give the zoom test its
    // counterexample.
    bool supports_zoom() const override { return (kind_word() & VF_TIMED) != 0; }
    std::vector<Received> got;
};

// Sets up the registry with recording views in place of the real ones, in an area of a known size.
// A typical test opens views, calls clear_all(), triggers a broadcast, calls deliver() and counts
// what each view got. The registry is global, so TearDown has to undo all of it.
class Views : public ::testing::Test {
protected:
    void SetUp() override {
        // The code is captured by value, since a factory is called long after the loop has ended.
        // The range goes up to VK_LAST and so takes in the fixed views too.
        for (int code = VK_FIRST_TABLE; code <= VK_LAST; ++code)
            SetViewFactory(code, [code] { return new RecordingView(code); });
        mdi = std::make_unique<QMdiArea>();
        mdi->resize(900, 600);
        mdi->show();
        // Needs the factories in place, because the fixed windows hold recording views as well.
        CreateFixedViews(mdi.get());
        beeps_before = BeepCount();
        // The header and the names are global; cleared, they keep one test's captions and follow
        // setting out of the next.
        std::memset(&song_header, 0, sizeof song_header);
        for (TrackRecord& r : track_records) std::memset(r.name, 0, sizeof r.name);
    }
    void TearDown() override {
        // The views go before the area that holds them, and the factories last.
        DestroyAllViews();
        mdi.reset();
        for (int code = VK_FIRST_TABLE; code <= VK_LAST; ++code) SetViewFactory(code, {});
    }
    // Gives null for no window and for a window whose widget is of another class.
    static RecordingView* rec(QMdiSubWindow* w) {
        return w ? dynamic_cast<RecordingView*>(w->widget()) : nullptr;
    }
    // Delivers the posted notifications and forgets what arrived so far.
    // (Gathered song changes become broadcasts first, then notifications.)
    static void deliver() {
        // Limited to the notification type, so repaints and deferred deletions stay queued.
        // Handling one event can post the next, hence more than one pass.
        for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents(nullptr, ViewWidget::notify_event_type());
    }
    // Delivers first, so that a notification still queued is not counted for the next step. It
    // restarts the NextView walk, so a test cannot keep a walk of its own going across it.
    void clear_all() {
        deliver();
        for (QMdiSubWindow* w = NextView(true); w; w = NextView(false)) rec(w)->got.clear();
    }
    // Opens first and minimises afterwards, so an iconic view has gone through the same opening as
    // a shown one.
    QMdiSubWindow* open(int code, bool iconic = false) {
        QMdiSubWindow* w = OpenView(code);
        if (w && iconic) w->showMinimized();
        return w;
    }
    int beeps() const { return BeepCount() - beeps_before; }
    std::unique_ptr<QMdiArea> mdi;
    int beeps_before = 0;
};

TEST_F(Views, FixedViewsStartIconicWithTheirCaptionsAndCloseToAnIcon) {
    QMdiSubWindow* fixed[] = {TrackSheetWindow(), SongEditorWindow(), TempoMapWindow()};
    const char* captions[] = {"Track Sheet", "Song Editor", "Tempo Map"};
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(fixed[i], nullptr);
        EXPECT_TRUE(fixed[i]->isMinimized());
        EXPECT_EQ(fixed[i]->windowTitle(), captions[i]);
    }
    // The first fixed view is the active one although all three are icons.
    EXPECT_EQ(mdi->activeSubWindow(), TrackSheetWindow());
    // NextView walks the fixed views first, in creation order.
    QMdiSubWindow* a = open(VK_VELOCITY);
    EXPECT_EQ(NextView(true), fixed[0]);
    EXPECT_EQ(NextView(false), fixed[1]);
    EXPECT_EQ(NextView(false), fixed[2]);
    EXPECT_EQ(NextView(false), a);
    EXPECT_EQ(NextView(false), nullptr);

    // Restored from its icon, a fixed view has a size to work in.
    TrackSheetWindow()->showNormal();
    EXPECT_GE(TrackSheetWindow()->width(), mdi->viewport()->width() / 2);
    EXPECT_GE(TrackSheetWindow()->height(), mdi->viewport()->height() / 2);
    // close() answers false because the window refuses to go and turns back into an icon instead.
    EXPECT_FALSE(TrackSheetWindow()->close());
    EXPECT_TRUE(TrackSheetWindow()->isMinimized());
    // The count leaves the three fixed views out.
    EXPECT_EQ(OpenViewCount(), 1);
}

TEST_F(Views, FiftyViewsOpenAndTheFiftyFirstBeeps) {
    // i % 8 goes round the eight table kinds, so the limit is met by a mixture and not by one kind
    // alone.
    for (int i = 0; i < MAX_VIEWS; ++i) ASSERT_NE(open(VK_FIRST_TABLE + i % 8), nullptr) << i;
    EXPECT_EQ(beeps(), 0);
    EXPECT_EQ(OpenViewCount(), MAX_VIEWS);
    const int subwindows = static_cast<int>(mdi->subWindowList().size());
    EXPECT_EQ(OpenView(VK_NOTE_EDITOR), nullptr);
    EXPECT_EQ(beeps(), 1);
    // A refused view must not leave an empty window behind in the area.
    EXPECT_EQ(static_cast<int>(mdi->subWindowList().size()), subwindows);
    // A closed view gives its slot back.
    QMdiSubWindow* w = NextView(true);
    // Four steps from the first fixed view pass the other two and the first opened view, and stop
    // at the second opened one.
    for (int i = 0; i < 4; ++i) w = NextView(false);
    ASSERT_NE(w, nullptr);
    w->close();
    // A closed window is deleted by a deferred event, which has to be sent by hand because no
    // event loop runs here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(OpenViewCount(), MAX_VIEWS - 1);
    EXPECT_NE(OpenView(VK_STAFF), nullptr);
    // Still the one beep from before: the freed slot was used without complaint.
    EXPECT_EQ(beeps(), 1);
}

TEST_F(Views, KindsWithoutAFactoryStayClosedAndTheirCommandsGreyed) {
    // An empty function takes the factory away again.
    SetViewFactory(VK_STAFF, {});
    EXPECT_FALSE(ViewCommandEnabled(1117));
    EXPECT_TRUE(ViewCommandEnabled(1110));
    // 1 says the command belongs to the views, even if nothing could open; -1 below says it does
    // not.
    EXPECT_EQ(ViewCommand(1117), 1);
    EXPECT_EQ(OpenViewCount(), 0);
    EXPECT_EQ(OpenView(VK_STAFF), nullptr);
    // A kind that cannot open fails silently, unlike a full registry.
    EXPECT_EQ(beeps(), 0);
    ViewCommand(1110);
    ASSERT_EQ(OpenViewCount(), 1);
    // These three calls step over the fixed views, so the next one gives the view just opened.
    NextView(true);
    NextView(false);
    NextView(false);
    EXPECT_EQ(ViewKindWord(NextView(false)), 0x0306);
    EXPECT_EQ(ViewCommand(2000), -1); // notification ids are no commands
}

TEST_F(Views, CloseAllMinimisesTheFixedViewsAndClosesTheRest) {
    TrackSheetWindow()->showNormal();
    // Even codes are opened as icons, odd ones shown, so both states have to be closed.
    for (int code = VK_FIRST_TABLE; code <= VK_LAST_TABLE; ++code) open(code, code % 2 == 0);
    CloseAllViews();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(OpenViewCount(), 0);
    EXPECT_TRUE(TrackSheetWindow()->isMinimized());
    // What is left are the three fixed windows.
    EXPECT_EQ(static_cast<int>(mdi->subWindowList().size()), 3);
}

// Who receives which broadcast: one view of each kind, iconic or not.
TEST_F(Views, BroadcastsReachTheRightKindsWithTheIconicRules) {
    // Every table kind is open twice, once shown and once as an icon, so each broadcast can be
    // checked against both columns of the table below.
    std::map<int, QMdiSubWindow*> shown, iconic;
    for (int code = VK_FIRST_TABLE; code <= VK_LAST_TABLE; ++code) {
        shown[code] = open(code);
        iconic[code] = open(code, true);
    }
    // One fixed view stays an icon to show that a broadcast passes it by.
    SongEditorWindow()->showNormal();
    TempoMapWindow()->showNormal(); // the Track Sheet stays iconic
    // NotifyFollow sends nothing while this is 0.
    song_header.follow_track = 1;

    struct Case {
        const char* what;
        std::function<void()> call;
        int id;
        std::vector<int> shown_kinds;  // table kinds that get it when not iconic
        std::vector<int> iconic_kinds; // ... and when iconic
        bool song_editor, tempo_map;
    };
    // The timed kinds are all but the faders, 7. The note kinds among them are told of data
    // changes even as icons; the other timed ones only when shown.
    const std::vector<int> timed = {1, 2, 3, 4, 5, 6, 8}, notes = {4, 5, 6, 8};
    const std::vector<Case> cases = {
        {"position", [] { NotifyPosition(nullptr, 3); }, VN_POSITION, timed, {}, false, false},
        {"views", [] { NotifyViews(nullptr, 1, 3); }, VN_DATA, timed, notes, false, false},
        {"note views", [] { NotifyNoteViews(nullptr, 0, 3); }, VN_DATA, notes, notes, false, false},
        {"titles", [] { NotifyTitles(3); }, VN_TITLE, timed, timed, false, false},
        {"follow", [] { NotifyFollow(3); }, VN_FOLLOW, timed, timed, false, false},
        {"faders", [] { NotifyFaders(); }, VN_MIXER, {7}, {7}, false, false},
        {"faders to position", [] { FadersToPosition(); }, VN_POSITION, {7}, {7}, false, false},
        {"song editor", [] { NotifySongEditor(1); }, VN_DATA, {}, {}, true, false},
        {"tempo map", [] { NotifyTempoMap(0); }, VN_DATA, {}, {}, false, true},
        {"track sheet (iconic)", [] { NotifyTrackSheet(); }, VN_DATA, {}, {}, false, false},
    };
    auto contains = [](const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from empty records, so the counts below belong to its one call.
        clear_all();
        c.call();
        deliver();
        for (int code = VK_FIRST_TABLE; code <= VK_LAST_TABLE; ++code) {
            for (bool is_iconic : {false, true}) {
                const auto& got = rec(is_iconic ? iconic[code] : shown[code])->got;
                const bool want = contains(is_iconic ? c.iconic_kinds : c.shown_kinds, code);
                // Exactly one is asked for, so a view told twice fails just like one left out.
                // ASSERT also guards the got[0] below.
                ASSERT_EQ(got.size(), want ? 1u : 0u) << "kind " << code << (is_iconic ? " iconic" : "");
                if (want) {
                    EXPECT_EQ(got[0].id, c.id);
                }
            }
        }
        EXPECT_EQ(rec(SongEditorWindow())->got.size(), c.song_editor ? 1u : 0u);
        EXPECT_EQ(rec(TempoMapWindow())->got.size(), c.tempo_map ? 1u : 0u);
        EXPECT_TRUE(rec(TrackSheetWindow())->got.empty());
    }

    // NotifyAll: every concerned view once; the iconic Track Sheet is skipped.
    clear_all();
    // Now all three fixed views are shown, and NotifyAll has to reach each of them.
    TrackSheetWindow()->showNormal();
    NotifyAll(1);
    deliver();
    for (int code = VK_FIRST_TABLE; code <= VK_LAST_TABLE; ++code) {
        const auto& got = rec(shown[code])->got;
        ASSERT_EQ(got.size(), 1u) << code;
        // The faders get their own message in place of the data one that goes to the other kinds.
        EXPECT_EQ(got[0].id, code == VK_FADERS ? VN_MIXER : VN_DATA);
        if (code != VK_FADERS) {
            EXPECT_EQ(got[0].track, -1);
            EXPECT_EQ(got[0].rescan, 1);
        }
        // As icons, the note kinds and the faders are told, the remaining kinds not.
        EXPECT_EQ(rec(iconic[code])->got.size(), contains(notes, code) || code == VK_FADERS ? 1u : 0u)
            << code;
    }
    for (QMdiSubWindow* f : {TrackSheetWindow(), SongEditorWindow(), TempoMapWindow()}) {
        ASSERT_EQ(rec(f)->got.size(), 1u);
        EXPECT_EQ(rec(f)->got[0].id, VN_DATA);
        // The fixed views get track 0 where the table views get -1.
        EXPECT_EQ(rec(f)->got[0].track, 0);
    }

    // The view that made a change is not told about it.
    clear_all();
    // The sender is left out by window and not by kind: the iconic velocity view beside it is
    // still told.
    NotifyViews(shown[VK_VELOCITY], 0, 2);
    deliver();
    EXPECT_TRUE(rec(shown[VK_VELOCITY])->got.empty());
    EXPECT_EQ(rec(iconic[VK_VELOCITY])->got.size(), 1u);
    EXPECT_EQ(rec(shown[VK_PITCH_BEND])->got.size(), 1u);

    // Follow Track off: nothing follows.
    clear_all();
    song_header.follow_track = 0;
    NotifyFollow(5);
    // No deliver() is needed before this check, because follow messages are sent directly and not
    // posted.
    EXPECT_TRUE(rec(shown[VK_NOTE_EDITOR])->got.empty());
}

TEST_F(Views, TheKeyDialogRedrawsEveryNoteView) {
    QMdiSubWindow* w = open(VK_NOTE_EDITOR);
    clear_all();
    // The key dialog is modal and blocks, so the choice is queued first and made from inside its
    // event loop.
    QTimer::singleShot(0, [] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!d) return;
        auto* list = d->findChild<QListWidget*>("ctl100");
        // Emitting the signal stands in for a double click on the third key of the list.
        if (list) emit list->itemDoubleClicked(list->item(2));
        // Closes the dialog if the choice did not, so the test fails instead of hanging.
        if (d->isVisible()) d->reject();
    });
    ASSERT_TRUE(key_select_dialog(mdi.get()));
    deliver();
    bool all_tracks = false;
    // Other notifications may arrive as well; one data message for all tracks is enough.
    for (const Received& r : rec(w)->got) all_tracks |= r.id == VN_DATA && r.track == -1;
    EXPECT_TRUE(all_tracks);
    // The key signature is global, so it is set back to 0 for the tests that follow.
    set_key_signature(0);
}

// Follow messages go to the view directly. Data and position messages are posted, and those
// waiting for the same view are merged by id.
TEST_F(Views, FollowIsSentAtOnceAndQueuedNotificationsMerge) {
    QMdiSubWindow* w = open(VK_NOTE_EDITOR);
    clear_all();
    song_header.follow_track = 1;
    NotifyFollow(7);
    ASSERT_EQ(rec(w)->got.size(), 1u); // before any event is delivered
    EXPECT_EQ(rec(w)->track(), 7);
    // Tracks count from 0 inside and from 1 in captions, so track 7 reads "Trk 8". The blank at
    // the end is the padding of the number.
    EXPECT_EQ(w->windowTitle(), "Note Editor : Trk 8 ");

    // The Follow Track command: off, nothing follows; on again, the views
    // go to the track sheet's current track.
    current_track = 12;
    // Command 311 switches Follow Track over; it was on, so this turns it off and the view stays
    // on track 7.
    ViewCommand(311);
    EXPECT_FALSE(ViewCommandChecked(311));
    EXPECT_EQ(rec(w)->track(), 7);
    ViewCommand(311);
    EXPECT_TRUE(ViewCommandChecked(311));
    // Turning it on moves the views at once, without waiting for the next track change.
    EXPECT_EQ(rec(w)->track(), 12);
    // With two tracks selected there is no current track to follow.
    select_only(3);
    // Makes track 9 a second selected track beside 3.
    track_records[9].selected = 1;
    // Off and on again; with two tracks selected the view keeps track 12.
    ViewCommand(311);
    ViewCommand(311);
    EXPECT_EQ(rec(w)->track(), 12);
    // Selection and current track are global and are put back for the tests that follow.
    select_only(0);
    current_track = 0;

    // Two data changes of different tracks before the view repaints: one
    // notification for all tracks, with a rescan when either asked.
    rec(w)->got.clear();
    // Tracks 2 and 5 merge into -1, and rescans 0 and 1 into 1. The two equal position messages
    // below become one that keeps its track 4.
    NotifyViews(nullptr, 0, 2);
    NotifyViews(nullptr, 1, 5);
    NotifyPosition(nullptr, 4);
    NotifyPosition(nullptr, 4);
    deliver();
    ASSERT_EQ(rec(w)->got.size(), 2u);
    // Looks at the ids, so the order in which the two arrive does not matter.
    for (const Received& r : rec(w)->got) {
        if (r.id == VN_DATA) {
            EXPECT_EQ(r.track, -1);
            EXPECT_EQ(r.rescan, 1);
        } else {
            EXPECT_EQ(r.id, VN_POSITION);
            EXPECT_EQ(r.track, 4);
        }
    }
}

// Zooming works on the active view. The factor moves in steps of three between 1 and 9, and a step
// that would leave that range changes nothing and tells nobody.
TEST_F(Views, ZoomStopsAtOneAndNine) {
    QMdiSubWindow* w = open(VK_NOTE_EDITOR);
    mdi->setActiveSubWindow(w);
    ASSERT_TRUE(zoomEnabled);
    EXPECT_TRUE(ViewCommandEnabled(309));
    struct Step {
        int command;
        int factor;
        bool notified;
    };
    // 309 goes down and 310 up. The steps run down to 1, bump against it, climb to 3 and 9 and
    // bump again; the two repeated ends expect no message.
    const Step steps[] = {{309, 1, true}, {309, 1, false}, {310, 3, true}, {310, 9, true}, {310, 9, false}};
    for (const Step& s : steps) {
        clear_all();
        ViewCommand(s.command);
        deliver();
        EXPECT_EQ(zoomFactor, s.factor) << s.command;
        EXPECT_EQ(rec(w)->got.size(), s.notified ? 1u : 0u);
        if (s.notified) {
            // A new factor asks the view for a full rescan.
            EXPECT_EQ(rec(w)->got[0].rescan, 1);
        }
    }
    // A view without zoom greys both commands, and they do nothing.
    QMdiSubWindow* f = open(VK_FADERS);
    // Making another view active is what switches zooming off.
    mdi->setActiveSubWindow(f);
    EXPECT_FALSE(zoomEnabled);
    ViewCommand(309);
    // The factor is still the 9 from the last step, as the command was ignored.
    EXPECT_EQ(zoomFactor, 9);
}

TEST_F(Views, CaptionsFollowTheTrackNameAndTheIconicState) {
    set_fixed_text(track_records[2].name, "Bass");
    QMdiSubWindow* w = open(VK_VELOCITY);
    // Track 2 is shown as 3.
    rec(w)->set_track(2);
    w->showMinimized();
    // An icon has room for the short form only: kind and number, without the name.
    EXPECT_EQ(w->windowTitle(), "Velocity:3");
    w->showNormal();
    EXPECT_EQ(w->windowTitle(), "Velocity : Trk 3  : Bass");

    // A name change reaches the caption through the title broadcast.
    set_fixed_text(track_records[2].name, "Fretless");
    NotifyTitles(2);
    deliver();
    EXPECT_EQ(w->windowTitle(), "Velocity : Trk 3  : Fretless");
    NotifyTitles(-1);
    deliver();

    struct Case {
        int track;
        const char* name;
        bool iconic;
        const char* want;
    };
    // The number is padded to two places, so "Trk 5 " and "Trk 12" line up before the colon. An
    // empty name drops the colon with it, and an icon drops the name. The last two cases are the
    // same name in two encodings and have to read alike.
    const Case cases[] = {
        {0, "", false, "Event List : Trk 1 "},
        {11, "Lead", false, "Event List : Trk 12 : Lead"},
        {63, "", true, "Event List:64"},
        {4, "Gr\xc3\xbcn", false, "Event List : Trk 5  : Gr\u00fcn"}, // UTF-8
        {4, "Gr\xfcn", false, "Event List : Trk 5  : Gr\u00fcn"},     // Latin-1
    };
    for (const Case& c : cases) {
        set_fixed_text(track_records[c.track].name, c.name);
        EXPECT_EQ(ViewTitleText("Event List", c.track, c.iconic), QString::fromUtf8(c.want));
    }
    // A name that fills its field with no terminator is cut at the field.
    std::memset(track_records[1].name, 'x', TRACK_NAME_LEN);
    // The field is full of "x" with no terminator, so the label must stop after TRACK_NAME_LEN
    // characters and not read on into the record.
    EXPECT_EQ(TrackLabel(1), "Trk 2  : " + QString(TRACK_NAME_LEN, 'x'));
    set_fixed_text(track_records[9].name, "Horns");
    // Channel 0 is shown as 1 and padded like the track number; the icon's caption leaves the
    // channel out.
    EXPECT_EQ(ViewTitleChannelText("Controllers", 9, 0, false), "Controllers : Trk 10 Ch 1  : Horns");
    EXPECT_EQ(ViewTitleChannelText("Controllers", 9, 15, true), "Controllers:10");
    // The faders show no track.
    EXPECT_EQ(open(VK_FADERS)->windowTitle(), "Faders");
}

// Expected rectangles of the own tiling for n = 1..7 views in the area above
// the icons of the fixed views: rows of m = floor(sqrt(n)) views, the last
// rows one more.
TEST_F(Views, TilingOfOneToSevenViews) {
    // Entry n - 1 lists the views in each row. For n = 5, m is 2 and 5 / 2 gives two rows, the
    // last with the extra view: 2, 3. For n = 7 three rows come out as 2, 2, 3.
    const std::vector<std::vector<int>> rows_of = {
        {1}, {1, 1}, {1, 1, 1}, {2, 2}, {2, 3}, {2, 2, 2}, {2, 2, 3},
    };
    // Puts the icons in their places first, because the top of the Track Sheet's icon is the lower
    // edge of the area tiled below.
    ArrangeIcons(mdi.get());
    const QSize area(mdi->viewport()->width(), TrackSheetWindow()->geometry().top());
    // Guards against an icon left higher up, which would make every expected rectangle wrong.
    ASSERT_GT(area.height(), 400);
    for (int n = 1; n <= 7; ++n) {
        SCOPED_TRACE(n);
        std::vector<QMdiSubWindow*> views;
        for (int i = 0; i < n; ++i) views.push_back(open(VK_NOTE_EDITOR));
        for (bool vertical : {false, true}) {
            if (vertical)
                TileVertical(mdi.get());
            else
                TileHorizontal(mdi.get());
            const auto& rows = rows_of[static_cast<std::size_t>(n - 1)];
            const int r = static_cast<int>(rows.size());
            std::size_t next = 0;
            for (int i = 0; i < r; ++i) {
                const int cols = rows[static_cast<std::size_t>(i)];
                for (int k = 0; k < cols; ++k) {
                    QRect want;
                    if (!vertical) {
                        // Five views in an area of 900 by 500: two rows of 250, the first with two
                        // views 450 wide, the second with three of 300. Pixels left over by the
                        // division stay unused.
                        const int h = area.height() / r, w = area.width() / cols;
                        want = QRect(w * k, i * h, w, h);
                    } else {
                        // The same split with the axes exchanged: in 900 by 500, five views make
                        // two columns of 450, the first with views 250 high, the second with views
                        // 166 high.
                        const int w = area.width() / r, h = area.height() / cols;
                        want = QRect(i * w, h * k, w, h);
                    }
                    // next runs on across the rows, so the views have to be placed in the order
                    // they were opened.
                    EXPECT_EQ(views[next++]->geometry(), want) << (vertical ? "vertical " : "") << i << "," << k;
                }
            }
        }
        // The next round opens its own n views, so these have to be gone first.
        CloseAllViews();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(Views, TilingSkipsIconsAndKeepsTheirRowFree) {
    QMdiSubWindow* a = open(VK_NOTE_EDITOR);
    QMdiSubWindow* b = open(VK_EVENT_LIST);
    QMdiSubWindow* maxed = open(VK_STAFF);
    maxed->showMaximized();
    TileHorizontal(mdi.get());
    // Tiling has to take a maximised view back to normal, or it would cover the others.
    EXPECT_FALSE(maxed->isMaximized());
    // The three fixed views are icons along the bottom.
    int icon_top = TrackSheetWindow()->geometry().top();
    // bottom() of a QRect is the last row inside it, hence height - 1.
    EXPECT_EQ(TrackSheetWindow()->geometry().bottom(), mdi->viewport()->height() - 1);
    EXPECT_EQ(SongEditorWindow()->geometry().top(), icon_top);
    EXPECT_GT(SongEditorWindow()->geometry().left(), TrackSheetWindow()->geometry().left());
    // Three views give m = 1 and so three rows, each the full width; the icons take no place in
    // the grid.
    const int h = icon_top / 3;
    EXPECT_EQ(a->geometry(), QRect(0, 0, mdi->viewport()->width(), h));
    EXPECT_EQ(b->geometry(), QRect(0, h, mdi->viewport()->width(), h));
    EXPECT_EQ(maxed->geometry(), QRect(0, 2 * h, mdi->viewport()->width(), h));

    // The icons stay along the bottom when the area changes size.
    mdi->resize(1000, 700);
    // The icons are moved in answer to the resize, which has to be processed first.
    QApplication::processEvents();
    EXPECT_EQ(TempoMapWindow()->geometry().bottom(), mdi->viewport()->height() - 1);
    // Read again, as the larger area has moved the row of icons down.
    icon_top = TrackSheetWindow()->geometry().top();

    // Cascade: each view one title bar further, the active one in front.
    mdi->setActiveSubWindow(a);
    CascadeViews(mdi.get());
    EXPECT_LT(b->geometry().topLeft().x(), maxed->geometry().topLeft().x());
    EXPECT_GT(a->geometry().topLeft().y(), maxed->geometry().topLeft().y());
    EXPECT_EQ(a->geometry().size(), b->geometry().size());
    EXPECT_LE(a->geometry().bottom(), icon_top);
}

// The engine's position message, through the installed hooks: the timed
// views are told (posted), the Tempo Map, the Song Editor and the faders at
// once.
TEST_F(Views, APositionMessageMovesTheViewsThatFollowThePosition) {
    std::map<int, QMdiSubWindow*> v;
    for (int code = VK_FIRST_TABLE; code <= VK_LAST_TABLE; ++code) v[code] = open(code);
    // A second note editor, as an icon, shows that position messages pass icons by even for a kind
    // that gets them when shown.
    QMdiSubWindow* iconic_editor = open(VK_NOTE_EDITOR, true);
    clear_all();
    InstallViewHooks();
    // The driver counts as running just for this one message.
    drv_set(DP_RUNNING, 1);
    engine_message(DM_POSITION, 0, 960);
    drv_set(DP_RUNNING, 0);
    EXPECT_EQ(song_pos, 960u);
    // Sent ones have arrived before the loop runs.
    EXPECT_EQ(rec(TempoMapWindow())->got.size(), 1u);
    EXPECT_EQ(rec(SongEditorWindow())->got.size(), 1u);
    ASSERT_EQ(rec(v[VK_FADERS])->got.size(), 1u);
    EXPECT_EQ(rec(v[VK_FADERS])->got[0].id, VN_POSITION);
    // The timed views' message is posted, so nothing may have arrived yet.
    EXPECT_TRUE(rec(v[VK_STAFF])->got.empty());
    deliver();
    // The hooks are global, so they come out before an ASSERT below can leave the test early.
    RemoveViewHooks();
    for (int code : {1, 2, 3, 4, 5, 6, 8}) {
        ASSERT_EQ(rec(v[code])->got.size(), 1u) << code;
        EXPECT_EQ(rec(v[code])->got[0].id, VN_POSITION);
        // The engine's position concerns no single track, hence -1.
        EXPECT_EQ(rec(v[code])->got[0].track, -1);
    }
    EXPECT_TRUE(rec(iconic_editor)->got.empty());
    EXPECT_TRUE(rec(TrackSheetWindow())->got.empty());
    // Puts the engine back, as the message has moved its position to 960.
    engine_clear_state();
}

// Announcements of the store become broadcasts, gathered over a burst.
TEST_F(Views, SongChangesReachTheViewsOnceABurst) {
    std::map<int, QMdiSubWindow*> v;
    for (int code = VK_FIRST_TABLE; code <= VK_LAST_TABLE; ++code) v[code] = open(code);
    // The fixed views are shown, since as icons they would be passed over and the table could not
    // tell the cases apart.
    TrackSheetWindow()->showNormal();
    SongEditorWindow()->showNormal();
    TempoMapWindow()->showNormal();
    InstallViewHooks();
    struct Case {
        const char* what;
        std::vector<SongChange> changes;
        int id;            // what a note editor gets (0: nothing)
        int track, rescan;
        bool faders, track_sheet, tempo_map;
    };
    // Repeated changes of one track keep its number, changes of two become -1. A change of the
    // whole song swallows the single track's change before it and asks for a rescan. The conductor
    // case has id 0: a note editor is not told of it at all.
    const std::vector<Case> cases = {
        {"one track's events", {{ChangeKind::Events, 3, 0, 10}, {ChangeKind::Events, 3, 5, 90}}, VN_DATA, 3, 0, false, true, false},
        {"two tracks' events", {{ChangeKind::Events, 2, 0, 10}, {ChangeKind::Events, 5, 0, 10}}, VN_DATA, -1, 0, false, true, false},
        {"a track's settings", {{ChangeKind::TrackSettings, 4, 0, 0}}, VN_TITLE, 4, 0, true, true, false},
        {"the meter", {{ChangeKind::Meter, -1, 0, WHOLE_SONG_END}}, VN_DATA, -1, 1, false, true, true},
        {"the conductor", {{ChangeKind::Conductor, -1, 0, 100}}, 0, 0, 0, false, false, true},
        {"the whole song", {{ChangeKind::Events, 1, 0, 1}, {ChangeKind::Song, -1, 0, WHOLE_SONG_END}}, VN_DATA, -1, 1, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_all();
        // Five hundred rounds stand for a long edit; however many changes are announced, each view
        // may be told once.
        for (int i = 0; i < 500; ++i)
            for (const SongChange& ch : c.changes) notify_song_changed(ch);
        EXPECT_TRUE(rec(v[VK_NOTE_EDITOR])->got.empty()); // nothing inside the edit
        deliver();
        const auto& got = rec(v[VK_NOTE_EDITOR])->got;
        // Checks the count before got[0] is read; the conductor case expects none.
        ASSERT_EQ(got.size(), c.id ? 1u : 0u);
        if (c.id) {
            EXPECT_EQ(got[0].id, c.id);
            EXPECT_EQ(got[0].track, c.track);
            EXPECT_EQ(got[0].rescan, c.rescan);
        }
        EXPECT_EQ(rec(v[VK_FADERS])->got.size(), c.faders ? 1u : 0u);
        EXPECT_EQ(rec(TrackSheetWindow())->got.size(), c.track_sheet ? 1u : 0u);
        EXPECT_EQ(rec(TempoMapWindow())->got.size(), c.tempo_map ? 1u : 0u);
    }
    RemoveViewHooks();
    clear_all();
    // With the hooks out the same announcement must reach nobody.
    notify_song_changed({ChangeKind::Song, -1, 0, WHOLE_SONG_END});
    deliver();
    EXPECT_TRUE(rec(v[VK_NOTE_EDITOR])->got.empty());
}

// Draws one cell into an image on a known backdrop and probes single pixels. The cell starts at
// (10, 10) and is 60 by 16, so it covers x 10 to 69 and y 10 to 25.
TEST(DrawCell, ModesFillAndInkAsTheyShould) {
    const QPalette pal = QApplication::palette();
    const QColor window = pal.color(QPalette::Base), text = pal.color(QPalette::Text);
    const QColor red(200, 0, 0), backdrop(10, 120, 10);
    struct Case {
        int mode;
        QColor colour;
        QImage::Format format;
        QColor fill;  // a corner of the cell (the backdrop when not filled)
        QColor ink;   // the text
    };
    // A highlighted cell is filled with the text colour and inked in the colour asked for. In the
    // second case the two are the same and the text would vanish, so it is drawn in the window
    // colour. A label is not filled and ignores the colour asked for.
    const Case cases[] = {
        {CELL_HIGHLIGHT, red, QImage::Format_RGB32, text, red},
        {CELL_HIGHLIGHT, text, QImage::Format_RGB32, text, window},
        {CELL_NORMAL, red, QImage::Format_RGB32, window, red},
        {CELL_LABEL, red, QImage::Format_RGB32, backdrop, text},
        {CELL_GREY, red, QImage::Format_RGB32, QColor(192, 192, 192), red},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        QImage img(120, 40, c.format);
        img.fill(backdrop);
        {
            QPainter p(&img);
            // The string is much wider than 60 pixels, so it would run over the right edge if it
            // were not clipped.
            DrawCell(p, 10, 10, "WWWWWWWWWWWWWWWWWWWW", c.mode, c.colour, 60, 16);
        }
        // A pixel just inside the lower right corner shows the fill.
        EXPECT_EQ(img.pixelColor(68, 24), c.fill);
        EXPECT_EQ(img.pixelColor(9, 9), backdrop);    // nothing outside the cell
        EXPECT_EQ(img.pixelColor(75, 15), backdrop);  // the text is clipped
        bool inked = false;
        // Antialiased edges have mixed colours, so the search goes over the whole cell for one
        // pixel of the pure ink colour and stops at the first.
        for (int y = 10; y < 26 && !inked; ++y)
            for (int x = 10; x < 70 && !inked; ++x) inked = img.pixelColor(x, y) == c.ink;
        EXPECT_TRUE(inked);
    }
    // On a two-colour device a grey cell is a highlighted one in the window colour.
    QImage mono(120, 40, QImage::Format_Mono);
    mono.fill(1);
    {
        QPainter p(&mono);
        DrawCell(p, 10, 10, "", CELL_GREY, red, 60, 16);
    }
    // The text is empty, so this pixel inside the cell can only come from the fill; the one at (5,
    // 5) lies outside and has to differ.
    EXPECT_EQ(mono.pixelColor(40, 20), text);
    EXPECT_NE(mono.pixelColor(5, 5), text);
}

// Waits are counted: the first BeginWait sets the cursor and the EndWait that brings the count
// back to 0 removes it.
TEST_F(Views, NestedWaitsShowOneHourglass) {
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    BeginWait();
    BeginWait();
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EndWait();
    // One of the two waits is still open, so the cursor stays.
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    EndWait();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // A stray EndWait does not spoil the next wait.
    EndWait();
    // The count stops at 0. At -1 the next BeginWait would only bring it back to 0 and show no
    // cursor.
    EXPECT_EQ(busyDepth, 0);
    BeginWait();
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    EndWait();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

} // namespace
} // namespace quavero
