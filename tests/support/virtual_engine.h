#pragma once
// The engine on the real driver's virtual clock (two outputs), for tests that
// check what is sent: open_virtual_engine installs `loop` as the event loop
// and opens the driver; close_virtual_engine undoes both and the engine's
// state and hooks. What went out is read back with virtual_take_captured.
#include "platform/event_loop.h"

namespace quavero::test {

// Returns the event loop that was installed before, for close_virtual_engine.
// Fails the current test (gtest assertion) when the driver does not open.
EventLoop* open_virtual_engine(EventLoop& loop);
void close_virtual_engine(EventLoop* previous);

} // namespace quavero::test
