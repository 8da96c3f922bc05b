// install: copies the software from its distribution disks.
#include <QApplication>

#include <cstdio>

#include "install/fsops.h"
#include "install/headless.h"
#include "install/program.h"
#include "install/qt_frontend.h"

int main(int argc, char** argv) {
    using namespace install;
    Options o;
    const int early = handle_command_line(std::vector<std::string>(argv + 1, argv + argc), o);
    if (early >= 0) return early;
    InstanceLock lock(lock_path());
    if (!lock.acquired()) {
        std::fprintf(stderr, "install: another installation is running\n");
        return OUTCOME_RUNNING;
    }
    Settings s = settings_for(o);
    // The first disk is where the installer started, unless told otherwise.
    o.disks.emplace(1, s.source);
    if (o.headless) {
        HeadlessFrontend fe(o);
        return Installer(fe, s).run();
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("install"));
    QtFrontend fe(o);
    return Installer(fe, s).run();
}
