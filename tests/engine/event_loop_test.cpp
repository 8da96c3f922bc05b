/*
 * Drives ManualLoop through timers, posted work and waiting. Apart from the last test, time moves
 * only when a test advances it or waits, so firing order and clock readings can be checked
 * exactly.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/event_loop.h"

namespace quavero {
namespace {

TEST(ManualLoop, TimersFireInDueOrderAndPostedWorkRunsBetween) {
    ManualLoop loop;
    std::string log;
    const int a = loop.start_timer(100, [&] {
        log += "a";
        loop.post([&] { log += "p"; });
    });
    loop.start_timer(250, [&] { log += "b"; });
    loop.advance(99);
    EXPECT_EQ(log, "");
    loop.advance(1);
    EXPECT_EQ(log, "ap");
    // At 500 both timers are due: a goes first, and the work it posts runs before b, hence "apb"
    // at the end.
    loop.advance(400); // a at 200, b at 250, a at 300, 400, 500 and b at 500 (started later)
    EXPECT_EQ(log, "apapbapapapb");
    loop.stop_timer(a);
    // From 500 to 1500 b alone fires, at 750, 1000, 1250 and 1500: four more letters.
    loop.advance(1000);
    EXPECT_EQ(log, "apapbapapapbbbbb");
    EXPECT_EQ(loop.now_ms(), 1500);
}

TEST(ManualLoop, WorkPostedFromAnotherThreadRunsInOrder) {
    ManualLoop loop;
    std::string log;
    std::thread t([&] {
        for (char c = 'a'; c <= 'e'; ++c) loop.post([&log, c] { log += c; });
    });
    // Joining first means all five posts are queued, so the count below is exact.
    t.join();
    EXPECT_EQ(loop.run_pending(), 5);
    EXPECT_EQ(log, "abcde");
}

TEST(ManualLoop, RunUntilStopsWhenDoneOrAtTheTimeout) {
    ManualLoop loop;
    int ticks = 0;
    loop.start_timer(10, [&] { ++ticks; });
    EXPECT_TRUE(loop.run_until([&] { return ticks == 3; }, 1000));
    EXPECT_EQ(loop.now_ms(), 30);
    // The timeout counts from this call, not from zero: 30 + 100 gives 130.
    EXPECT_FALSE(loop.run_until([] { return false; }, 100));
    EXPECT_EQ(loop.now_ms(), 130);
}

TEST(ManualLoop, RealTimeModeWakesForPostedWork) {
    ManualLoop loop(true);
    bool done = false;
    std::thread t([&] { loop.post([&] { done = true; }); });
    EXPECT_TRUE(loop.run_until([&] { return done; }, 5000));
    t.join();
}

} // namespace
} // namespace quavero
