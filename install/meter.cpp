/*
 * Draws a horizontal bar filled in proportion to the position, with the percentage centred on it.
 * The setters store a number and ask for a repaint through update(), so Qt may merge several
 * changes into one later paintEvent, which takes both the bar's width and the figure from
 * fraction().
 */
#include "install/meter.h"

#include <QPainter>

namespace install {

Meter::Meter(QWidget* parent) : QWidget(parent) { setMinimumHeight(22); }

void Meter::setMaximum(unsigned maximum) {
    max_ = maximum;
    update();
}

void Meter::setPosition(unsigned position) {
    pos_ = position;
    update();
}

double Meter::fraction() const {
    if (max_ == 0) return 0.0;
    // Testing first caps a position beyond the maximum at 1.0, so the bar cannot overrun.
    return pos_ >= max_ ? 1.0 : static_cast<double>(pos_) / max_;
}

QSize Meter::sizeHint() const { return {320, 24}; }

void Meter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect().adjusted(0, 0, -1, -1);
    p.fillRect(r, palette().base());
    // In a widget 320 wide r is 319 wide, so one half gives 0.5 * 318 + 0.5 = 159.5, cut to 159
    // pixels.
    const int filled = static_cast<int>(fraction() * (r.width() - 1) + 0.5);
    if (filled > 0) p.fillRect(QRect(r.left() + 1, r.top() + 1, filled, r.height() - 1), palette().highlight());
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(r);
    const QString text = QStringLiteral("%1%").arg(static_cast<int>(fraction() * 100 + 0.5));
    // The figure reads on both halves of the bar.
    p.setPen(palette().color(QPalette::Text));
    // The text is drawn twice in one place, clipped here to the unfilled part and below to the
    // filled part, so its colour changes exactly at the bar's edge.
    p.setClipRect(QRect(r.left() + 1 + filled, r.top(), r.width(), r.height() + 1));
    p.drawText(r, Qt::AlignCenter, text);
    p.setPen(palette().color(QPalette::HighlightedText));
    p.setClipRect(QRect(r.left(), r.top(), filled + 1, r.height() + 1));
    p.drawText(r, Qt::AlignCenter, text);
}

} // namespace install
