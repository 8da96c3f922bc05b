#pragma once
// The frame window: the transport strip above the area that holds the views.
#include <QMainWindow>

class QMdiArea;

namespace quavero {

class FrameWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit FrameWindow(QWidget* parent = nullptr);
    QMdiArea* mdi_area() const { return mdi_; }
    QWidget* transport_strip() const { return transport_; }

private:
    QWidget* transport_ = nullptr;
    QMdiArea* mdi_ = nullptr;
};

} // namespace quavero
