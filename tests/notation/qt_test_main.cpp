// The main of the notation's Qt tests: Qt Gui offscreen, a temporary directory.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstdlib>

#include "tests/support/private_tmp.h"

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    quavero::test::PrivateTempDir tmp;
    if (!tmp.ok()) return 1;
    return RUN_ALL_TESTS();
}
