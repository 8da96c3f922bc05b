// The dialogs of settings, files, bookmarks and comments filled as a user
// sees them. With QUAVERO_SCREENSHOTS=DIR each is saved there as a PNG.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "files/bank_macros.h"
#include "shell/bookmarks_dialog.h"
#include "shell/comments.h"
#include "shell/comments_window.h"
#include "shell/file_dialog.h"
#include "shell/setup_dialogs.h"
#include "shell/table_dialog.h"
#include "shell/template_dialog.h"
#include "shell/user_settings.h"
#include "store/bookmarks.h"
#include "store/timebase.h"
#include "tests/shell/config_fixture.h"
#include "tests/support/song_fixture.h"

namespace quavero {
namespace {

// Shrinks or grows the widget to its natural size and renders it without needing it on screen. The
// lower bounds of 100 by 60 catch a dialog that came up empty or collapsed; these checks run even
// when no pictures are saved.
void picture(QWidget& w, const char* name) {
    w.adjustSize();
    const QPixmap p = w.grab();
    EXPECT_GT(p.width(), 100) << name;
    EXPECT_GT(p.height(), 60) << name;
    if (const char* dir = std::getenv("QUAVERO_SCREENSHOTS")) {
        std::filesystem::create_directories(dir);
        EXPECT_TRUE(p.save(QString::fromUtf8(dir) + "/" + name + ".png")) << name;
    }
}

TEST(SettingsPictures, FileDialogsBookmarksCommentsAndSetup) {
    test::reset_song();
    test::ConfigDir cfg;
    const std::string songs = cfg.path("My Songs");
    std::filesystem::create_directories(songs + "/Demos");
    std::filesystem::create_directories(songs + "/2026 sessions");
    for (const char* f : {"Blues in F.sng", "ballad.SNG", "groove.mid", "Take 3.sng"}) test::write_text(songs + "/" + f, "x");
    // The three file dialogs below get the address of this one string, so it has to outlive them.
    std::string dir = songs;
    {
        FileDialog d(FileDialogKind::SongOpen, "*.SNG", QString(), "", &dir, nullptr);
        d.file_list()->setCurrentRow(1);
        picture(d, "SONGOPEN");
    }
    {
        FileDialog d(FileDialogKind::SongSave, "*.SNG", QStringLiteral("Save Song or MIDI File"), "Blues in F.sng",
                     &dir, nullptr);
        picture(d, "SONGSAVE");
    }
    {
        FileDialog d(FileDialogKind::Save, "*.LAY", QStringLiteral("Save Screen Layout"), "", &dir, nullptr);
        picture(d, "FILEOPEN");
    }
    // Bookmarks are global, so any left by an earlier test would show up in the picture.
    clear_bookmarks();
    add_bookmark("Intro", 0);
    add_bookmark("Verse 1", bbt_to_ticks({9, 1, 0}));
    add_bookmark("Guitar solo (long)", bbt_to_ticks({33, 3, 240}));
    {
        BookmarksDialog d(nullptr);
        d.list()->setCurrentRow(1);
        picture(d, "EDITBOOKMARKS");
    }
    {
        TemplateDialog d("EDITBOOKMARK", nullptr);
        picture(d, "EDITBOOKMARK");
    }
    {
        // Two entries, each a name line followed by its macro line, give the setup dialog
        // equipment names to list.
        const std::string macros = "Roland Sound Canvas\nHEX CH B0 0 HH 0\nKorg M1\nHEX CH C0 40\n";
        parse_bank_macros(macros.data(), macros.size(), "banksel.mac");
        // The dialog call below does not return until the dialog is closed, so the picture is
        // taken from a zero timer queued beforehand, and reject() ends the dialog.
        QTimer::singleShot(0, [] {
            if (QDialog* d = ActiveTableDialog()) {
                picture(*d, "USER_SETUP");
                d->reject();
            }
        });
        UserSetupDialog(nullptr);
        clear_bank_macros();
    }
    {
        // The same scheme, but the box is found by searching the visible top-level windows, as
        // AboutDialog hands out no pointer while it is open.
        QTimer::singleShot(0, [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<TemplateDialog*>(w); d && d->isVisible()) {
                    // Only the first eight characters are compared, so a new version number does
                    // not break the test.
                    EXPECT_EQ(d->control_as<QLabel>(100)->text().left(8).toStdString(), "Version ");
                    picture(*d, "ABOUTBOX");
                    d->done(0);
                }
        });
        AboutDialog(nullptr);
    }
    {
        SetCommentsText("Recorded 22 Dec.\nTake 3 has the best solo; bass re-done at bar 17.");
        CommentsWindow* w = OpenComments(nullptr);
        // Given a fixed size here instead of going through picture(), which would resize the
        // window to its natural size.
        w->resize(480, 240);
        const QPixmap p = w->grab();
        if (const char* d = std::getenv("QUAVERO_SCREENSHOTS")) p.save(QString::fromUtf8(d) + "/COMMENTS.png");
        // This window stays open after OpenComments returns, so the test deletes it, and does so
        // before the text is cleared.
        delete w;
        ClearComments();
    }
    clear_bookmarks();
}

} // namespace
} // namespace quavero
