#include "shell/frame_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProxyStyle>
#include <QScreen>
#include <QSessionManager>
#include <QTimer>
#include <QVBoxLayout>

#include "conductor/conductor.h"
#include "engine/engine.h"
#include "platform/qt/modal.h"
#include "platform/qt/qt_text.h"
#include "resources/strings.h"
#include "shell/commands.h"
#include "shell/comments_window.h"
#include "shell/file_commands.h"
#include "shell/help.h"
#include "shell/menu_state.h"
#include "shell/menu_table.h"
#include "shell/shell_state.h"
#include "store/reports.h"
#include "store/track_table.h"

namespace quavero {

namespace {
constexpr const char* ID_PROPERTY = "quavero_command";

// Greyed items can be highlighted, as on the desktops this program comes
// from, so that F1 on one of them tells what it would do.
class MenuStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* ret) const override {
        if (hint == SH_Menu_AllowActiveAndDisabled) return 1;
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }
};
} // namespace

FrameWindow::FrameWindow(QWidget* parent) : QMainWindow(parent), show_help(ShowHelp) {
    setWindowTitle("Quavero - (untitled)");
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* strip = new QFrame(central);
    strip->setObjectName("Transport");
    strip->setFrameShape(QFrame::Box);
    strip->setFrameShadow(QFrame::Plain);
    strip->setFixedHeight(transportHeight);
    strip->setAutoFillBackground(true);
    QPalette pal = strip->palette();
    pal.setColor(QPalette::Window, QColor(192, 192, 192));
    strip->setPalette(pal);
    transport_ = strip;
    mdi_ = new QMdiArea(central);
    mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    layout->addWidget(transport_);
    layout->addWidget(mdi_, 1);
    setCentralWidget(central);
    build_menus();

    // The minute tick waits while a modal dialog runs: the operation that
    // opened it may have the song half changed.
    minute_timer_ = new QTimer(this);
    minute_timer_->setInterval(60000);
    connect(minute_timer_, &QTimer::timeout, this, [this] {
        if (modal_loop_running()) return;
        if (minute_tick) minute_tick();
    });
    minute_timer_->start();

    // Menu state before any accelerator is matched: Qt offers every key to
    // the focus widget as a shortcut override before it looks the key up.
    qApp->installEventFilter(this);
    // A session that ends asks the same question as Exit.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [](QSessionManager& manager) {
        if (!song_modified) return;
        if (!manager.allowsInteraction()) return;
        if (!ask_to_save(S_SAVE_CURRENT_CHANGES)) manager.cancel();
        manager.release();
    });

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        resize(avail.width() * 4 / 5, avail.height() * 4 / 5);
    } else {
        resize(800, 600);
    }
}

FrameWindow::~FrameWindow() {
    end_help_mode();
    qApp->removeEventFilter(this);
    if (frame_window() == this) set_frame_window(nullptr);
}

QAction* FrameWindow::make_action(int id, const char* text, const char* keys) {
    auto* a = new QAction(QString::fromLatin1(text), this);
    a->setProperty(ID_PROPERTY, id);
    if (keys) {
        a->setShortcut(QKeySequence(QString::fromLatin1(keys), QKeySequence::PortableText));
        a->setShortcutContext(Qt::WindowShortcut);
    }
    connect(a, &QAction::triggered, this, [this, id] { command(id); });
    actions_[id] = a;
    base_text_[id] = a->text();
    return a;
}

QMenu* FrameWindow::build_popup(QMenu* menu, const MenuNode& node) {
    all_menus_.push_back(menu);
    if (!menu_style_) {
        menu_style_ = new MenuStyle;
        menu_style_->setParent(this);
    }
    menu->setStyle(menu_style_);
    menu->installEventFilter(this);
    connect(menu, &QMenu::aboutToShow, this, [this] { refresh_menu_state(); });
    // Help mode lasts until its menu closes: a command chosen from the menu
    // arrives before this queued end, a menu left without one ends it.
    connect(menu, &QMenu::aboutToHide, this, [this] {
        QTimer::singleShot(0, this, [this] {
            if (!QApplication::activePopupWidget()) end_help_mode();
        });
    });
    for (const MenuNode& child : node.children) {
        if (child.separator()) {
            menu->addSeparator();
        } else if (!child.children.empty()) {
            build_popup(menu->addMenu(QString::fromLatin1(child.text)), child);
        } else {
            menu->addAction(make_action(child.id, child.text, child.keys));
        }
    }
    return menu;
}

void FrameWindow::build_menus() {
    for (const MenuNode& top : main_menu()) popups_.push_back(build_popup(menuBar()->addMenu(QString::fromLatin1(top.text)), top));
    QMenu* window = popups_[WINDOW_MENU_INDEX];
    window_list_separator_ = window->addSeparator();
    window_list_separator_->setVisible(false);
    connect(window, &QMenu::aboutToShow, this, [this] { fill_window_list(); });
    // Keys without a menu item: they live on the frame itself.
    for (const KeyOnly& k : key_only_commands()) addAction(make_action(k.id, "", k.keys));
    auto* help_index = new QAction(this);
    help_index->setShortcut(QKeySequence(Qt::Key_F1));
    connect(help_index, &QAction::triggered, this, [this] { show_help(HELP_INDEX); });
    addAction(help_index);
    auto* help_mode = new QAction(this);
    help_mode->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F1));
    connect(help_mode, &QAction::triggered, this, [this] { begin_help_mode(); });
    addAction(help_mode);
    refresh_menu_state();
}

QAction* FrameWindow::action(int id) const {
    auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

void FrameWindow::refresh_menu_state() {
    for (const auto& [id, a] : actions_) {
        const ItemState s = command_state(id);
        a->setEnabled(s.enabled);
        a->setCheckable(s.checkable);
        if (s.checkable) a->setChecked(s.checked);
        a->setText(s.text.empty() ? base_text_[id] : from_store_text(s.text));
    }
}

int FrameWindow::command(int id) {
    if (helpMode) {
        end_help_mode();
        show_command_help(id);
        return CMD_DONE;
    }
    // Window-list entries are notification ids for the views; they never
    // reach the active view as commands.
    if (id >= FIRST_WINDOW_LIST_ID) {
        choose_window(id - FIRST_WINDOW_LIST_ID);
        return CMD_DONE;
    }
    // A greyed command never runs, whichever way it arrives.
    if (!command_enabled(id)) return CMD_DONE;
    const CommandDef* def = registered_command(id);
    if (!def || !def->run) return CMD_DONE;
    const int result = def->run();
    if (result == CMD_NOT_FRAME) {
        if (QMdiSubWindow* sub = mdi_->activeSubWindow())
            if (auto* target = dynamic_cast<CommandTarget*>(sub->widget())) target->view_command(id, 0);
    }
    return result;
}

void FrameWindow::show_command_help(int id) {
    const QString context = HelpContextOfCommand(id);
    if (context.isEmpty()) {
        show_message(S_NO_HELP);
        return;
    }
    show_help(context);
}

void FrameWindow::begin_help_mode() {
    helpMode = true;
    if (!help_cursor_) {
        QApplication::setOverrideCursor(Qt::WhatsThisCursor);
        help_cursor_ = true;
    }
}

void FrameWindow::end_help_mode() {
    helpMode = false;
    if (help_cursor_) {
        QApplication::restoreOverrideCursor();
        help_cursor_ = false;
    }
}

void FrameWindow::fill_window_list() {
    QMenu* window = popups_[WINDOW_MENU_INDEX];
    for (QAction* a : window_list_) {
        window->removeAction(a);
        delete a;
    }
    window_list_.clear();
    const QList<QMdiSubWindow*> views = mdi_->subWindowList(QMdiArea::CreationOrder);
    window_list_separator_->setVisible(!views.isEmpty());
    QMdiSubWindow* active = mdi_->activeSubWindow();
    for (int i = 0; i < views.size(); ++i) {
        QString title = views[i]->windowTitle();
        title.replace('&', "&&");
        const QString text = i < 9 ? QString("&%1 %2").arg(i + 1).arg(title) : QString("%1 %2").arg(i + 1).arg(title);
        auto* a = new QAction(text, window);
        a->setCheckable(true);
        a->setChecked(views[i] == active);
        const int id = FIRST_WINDOW_LIST_ID + i;
        a->setProperty(ID_PROPERTY, id);
        connect(a, &QAction::triggered, this, [this, id] { command(id); });
        window->addAction(a);
        window_list_.push_back(a);
    }
}

void FrameWindow::choose_window(int index) {
    const QList<QMdiSubWindow*> views = mdi_->subWindowList(QMdiArea::CreationOrder);
    if (index < 0 || index >= views.size()) return;
    QMdiSubWindow* sub = views[index];
    if (sub->isMinimized()) sub->showNormal();
    mdi_->setActiveSubWindow(sub);
}

void FrameWindow::driver_message(std::uint32_t message, std::uint16_t word, std::int32_t value) {
    // The engine hands the message on to the recorder and, through its
    // hooks, to the transport and the views.
    engine_message(message, word, value);
}

void FrameWindow::set_song_title(const std::string& name) {
    if (name.empty()) {
        setWindowTitle("Quavero - (untitled)");
        return;
    }
    setWindowTitle("Quavero - " + QFileInfo(from_store_text(name)).fileName());
}

void FrameWindow::closeEvent(QCloseEvent* event) {
    // Closed while playing or recording (the window's close button; Exit
    // is greyed then): stop first, so that a recording is offered for
    // keeping and counts as a change to save, instead of vanishing with the
    // driver.
    if (driver_is_open() && (sequencer_running() || recording)) {
        transport_stop();
        QElapsedTimer waited;
        waited.start();
        while ((sequencer_running() || recording) && waited.elapsed() < 3000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Comments still being typed are offered first, so they count as a
    // change to save instead of vanishing with the window.
    if (CommentsWindow* comments = OpenCommentsWindow()) comments->close();
    if (!ask_to_save(S_SAVE_CURRENT_CHANGES)) {
        event->ignore();
        return;
    }
    event->accept();
}

void FrameWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && helpMode) {
        end_help_mode();
        return;
    }
    // Keys nobody used go to the editor that was active last.
    if (key_target_ && !forwarding_key_ && key_target_ != this) {
        forwarding_key_ = true;
        QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(), event->isAutoRepeat(),
                       static_cast<ushort>(event->count()));
        QApplication::sendEvent(key_target_, &copy);
        forwarding_key_ = false;
        return;
    }
    QMainWindow::keyPressEvent(event);
}

bool FrameWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        refresh_menu_state();
        return false;
    }
    if (event->type() == QEvent::KeyPress) {
        auto* menu = qobject_cast<QMenu*>(watched);
        auto* key = static_cast<QKeyEvent*>(event);
        if (menu && key->key() == Qt::Key_F1 && key->modifiers() == Qt::NoModifier) {
            // F1 on a highlighted item: its help, at once, and the menus
            // close. Nothing is left pending for a later command.
            QAction* a = menu->activeAction();
            const QVariant v = a ? a->property(ID_PROPERTY) : QVariant();
            while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
            end_help_mode();
            if (v.isValid())
                show_command_help(v.toInt());
            else
                show_help(HELP_INDEX);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

bool FrameWindow::event(QEvent* event) {
    // An active frame claims the driver's tempo map back if another program took it.
    if (event->type() == QEvent::WindowActivate && driver_is_open() && !tempo_map_accepted)
        tempo_map_accepted =
            drv_set_tempo_map(seq_handle, cond_table(), static_cast<std::uint16_t>(cond_count)) != 0;
    return QMainWindow::event(event);
}

} // namespace quavero
