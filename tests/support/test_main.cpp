// The main of every test program: each runs in a temporary directory of its own.
#include <gtest/gtest.h>

#include "tests/support/private_tmp.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    quavero::test::PrivateTempDir tmp;
    if (!tmp.ok()) return 1;
    return RUN_ALL_TESTS();
}
