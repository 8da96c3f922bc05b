#include <QMdiArea>
#include <QTest>
#include <gtest/gtest.h>

#include "shell/frame_window.h"

namespace {

TEST(Frame, ShowsTransportAboveTheViewArea) {
    quavero::FrameWindow frame;
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    EXPECT_TRUE(frame.mdi_area()->isVisible());
    EXPECT_LT(frame.transport_strip()->geometry().bottom(), frame.mdi_area()->geometry().top());
}

} // namespace
