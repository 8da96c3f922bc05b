#pragma once
// The progress meter: a bar showing a position as a share of a maximum.
#include <QWidget>

namespace install {

class Meter : public QWidget {
public:
    explicit Meter(QWidget* parent = nullptr);
    void setMaximum(unsigned maximum);
    void setPosition(unsigned position);
    unsigned maximum() const { return max_; }
    unsigned position() const { return pos_; }
    // The filled share, 0..1; an empty bar while the maximum is 0.
    double fraction() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    unsigned max_ = 0, pos_ = 0;
};

} // namespace install
