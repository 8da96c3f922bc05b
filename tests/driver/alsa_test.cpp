// The ALSA sequencer backend on a machine without sound support: the open
// says why ALSA is missing and the other backends still play.
#include <unistd.h>

#include "tests/driver/virtual_fixture.h"
#include "tests/support/recording_sink.h"

namespace quavero::test {
namespace {

TEST(AlsaBackend, FailsCleanlyWhileTheOthersKeepWorking) {
    if (access("/dev/snd/seq", F_OK) == 0) GTEST_SKIP() << "this machine has an ALSA sequencer";
    drv_register_backends();
    RecordingSink sink;
    drv_reset_params();
    DriverConfig c;
    c.backends = {DriverBackend::Alsa, DriverBackend::Virtual};
    drv_configure(c);
    TestRings rings;
    const std::int32_t h = drv_open(nullptr, nullptr, DRV_SEQUENCE, rings.in, rings.out);
    ASSERT_GE(h, DRV_MIN_HANDLE);
    const std::vector<int> numbers = sink.numbers();
    ASSERT_EQ(numbers.size(), 1u);
    EXPECT_EQ(numbers[0], 258);
    EXPECT_EQ(sink.shown[0].text, "ALSA is not available: no ALSA sequencer (/dev/snd/seq)");
    const Event e = make_event(0x90, 480, 60, 100);
    ASSERT_EQ(drv_put(h, reinterpret_cast<const std::uint8_t*>(&e), 0), 1);
    ASSERT_EQ(drv_start(h), 1);
    ASSERT_TRUE(virtual_advance_us(600'000));
    const auto got = virtual_take_captured();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].us, 500'000);
    drv_close(h);
    drv_configure(DriverConfig{});
}

} // namespace
} // namespace quavero::test
