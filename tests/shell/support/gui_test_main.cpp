// The main of every GUI test program: Qt offscreen unless told otherwise
// (test discovery runs the program without the test's environment).
#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/private_tmp.h"

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    quavero::test::PrivateTempDir tmp; // files the tests write, the undo file too
    if (!tmp.ok()) return 1;
    return RUN_ALL_TESTS();
}
