/*
 * Supplies the views with captions, a nested busy state and a cell painter. Captions get the track
 * name through track_name() and StoreTextToQString(). BeginWait() and EndWait() share busyDepth
 * and wait_grabber and have to be called in pairs. DrawCell() works out fill and ink from the mode
 * and the application's palette, and leaves the painter's state as it was.
 */
#include "shell/view_helpers.h"

#include <QApplication>
#include <QCursor>
#include <QMdiSubWindow>
#include <QPaintDevice>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QStringDecoder>

#include <cstring>

#include "store/track_table.h"

namespace quavero {

QString StoreTextToQString(const char* bytes, int max_len) {
    if (!bytes || max_len <= 0) return {};
    // strnlen() stops at max_len, so a field filled to its last byte is not read past its end.
    const auto n = static_cast<qsizetype>(strnlen(bytes, static_cast<std::size_t>(max_len)));
    // Stateless makes a sequence cut off at the end count as an error; otherwise the decoder would
    // hold it back for a next call and the Latin-1 fallback would not be taken.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(bytes, n));
    if (!utf8.hasError()) return text;
    return QString::fromLatin1(bytes, n);
}

namespace {

// "%-2d": the number left-aligned in a field of two.
QString number2(int n) { return QString::number(n).leftJustified(2, QLatin1Char(' ')); }

bool valid_track(int track) { return track >= 0 && track < NUM_TRACKS; }

// A track outside the table has an empty name, so its caption shows the number alone.
QString track_name(int track) {
    if (!valid_track(track)) return {};
    return StoreTextToQString(track_records[track].name, TRACK_NAME_LEN);
}

} // namespace

QString TrackLabel(int track) {
    // Track 4 named "Bass" gives "Trk 5  : Bass", the number padded to two places.
    QString label = QStringLiteral("Trk ") + number2(track + 1);
    const QString name = track_name(track);
    if (!name.isEmpty()) label += QStringLiteral(" : ") + name;
    return label;
}

QString ViewTitleText(const QString& view_name, int track, bool iconic) {
    if (iconic) return view_name + QLatin1Char(':') + QString::number(track + 1);
    return view_name + QStringLiteral(" : ") + TrackLabel(track);
}

QString ViewTitleChannelText(const QString& view_name, int track, int channel, bool iconic) {
    if (iconic) return view_name + QLatin1Char(':') + QString::number(track + 1);
    QString label = QStringLiteral("Trk ") + number2(track + 1) + QStringLiteral(" Ch ") +
                    number2(channel + 1);
    const QString name = track_name(track);
    if (!name.isEmpty()) label += QStringLiteral(" : ") + name;
    return view_name + QStringLiteral(" : ") + label;
}

void SetViewTitle(QMdiSubWindow* view, const QString& view_name, int track) {
    if (!view) return;
    view->setWindowTitle(ViewTitleText(view_name, track, view->isMinimized()));
}

void SetViewTitleChannel(QMdiSubWindow* view, const QString& view_name, int track, int channel) {
    if (!view) return;
    view->setWindowTitle(ViewTitleChannelText(view_name, track, channel, view->isMinimized()));
}

int busyDepth = 0;

namespace {
QPointer<QWidget> wait_grabber;
}

void BeginWait() {
    // The depth counts downwards: 0 is idle, -1 the outermost wait, -2 one nested in it. Only the
    // step from 0 to -1 sets the cursor, and only the step back to 0 restores it.
    --busyDepth;
    if (busyDepth != -1) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Clicks elsewhere during a long operation go to the window that runs it.
    if (QWidget* w = QApplication::activeWindow()) {
        w->grabMouse();
        // Remembered because another window may be active by the time of EndWait(); the pointer
        // becomes null if this one is deleted meanwhile.
        wait_grabber = w;
    }
}

void EndWait() {
    // Unbalanced calls would leave the count off by one and the next wait
    // without an hourglass.
    if (busyDepth >= 0) return;
    ++busyDepth;
    if (busyDepth != 0) return;
    if (wait_grabber) wait_grabber->releaseMouse();
    wait_grabber = nullptr;
    QApplication::restoreOverrideCursor();
}

void DrawCell(QPainter& p, int y, int x, const QString& text, int mode, QColor colour, int width,
              int height) {
    const QPalette pal = QApplication::palette();
    const QColor window = pal.color(QPalette::Base);
    const QColor window_text = pal.color(QPalette::Text);
    if (!colour.isValid()) colour = window_text;
    // Fewer than 16 colours: a device of less than 4 bits a pixel.
    const bool few_colours = p.device() && p.device()->depth() < 4;
    // Such a device gets a highlighted cell instead of grey, with the text in the window colour on
    // a fill of the text colour.
    if (mode == CELL_GREY && few_colours) {
        mode = CELL_HIGHLIGHT;
        colour = window;
    }
    const QRect cell(x, y, width, height);
    QColor fill;
    QColor ink;
    switch (mode) {
    case CELL_HIGHLIGHT:
        fill = window_text;
        // Text in the window text colour would vanish on this fill, so it takes the window colour.
        ink = colour == window_text ? window : colour;
        break;
    case CELL_NORMAL:
        fill = window;
        ink = few_colours ? window_text : colour;
        break;
    case CELL_GREY:
        fill = QColor(192, 192, 192);
        ink = colour;
        break;
    default: // label
        // fill stays invalid here, so a label is drawn over whatever is already in the cell.
        ink = window_text;
        break;
    }
    p.save();
    // Intersecting keeps a clip the caller has set, where replacing it would let the cell paint
    // outside.
    p.setClipRect(cell, Qt::IntersectClip);
    if (fill.isValid()) p.fillRect(cell, fill);
    p.setPen(ink);
    p.drawText(cell, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip, text);
    p.restore();
}

} // namespace quavero
