#include <QApplication>

#include "shell/frame_window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    quavero::FrameWindow frame;
    frame.show();
    return app.exec();
}
