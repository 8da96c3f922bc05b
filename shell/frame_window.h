#pragma once
// The frame window: the menus, the transport strip above the area that
// holds the views, the dispatch of every command, help mode and the
// "Save current changes?" question when it closes.
#include <QMainWindow>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

class QMdiArea;
class QMenu;
class QAction;
class QTimer;
class QStyle;

namespace quavero {

class FrameWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit FrameWindow(QWidget* parent = nullptr);
    ~FrameWindow() override;

    QMdiArea* mdi_area() const { return mdi_; }
    QWidget* transport_strip() const { return transport_; }
    // The action of a command id (menu items and accelerators), or nullptr.
    QAction* action(int id) const;
    // The top-level popups in menu order.
    const std::vector<QMenu*>& popups() const { return popups_; }

    // Enables, greys, checks and renames every item from the current state.
    void refresh_menu_state();
    // One command from a menu, a key or a test: help mode, the greyed rule,
    // the handler, the active view. Returns the handler's result (0 when the
    // command did not run).
    int command(int id);
    // Help for a command: its page, or "Help not available for that menu item."
    void show_command_help(int id);
    void begin_help_mode();
    void end_help_mode();

    // The editor that gets the keys the frame does not use (hWndKeyTarget).
    void set_key_target(QWidget* target) { key_target_ = target; }
    QWidget* key_target() const { return key_target_; }

    // The window list of the Window menu, as it is when that menu shows.
    void fill_window_list();
    // Activates the n-th view of the window list (0-based).
    void choose_window(int index);

    // Handles one driver message on the UI thread.
    void driver_message(std::uint32_t message, std::uint16_t word, std::int32_t value);

    // Opens help at a context; tests replace it.
    std::function<void(const QString&)> show_help;
    // Timer 1: the auto-save minute tick (the settings' Part fills it in).
    std::function<void()> minute_tick;
    QTimer* minute_timer() const { return minute_timer_; }

    // "Quavero - name" or "Quavero - (untitled)".
    void set_song_title(const std::string& name);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void build_menus();
    QMenu* build_popup(QMenu* menu, const struct MenuNode& node);
    QAction* make_action(int id, const char* text, const char* keys);

    QWidget* transport_ = nullptr;
    QMdiArea* mdi_ = nullptr;
    QTimer* minute_timer_ = nullptr;
    std::vector<QMenu*> popups_;
    std::vector<QMenu*> all_menus_;
    std::map<int, QAction*> actions_;
    std::map<int, QString> base_text_;
    std::vector<QAction*> window_list_;
    QAction* window_list_separator_ = nullptr;
    QPointer<QWidget> key_target_;
    bool forwarding_key_ = false;
    bool help_cursor_ = false;
    QStyle* menu_style_ = nullptr;
};

} // namespace quavero
