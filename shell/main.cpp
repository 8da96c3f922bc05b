/*
 * Runs the program from its command line to its exit code. Arguments are handled first, so help
 * and version answers need no display; then the display is checked, Qt is started, and Program is
 * started, run and shut down. Bad arguments return 2, start-up failures return 1, and otherwise
 * the event loop's result is returned.
 */
#include <QApplication>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/version.h"
#include "shell/program.h"
#include "shell/program_args.h"

namespace {

QtMessageHandler qt_default_handler = nullptr;

// Qt ends the process with abort() when it cannot start its platform (no
// display reachable): say so and exit 1 instead of dumping core.
void message_handler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "quavero: %s\n", text.toLocal8Bit().constData());
        std::fflush(stderr);
        // Leaves before Qt reaches its abort(). _exit() runs no destructors or exit handlers and
        // flushes no streams, hence the fflush() above.
        _exit(1);
    }
    if (qt_default_handler) qt_default_handler(type, context, text);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    quavero::ProgramArgs options;
    std::string error;
    if (!quavero::parse_program_args(args, options, error)) {
        std::fprintf(stderr, "quavero: %s\n%s", error.c_str(), quavero::program_usage());
        return 2;
    }
    if (options.help) {
        std::fputs(quavero::program_usage(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("quavero %s\n", QUAVERO_VERSION);
        return 0;
    }
    std::string why;
    if (!quavero::display_available(why)) {
        std::fprintf(stderr, "quavero: %s\n", why.c_str());
        return 1;
    }
    // Installed before QApplication is constructed, because a platform failure is reported from
    // inside that constructor.
    qt_default_handler = qInstallMessageHandler(message_handler);
    // Qt sees only the program name: the command line is ours.
    int qt_argc = 1;
    // QApplication keeps references to the count and this array, so both must outlive app.
    char* qt_argv[] = {argv[0], nullptr};
    QApplication app(qt_argc, qt_argv);
    QApplication::setApplicationName("Quavero");
    QApplication::setApplicationVersion(QUAVERO_VERSION);

    quavero::Program program;
    quavero::StartOptions start;
    start.file = options.file;
    if (!program.start(start)) {
        std::fprintf(stderr, "quavero: %s\n", program.failure().c_str());
        return 1;
    }
    // Here start() has succeeded, so shut_down() is called even though the event loop never runs.
    if (program.quit_at_once()) {
        std::fprintf(stderr, "quavero: %s\n", program.failure().c_str());
        program.shut_down();
        return 1;
    }
    const int rc = QApplication::exec();
    program.shut_down();
    return rc;
}
