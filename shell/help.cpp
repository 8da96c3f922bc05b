/*
 * Resolves a context text to a page file and an anchor, then shows that page in one browser window
 * that is built on first use and kept for later calls. A menu command first goes through
 * HelpContextOfCommand() to get its context number. ShowHelp() then asks HelpTargetOf() for the
 * target, checks that the file can be read, and only after that builds or raises the window. The
 * window and its browser are held in two file-wide guarded pointers, which the query functions
 * read and CloseHelp() clears.
 */
#include "shell/help.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <utility>

#include "platform/paths.h"
#include "resources/strings.h"
#include "store/reports.h"

namespace quavero {

namespace {

// One row of the lookup below. Several commands may share a context: 1110 to 1117 all lead to 168,
// and 1000 and 1004 both lead to 169. HelpContextOfCommand() scans from the top, so the first row
// wins if a command appears twice.
struct CommandContext {
    int command;
    int context;
};

// Menu command -> help context.
constexpr CommandContext command_contexts[] = {
    {100, 101}, {101, 102}, {103, 103}, {114, 104}, {115, 105}, {108, 106}, {109, 107},
    {102, 108}, {111, 109},
    {200, 110}, {201, 111}, {202, 112}, {203, 113}, {204, 114}, {215, 115}, {205, 116},
    {207, 117}, {214, 118}, {216, 119}, {208, 120}, {209, 121}, {210, 122}, {211, 123},
    {212, 124}, {213, 125},
    {702, 126}, {703, 127}, {704, 128}, {705, 129}, {706, 130},
    {504, 131}, {505, 132}, {506, 133}, {511, 134}, {510, 135}, {507, 136}, {503, 137},
    {508, 138}, {509, 139}, {501, 140}, {502, 141},
    {800, 142}, {801, 143}, {802, 144}, {804, 145}, {805, 146}, {808, 147}, {803, 175},
    {601, 149}, {606, 150}, {610, 151}, {602, 152}, {603, 153}, {604, 154}, {605, 155},
    {608, 156}, {612, 157}, {607, 158}, {609, 159}, {611, 160},
    {400, 161}, {402, 162}, {404, 163}, {405, 164},
    {309, 165}, {310, 166}, {311, 167},
    {1110, 168}, {1111, 168}, {1112, 168}, {1113, 168}, {1114, 168}, {1115, 168},
    {1116, 168}, {1117, 168},
    {1000, 169}, {1004, 169}, {1001, 170}, {1005, 171}, {1006, 172}, {1002, 173}, {1003, 174},
};

// Which page holds a context's anchor: one page per menu.
const char* page_of_context(int context) {
    if (context >= 101 && context <= 109) return "file.html";
    if (context >= 110 && context <= 130) return "edit.html";
    if (context >= 131 && context <= 141) return "track.html";
    // 175 stands apart from its neighbours: command 803 carries it, and it belongs on the same
    // page as 142 to 147. The last window range therefore has to stop at 174. No range covers 148,
    // so it falls through to nullptr.
    if ((context >= 142 && context <= 147) || context == 175) return "goto.html";
    if (context >= 149 && context <= 160) return "options.html";
    if (context >= 161 && context <= 164) return "conduct.html";
    if (context >= 165 && context <= 174) return "window.html";
    if (context == 500) return "trksheet.html"; // F1 on the Track Sheet
    return nullptr;
}

// QPointer turns null by itself when the widget is destroyed, so a null test here stays valid even
// if the window is deleted by something other than CloseHelp().
QPointer<QWidget> help_window;
QPointer<QTextBrowser> help_browser;

QString help_dir() { return QString::fromStdString(data_dir()) + QStringLiteral("/help"); }

// Everything created here ends up owned by w, directly or through its layout, so deleting w frees
// the buttons and the browser with it. Both pointers are set at the end and always refer to the
// same window.
void build_window() {
    auto* w = new QWidget(nullptr, Qt::Window);
    w->setWindowTitle(QStringLiteral("Quavero Help"));
    // Without this an open help window would count as a last window and keep the application
    // running after the frame is closed.
    w->setAttribute(Qt::WA_QuitOnClose, false);
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(6, 6, 6, 6);
    auto* buttons = new QHBoxLayout;
    auto* contents = new QPushButton(QStringLiteral("&Contents"), w);
    auto* back = new QPushButton(QStringLiteral("&Back"), w);
    auto* keys = new QPushButton(QStringLiteral("&Keyboard"), w);
    buttons->addWidget(contents);
    buttons->addWidget(back);
    buttons->addWidget(keys);
    buttons->addStretch(1);
    auto* browser = new QTextBrowser(w);
    browser->setOpenExternalLinks(false);
    browser->setSearchPaths({help_dir()});
    layout->addLayout(buttons);
    layout->addWidget(browser, 1);
    // A new browser has no history, so the button starts greyed; backwardAvailable then switches
    // it as pages are visited.
    back->setEnabled(false);
    QObject::connect(browser, &QTextBrowser::backwardAvailable, back, &QPushButton::setEnabled);
    QObject::connect(back, &QPushButton::clicked, browser, &QTextBrowser::backward);
    // Passing w as the context object ends the connection when the window is deleted. The button
    // goes through ShowHelp(), so a missing page is reported just as it is for a menu command.
    QObject::connect(contents, &QPushButton::clicked, w, [] { ShowHelp(QStringLiteral("index")); });
    QObject::connect(keys, &QPushButton::clicked, w, [] { ShowHelp(QStringLiteral("keys")); });
    // Help goes with the program, whichever window closes last.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, w, [] { CloseHelp(); });
    w->resize(560, 480);
    help_window = w;
    help_browser = browser;
}

} // namespace

QString HelpContextOfCommand(int command) {
    for (const CommandContext& c : command_contexts)
        if (c.command == command) return QString::number(c.context);
    return {};
}

HelpTarget HelpTargetOf(const QString& context) {
    if (context == QLatin1String("index")) return {QStringLiteral("index.html"), {}};
    if (context == QLatin1String("keys")) return {QStringLiteral("keys.html"), {}};
    if (context == QLatin1String("using")) return {QStringLiteral("using.html"), {}};
    // Text that is not a number leaves ok false, and a number outside the ranges gives no page;
    // both return an empty target. For example, "126" falls in 110 to 130 and gives edit.html with
    // the anchor ctx126.
    bool ok = false;
    const int n = context.toInt(&ok);
    const char* page = ok ? page_of_context(n) : nullptr;
    if (!page) return {};
    return {QString::fromLatin1(page), QStringLiteral("ctx") + QString::number(n)};
}

const QStringList& HelpContexts() {
    // Built on the first call and then shared, so the returned reference stays valid. The loop
    // skips 148, which leaves 74 numbers and, with the three names, 77 entries.
    static const QStringList all = [] {
        QStringList out{QStringLiteral("index"), QStringLiteral("keys"), QStringLiteral("using")};
        for (int n = 101; n <= 175; ++n)
            if (page_of_context(n)) out << QString::number(n);
        return out;
    }();
    return all;
}

void ShowHelp(const QString& context) {
    HelpTarget target = HelpTargetOf(context);
    // After this line the page is never empty, so the path below names a file and not just the
    // directory.
    if (target.page.isEmpty()) target = HelpTargetOf(QStringLiteral("index"));
    const QString path = help_dir() + QLatin1Char('/') + target.page;
    // Checked before the window is touched: when the page is missing, a window already open keeps
    // its page, and none is built just to stay blank.
    if (!QFileInfo(path).isReadable()) {
        show_message_text(S_NO_HELP_PAGE,
                          format_text(load_string(S_NO_HELP_PAGE), path.toLocal8Bit().constData()));
        return;
    }
    if (!help_window) build_window();
    // Set on each call, so relative links also resolve against the current help_dir() in a window
    // built earlier.
    help_browser->setSearchPaths({help_dir()});
    QUrl url = QUrl::fromLocalFile(path);
    if (!target.anchor.isEmpty()) url.setFragment(target.anchor);
    help_browser->setSource(url);
    // The three calls cover a window that is hidden, one that lies behind others, and one that
    // lacks the keyboard focus.
    help_window->show();
    help_window->raise();
    help_window->activateWindow();
}

QWidget* HelpWindow() { return help_window; }

QString HelpWindowSource() { return help_browser ? help_browser->source().toString() : QString(); }

void CloseHelp() {
    // Deleting null does nothing, so this may be called before any help was shown, or twice.
    delete help_window.data();
    help_window = nullptr;
    help_browser = nullptr;
}

} // namespace quavero
