#pragma once
// The Track Sheet: one row per track, one column per setting, painted by
// hand. Selection, keys and steps follow the rules of engine/track_commands;
// this widget draws them and opens the dialogs.
#include <QFont>
#include <QStaticText>
#include <QWidget>

#include <array>
#include <functional>
#include <string>

#include "store/song_changes.h"
#include "store/track_record.h"

class QTimer;
class QScrollBar;

namespace quavero {

class TrackSheet : public QWidget {
    Q_OBJECT
public:
    explicit TrackSheet(QWidget* parent = nullptr);
    ~TrackSheet() override;

    // Geometry, for tests and the popup menu.
    int char_width() const { return char_width_; }
    int row_height() const { return row_height_; }
    int row_y(int row) const; // row 1 is the first track row, 0 the header
    int row_at(int y) const;  // visible row index under y, at least 0
    int column_x(int column) const; // -1 number .. 12 Events, unscrolled
    int column_at(int x) const;     // editable column under x, or -1
    QRect row_rect(int visible_row) const;

    // Repaints the visible rows (nothing when minimised).
    void redraw_rows();
    // Only the rows whose selection differs from what was drawn.
    void redraw_selection();
    // Shows the first column and the cursor's top row after the cursor was
    // reset from outside (a new song): scroll bars and the whole client area.
    void show_from_start();

    // Commands 1110..1117 of the popup, passed on to the frame.
    std::function<void(int command)> on_view_command;
    // Keys the sheet does not use go to the transport.
    std::function<void(QKeyEvent*)> on_transport_key;
    // Enter or a double click on a cell; the default opens the dialogs.
    std::function<void(int column)> on_edit_cell;

    int paints = 0; // for tests: paint events handled

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void compute_columns();
    void update_scroll_ranges();
    void edit_cell();
    void after_cursor_move();
    QRect client_rect() const; // the area without the scroll bars

    QFont font_;
    int char_width_ = 7;
    int row_height_ = 14;
    std::array<int, 14> col_x_{}; // number, 0..11, Events
    int events_width_ = 0;
    int scroll_x_ = 0;
    std::array<std::uint8_t, 64> row_cache_{};
    int painted_top_ = -1;    // top track and cursor column of the last paint
    int painted_column_ = -1;
    struct CellText {
        std::string bytes;
        QStaticText text;
        bool valid = false;
    };
    std::array<std::array<CellText, 14>, 64> cells_;
    // What each row's texts were built from.
    struct RowSource {
        unsigned char record[sizeof(TrackRecord)];
        std::uint32_t events = 0;
        bool solo = false;
        bool valid = false;
    };
    std::array<RowSource, 64> sources_{};
    QTimer* auto_timer_ = nullptr;
    QScrollBar* vbar_ = nullptr;
    QScrollBar* hbar_ = nullptr;
    SongChangeSubscription changes_;
};

// Closing the window that holds the sheet only minimises it.
void minimize_on_close(QWidget* window);

} // namespace quavero
