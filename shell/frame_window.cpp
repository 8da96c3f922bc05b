#include "shell/frame_window.h"

#include <QMdiArea>
#include <QVBoxLayout>

namespace quavero {

FrameWindow::FrameWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle("Quavero");
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    transport_ = new QWidget(central);
    transport_->setFixedHeight(40);
    mdi_ = new QMdiArea(central);
    layout->addWidget(transport_);
    layout->addWidget(mdi_, 1);
    setCentralWidget(central);
    resize(800, 600);
}

} // namespace quavero
