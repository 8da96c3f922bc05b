// Help: every context has its page and anchor, the help window shows it,
// a missing page is reported.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>

#include "resources/strings.h"
#include "shell/help.h"
#include "tests/support/recording_sink.h"

namespace quavero {
namespace {

// The path starts at the source tree fixed at compile time, so the checks of the pages themselves
// do not depend on QUAVERO_DATA_DIR. An empty page name yields the help directory itself, which
// the directory listings below use.
QString source_help(const QString& page) {
    return QStringLiteral(QUAVERO_SOURCE_DIR "/resources/help/") + page;
}

QString read_page(const QString& page) {
    QFile f(source_help(page));
    // A page that cannot be opened reads the same as an empty one, so a caller that needs the page
    // must check for an empty string.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

TEST(Help, EveryContextHasItsAnchorOnItsPageAndNoPageHasStrays) {
    QMap<QString, QSet<QString>> anchors_by_page;
    for (const QString& c : HelpContexts()) {
        const HelpTarget t = HelpTargetOf(c);
        ASSERT_FALSE(t.page.isEmpty()) << c.toStdString();
        const QString html = read_page(t.page);
        ASSERT_FALSE(html.isEmpty()) << t.page.toStdString();
        // A context without an anchor points at its whole page and adds nothing to match. Contexts
        // that share an anchor count once, because the values are sets.
        if (!t.anchor.isEmpty()) anchors_by_page[t.page].insert(t.anchor);
    }
    // Anchors on the pages are exactly the contexts that point there, each once.
    const QRegularExpression anchor(QStringLiteral("name=\"(ctx\\d+)\""));
    for (auto it = anchors_by_page.begin(); it != anchors_by_page.end(); ++it) {
        // The list keeps duplicates, so comparing its size with that of its set shows an anchor
        // defined twice. The comparison of the two sets then fails for a missing anchor as well as
        // for a stray one.
        QStringList found;
        for (const auto& m : anchor.globalMatch(read_page(it.key()))) found << m.captured(1);
        EXPECT_EQ(found.size(), QSet<QString>(found.begin(), found.end()).size()) << it.key().toStdString();
        EXPECT_EQ(QSet<QString>(found.begin(), found.end()), it.value()) << it.key().toStdString();
    }
    // The pages travel on the distribution disks, whose names are short.
    for (const QString& page : QDir(source_help({})).entryList({"*.html"}))
        EXPECT_LE(page.size(), 13) << page.toStdString();
    // The links between pages lead to pages that exist.
    const QRegularExpression link(QStringLiteral("href=\"([a-z]+\\.html)"));
    // The pattern stops at ".html", so a link such as "file.html#ctx101" is tested as "file.html"
    // and the anchor behind it is not looked at.
    for (const QString& page : QDir(source_help({})).entryList({"*.html"}))
        for (const auto& m : link.globalMatch(read_page(page)))
            EXPECT_TRUE(QFile::exists(source_help(m.captured(1)))) << page.toStdString() << " -> "
                                                                    << m.captured(1).toStdString();
}

TEST(Help, CommandsMapToTheirContexts) {
    struct Case {
        int command;
        const char* context;
    };
    // Related commands may share a context, as 1110 and 1117 share 168. An empty context marks a
    // command that has no help of its own.
    const Case cases[] = {
        {100, "101"}, {102, "108"}, {111, "109"}, {200, "110"}, {803, "175"}, {805, "146"},
        {609, "159"}, {1110, "168"}, {1117, "168"}, {1000, "169"}, {1004, "169"}, {1003, "174"},
        {112, ""},    {900, ""},    {901, ""},    {902, ""},    {150, ""},    {2000, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(HelpContextOfCommand(c.command), c.context) << c.command;
    // Every context a command names has a page.
    for (int id = 100; id < 1200; ++id) {
        // The loop runs over 100 to 1199, including numbers that belong to no command; those are
        // expected to give an empty context and are passed over.
        const QString c = HelpContextOfCommand(id);
        if (!c.isEmpty()) {
            EXPECT_TRUE(HelpContexts().contains(c)) << id;
        }
    }
}

// These tests change the environment of the whole process, so a test calls use_data_dir once,
// before anything else. TearDown relies on what that call noted: without it the variable would be
// removed, and a second call would note the first call's directory as the old value.
class HelpWindowTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The help window outlives a single ShowHelp call, and the missing page test expects to
        // find none, so each test closes it.
        CloseHelp();
        if (had_dir_)
            setenv("QUAVERO_DATA_DIR", old_dir_.constData(), 1);
        else
            unsetenv("QUAVERO_DATA_DIR");
    }
    void use_data_dir(const QString& dir) {
        const char* old = std::getenv("QUAVERO_DATA_DIR");
        had_dir_ = old != nullptr;
        // The old value is copied before setenv runs, because the pointer from getenv need not
        // stay valid once the variable is changed.
        if (old) old_dir_ = old;
        setenv("QUAVERO_DATA_DIR", dir.toLocal8Bit().constData(), 1);
    }
    bool had_dir_ = false;
    QByteArray old_dir_;
};

TEST_F(HelpWindowTest, ShowsThePageOfAContextAtItsAnchor) {
    use_data_dir(QStringLiteral(QUAVERO_SOURCE_DIR "/resources"));
    ShowHelp(QStringLiteral("174"));
    ASSERT_NE(HelpWindow(), nullptr);
    EXPECT_TRUE(HelpWindow()->isVisible());
    // 174 is the context of Close All, command 1003, so both the page and the anchor are checked
    // here.
    EXPECT_TRUE(HelpWindowSource().endsWith("/help/window.html#ctx174")) << HelpWindowSource().toStdString();
    auto* browser = HelpWindow()->findChild<QTextBrowser*>();
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(browser->toPlainText().contains("Close All"));
    // The same window shows the next page; an unknown context the contents.
    QWidget* first = HelpWindow();
    ShowHelp(QStringLiteral("keys"));
    // Because the window is reused, the browser pointer found above stays valid for the rest of
    // the test.
    EXPECT_EQ(HelpWindow(), first);
    EXPECT_TRUE(browser->toPlainText().contains("Fast forward"));
    ShowHelp(QStringLiteral("999"));
    EXPECT_TRUE(HelpWindowSource().endsWith("/help/index.html"));
    // Back goes to the page before.
    EXPECT_TRUE(browser->isBackwardAvailable());
    // The history is now window.html, keys, index.html, so one step back must land on the keyboard
    // page.
    browser->backward();
    EXPECT_TRUE(browser->toPlainText().contains("Fast forward"));
}

TEST_F(HelpWindowTest, FindsThePagesInTheDataDirectoryBesideTheProgram) {
    // This call only notes the present value so that TearDown can put it back. The variable is
    // then removed, which leaves ShowHelp to find the directory by itself.
    use_data_dir({});
    unsetenv("QUAVERO_DATA_DIR");
    ShowHelp(QStringLiteral("101"));
    ASSERT_NE(HelpWindow(), nullptr);
    EXPECT_TRUE(HelpWindowSource().endsWith("/share/quavero/help/file.html#ctx101"))
        << HelpWindowSource().toStdString();
}

TEST_F(HelpWindowTest, AMissingPageIsReported) {
    // The directory exists but has no help folder in it, so it is the page that is missing and not
    // the data directory.
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    use_data_dir(empty.path());
    test::RecordingSink sink;
    ShowHelp(QStringLiteral("101"));
    // The whole list is compared, so a second message would fail the test too. No window may be
    // left open for a page that could not be shown.
    ASSERT_EQ(sink.numbers(), std::vector<int>{S_NO_HELP_PAGE});
    EXPECT_NE(sink.shown[0].text.find("/help/file.html"), std::string::npos);
    EXPECT_EQ(HelpWindow(), nullptr);
}

} // namespace
} // namespace quavero
