// The Qt side of the platform: posted work and driver messages arrive on
// the UI thread in order, timers skip while a modal loop runs, message boxes
// answer with the button chosen, store texts decode.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/qt/modal.h"
#include "platform/qt/qt_driver_listener.h"
#include "platform/qt/qt_event_loop.h"
#include "platform/qt/qt_message_sink.h"
#include "platform/qt/qt_text.h"

namespace quavero {
namespace {

// Pumps Qt events in slices of up to 5 ms until done() holds or ms milliseconds pass, then asks
// done() once more, so a condition met in the last slice still counts. done() is called at least
// twice, so it must have no side effects.
bool run_until(const std::function<bool()>& done, int ms = 2000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

TEST(QtLoop, WorkPostedFromAnotherThreadRunsOnTheUiThreadInOrder) {
    QtEventLoop loop;
    std::vector<int> got;
    std::vector<bool> on_ui;
    const auto ui = std::this_thread::get_id();
    std::thread t([&] {
        // i is copied into each closure because the loop variable is gone by the time the closure
        // runs; got and on_ui need no lock as long as closures run on the UI thread only.
        for (int i = 0; i < 100; ++i)
            loop.post([&, i] {
                got.push_back(i);
                on_ui.push_back(std::this_thread::get_id() == ui);
            });
    });
    // Joining first means all 100 closures are posted before this thread pumps a single event.
    t.join();
    ASSERT_TRUE(run_until([&] { return got.size() == 100; }));
    for (int i = 0; i < 100; ++i) EXPECT_EQ(got[static_cast<std::size_t>(i)], i);
    for (bool b : on_ui) EXPECT_TRUE(b);
}

TEST(QtLoop, TimersSkipWhileAModalLoopRunsAndStopFromTheirOwnTick) {
    QtEventLoop loop;
    int ticks = 0;
    int id = loop.start_timer(1, [&] { ++ticks; });
    ASSERT_TRUE(run_until([&] { return ticks >= 2; }));
    {
        ModalScope modal;
        const int before = ticks;
        // Waiting for two skipped ticks proves the timer kept firing while its callback was held
        // back; without it, an unchanged count could just mean that no time had passed.
        ASSERT_TRUE(run_until([&] { return loop.skipped_ticks() >= 2; }));
        EXPECT_EQ(ticks, before);
    }
    // A real modal dialog counts too, without a scope.
    QDialog dialog;
    // Starts at -1 so that the check for 0 fails if the lambda below never runs.
    int during = -1;
    // Queued before exec() blocks, so it runs inside the dialog's own loop and pumps a nested one;
    // reject() is what lets exec() return.
    QTimer::singleShot(0, &dialog, [&] {
        const int before = ticks;
        const int skipped = loop.skipped_ticks();
        run_until([&] { return loop.skipped_ticks() >= skipped + 2; });
        during = ticks - before;
        dialog.reject();
    });
    dialog.exec();
    EXPECT_EQ(during, 0);
    int self = 0;
    int own = 0;
    // own is captured by reference because the id is known only after start_timer returns, which
    // is before events are pumped and the callback can read it.
    own = loop.start_timer(1, [&] {
        ++self;
        loop.stop_timer(own);
    });
    ASSERT_TRUE(run_until([&] { return self == 1; }));
    // A predicate that is never true makes this a plain 20 ms pump, long enough for a surviving 1
    // ms timer to raise self again.
    run_until([] { return false; }, 20);
    EXPECT_EQ(self, 1);
    EXPECT_FALSE(loop.timer_active(own));
    loop.stop_timer(id);
}

TEST(QtDriverListener, DeliversMessagesOnTheUiThreadInOrder) {
    struct Got {
        std::uint32_t m;
        std::uint16_t w;
        std::int32_t v;
        bool ui;
    };
    std::vector<Got> got;
    const auto ui = std::this_thread::get_id();
    QtDriverListener listener([&](std::uint32_t m, std::uint16_t w, std::int32_t v) {
        got.push_back({m, w, v, std::this_thread::get_id() == ui});
    });
    std::thread t([&] {
        // Values run 0, 10, ... 490, so each position in got predicts its value; the stop message
        // makes 51 in all.
        for (int i = 0; i < 50; ++i) listener.post(DM_POSITION, 0, i * 10);
        listener.post(DM_STOPPED, 0, 500);
    });
    t.join();
    EXPECT_TRUE(got.empty()); // queued, never called on the driver's thread
    ASSERT_TRUE(run_until([&] { return got.size() == 51; }));
    for (int i = 0; i < 50; ++i) EXPECT_EQ(got[static_cast<std::size_t>(i)].v, i * 10);
    EXPECT_EQ(got.back().m, DM_STOPPED);
    for (const Got& g : got) EXPECT_TRUE(g.ui);
}

// Presses a button of the message box that opens next.
void answer_next_box(QMessageBox::StandardButton button, std::string* title, std::string* text) {
    // Must be called before the box opens, since ask() and show() block: the zero timer fires
    // inside the box's loop. The pointers are copied, so both strings must live until then.
    QTimer::singleShot(0, [=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        *title = box->windowTitle().toStdString();
        *text = box->text().toStdString();
        // Escape is a flag and not a button that could be clicked, so the box is rejected instead.
        if (button == QMessageBox::Escape) {
            box->reject();
            return;
        }
        box->button(button)->click();
    });
}

TEST(QtMessageSink, AnswersWithTheButtonChosen) {
    QtMessageSink sink;
    struct Case {
        Buttons buttons;
        QMessageBox::StandardButton press;
        Answer answer;
    };
    const Case cases[] = {
        {Buttons::YesNoCancel, QMessageBox::Yes, Answer::Yes},
        {Buttons::YesNoCancel, QMessageBox::No, Answer::No},
        {Buttons::YesNoCancel, QMessageBox::Cancel, Answer::Cancel},
        {Buttons::YesNo, QMessageBox::No, Answer::No},
        {Buttons::OkCancel, QMessageBox::Ok, Answer::Ok},
    };
    for (const Case& c : cases) {
        std::string title, text;
        answer_next_box(c.press, &title, &text);
        Message m;
        m.text = "Save Changes?";
        EXPECT_EQ(sink.ask(m, c.buttons), c.answer);
        // The message has no title of its own, so the program name stands in; the File Error case
        // below shows that a given title wins.
        EXPECT_EQ(title, "Quavero");
        EXPECT_EQ(text, "Save Changes?");
    }
    std::string title, text;
    answer_next_box(QMessageBox::Ok, &title, &text);
    Message m;
    m.text = "Problem reading file.";
    m.title = "File Error";
    sink.show(m);
    EXPECT_EQ(title, "File Error");
}

TEST(StoreText, Utf8WhenValidElseLatin1) {
    EXPECT_EQ(from_store_text(std::string("Bass")), "Bass");
    EXPECT_EQ(from_store_text(std::string("Caf\xc3\xa9")), QString::fromUtf8("Café"));
    // A lone E9 is an incomplete UTF-8 sequence, so the text is read as Latin-1, where E9 is the
    // same letter that C3 A9 encodes above.
    EXPECT_EQ(from_store_text(std::string("Caf\xe9")), QString::fromUtf8("Café"));
    // Reading stops at the first NUL, so the leftover "xy" behind it must not show up.
    const char field[8] = {'P', 'i', 'a', 'n', 'o', '\0', 'x', 'y'};
    EXPECT_EQ(from_store_field(field, sizeof field), "Piano");
    const char full[4] = {'A', 'B', 'C', 'D'}; // no NUL: the whole field
    EXPECT_EQ(from_store_field(full, sizeof full), "ABCD");
}

} // namespace
} // namespace quavero
