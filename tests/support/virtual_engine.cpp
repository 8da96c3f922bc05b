/*
 * Callers must pair the two functions and pass the loop returned by the first to the second, or
 * later tests would run on a loop that is gone.
 */
#include "tests/support/virtual_engine.h"

#include <gtest/gtest.h>

#include "driver/driver.h"
#include "engine/engine.h"

namespace quavero::test {

EventLoop* open_virtual_engine(EventLoop& loop) {
    engine_clear_state();
    engine_hooks = EngineHooks{};
    EventLoop* previous = set_event_loop(&loop);
    DriverConfig c;
    c.backends = {DriverBackend::Virtual};
    c.virtual_outputs = 2;
    drv_configure(c);
    // EXPECT, since a gtest ASSERT cannot stand in a function that returns a value.
    EXPECT_EQ(engine_open_driver(nullptr), 1);
    engine_fully_started = true;
    return previous;
}

void close_virtual_engine(EventLoop* previous) {
    engine_close_driver();
    engine_clear_state();
    drv_configure(DriverConfig{});
    set_event_loop(previous);
    engine_remove_hooks();
}

} // namespace quavero::test
