// Saves pictures of the frame and of each of its menus as PNG files, to
// look at what the user sees: shell_screenshots DIR [SONG]
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QTest>

#include <cstdio>
#include <cstdlib>

#include "shell/frame_window.h"
#include "shell/program.h"
#include "store/song_header.h"

namespace {

// Turns a menu text into a file name part: the mnemonic mark goes, spaces become hyphens, so
// "Track &Sheet" gives "track-sheet".
QString file_name(const QString& text) {
    QString s = text;
    s.remove('&');
    s.replace(' ', '-');
    return s.toLower();
}

// The frame with an open menu drawn where it opens.
QImage frame_with_menu(quavero::FrameWindow& frame, QMenu* menu, QPoint at) {
    // A popup menu is a window of its own and is missing from the frame's grab, so it is grabbed
    // separately and painted at its global position mapped into the frame.
    QImage image = frame.grab().toImage();
    QPainter p(&image);
    p.drawPixmap(frame.mapFromGlobal(at), menu->grab());
    return image;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: shell_screenshots DIR [SONG]\n");
        return 2;
    }
    // Qt picks its platform when the QApplication is constructed, so the variable has to be set
    // before that.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);
    QApplication app(argc, argv);
    quavero::Program program;
    quavero::StartOptions options;
    options.message_boxes = false;
    quavero::DriverConfig driver;
    driver.backends = {quavero::DriverBackend::Virtual};
    options.driver = driver;
    if (argc > 2) options.file = argv[2];
    if (!program.start(options)) {
        std::fprintf(stderr, "start-up failed: %s\n", program.failure().c_str());
        return 1;
    }
    quavero::FrameWindow& frame = *program.frame();
    frame.resize(800, 600);
    QTest::qWait(50);
    frame.grab().save(dir + "/frame.png");
    int n = 0;
    for (QAction* top : frame.menuBar()->actions()) {
        QMenu* menu = top->menu();
        const QPoint at = frame.menuBar()->mapToGlobal(frame.menuBar()->actionGeometry(top).bottomLeft());
        // popup() returns at once, unlike exec(), so the loop can go on to take the picture; the
        // short wait lets the menu be laid out and shown.
        menu->popup(at);
        QTest::qWait(20);
        const QString name = QString("%1/menu-%2-%3.png").arg(dir).arg(n++).arg(file_name(top->text()));
        frame_with_menu(frame, menu, at).save(name);
        for (QAction* sub : menu->actions()) {
            if (!sub->menu()) continue;
            const QPoint sub_at = menu->mapToGlobal(menu->actionGeometry(sub).topRight());
            sub->menu()->popup(sub_at);
            QTest::qWait(20);
            // The parent menu is painted first and the submenu over it, as they overlap on screen.
            QImage image = frame_with_menu(frame, menu, at);
            QPainter p(&image);
            p.drawPixmap(frame.mapFromGlobal(sub_at), sub->menu()->grab());
            // The painter has to let go of the image before it is saved.
            p.end();
            // n was already advanced for the parent, so n - 1 gives a submenu its parent's number:
            // menu-0-... for both.
            image.save(QString("%1/menu-%2-%3.png").arg(dir).arg(n - 1).arg(file_name(sub->text())));
            sub->menu()->close();
        }
        menu->close();
        QTest::qWait(10);
    }
    std::printf("%d menus saved in %s\n", n, argv[1]);
    program.shut_down();
    return 0;
}
