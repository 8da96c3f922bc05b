// The driver configuration file, port words and the `ports` command.
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "driver/port_select.h"
#include "tests/driver/virtual_fixture.h"
#include "tests/support/recording_sink.h"
#include "resources/strings.h"

namespace quavero::test {
namespace {

std::string write_file(const std::string& name, const std::string& text) {
    const std::string path = ::testing::TempDir() + name;
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before its path is returned.
    std::ofstream(path) << text;
    return path;
}

// A missing file is a normal first start and not an error: the defaults apply and no message
// appears. JACK and ALSA are listed as optional, apart from the synth.
TEST(DriverConfigFile, AMissingFileGivesTheSynthWithJackAndAlsaWhenThere) {
    RecordingSink sink;
    const DriverConfig c = load_driver_config("/nonexistent/driver.ini");
    EXPECT_EQ(c.backends, std::vector<DriverBackend>{DriverBackend::Synth});
    EXPECT_EQ(c.optional_backends, (std::vector<DriverBackend>{DriverBackend::Jack, DriverBackend::Alsa}));
    EXPECT_TRUE(c.soundfont.empty()); // the system's GM soundfont
    EXPECT_TRUE(sink.shown.empty());
}

TEST(DriverConfigFile, ReadsEveryKeyAndReportsBadLines) {
    RecordingSink sink;
    const std::string path = write_file("driver_cfg.ini",
                                        "[driver]\n"
                                        "backends = JACK, synth, theremin\n"
                                        "optional =\n"
                                        "outputs = 2, Synth Output 1\n"
                                        "inputs = jack\n"
                                        "soundfont = /x/y.sf2\n"
                                        "jack_client = studio\n"
                                        "metronome_note = 37\n"
                                        "sample_rate = 12\n"
                                        "gain = loud\n"
                                        "garbage\n");
    const DriverConfig c = load_driver_config(path);
    // Names are matched without regard to case and keep their order; the unknown one is left out
    // without losing the others.
    EXPECT_EQ(c.backends, (std::vector<DriverBackend>{DriverBackend::Jack, DriverBackend::Synth}));
    // A key with an empty value replaces the default list by an empty one, unlike a key that is
    // absent.
    EXPECT_TRUE(c.optional_backends.empty());
    // Numbers and names stay plain text here; they are matched with real ports only when the
    // driver opens.
    EXPECT_EQ(c.outputs, (std::vector<std::string>{"2", "Synth Output 1"}));
    EXPECT_EQ(c.inputs, std::vector<std::string>{"jack"});
    EXPECT_EQ(c.soundfont, "/x/y.sf2");
    EXPECT_EQ(c.jack_client, "studio");
    EXPECT_EQ(c.metronome_note, 37);
    // The value 12 is refused, and the rate is 48000 instead.
    EXPECT_EQ(c.sample_rate, 48000);
    EXPECT_DOUBLE_EQ(c.synth_gain, DriverConfig{}.synth_gain); // the bad line keeps the default
    std::vector<std::string> texts;
    for (const auto& m : sink.shown) texts.push_back(m.text);
    ASSERT_EQ(texts.size(), 4u);
    // The line without an equals sign is reported first although it is the last in the file; the
    // messages about values follow in file order.
    EXPECT_NE(texts[0].find("line 11"), std::string::npos) << texts[0];
    EXPECT_NE(texts[1].find("line 2: unknown backend 'theremin'"), std::string::npos) << texts[1];
    EXPECT_NE(texts[2].find("line 9: sample_rate"), std::string::npos) << texts[2];
    EXPECT_NE(texts[3].find("line 10: gain"), std::string::npos) << texts[3];
}

TEST(DriverConfigFile, SavesWhatItReads) {
    RecordingSink sink;
    DriverConfig c;
    c.backends = {DriverBackend::Virtual};
    c.outputs = {"1", "Virtual Output 2"};
    c.soundfont = "/a/b.sf2";
    c.metronome_note = 40;
    // The path has two folders that the test does not create, so saving has to make them.
    const std::string path = ::testing::TempDir() + "quavero_cfg/sub/driver.ini";
    ASSERT_EQ(save_driver_config(c, path), 1);
    const DriverConfig d = load_driver_config(path);
    EXPECT_EQ(d.backends, c.backends);
    EXPECT_EQ(d.outputs, c.outputs);
    EXPECT_EQ(d.soundfont, c.soundfont);
    EXPECT_EQ(d.metronome_note, 40);
    // Nothing can be created in this place under /proc, so the call must return 0 and show one
    // message.
    EXPECT_EQ(save_driver_config(c, "/proc/quavero/driver.ini"), 0);
    ASSERT_EQ(sink.shown.size(), 1u);
    EXPECT_EQ(sink.shown[0].title, "File Error");
}

TEST(PortWords, NumbersNamesAndBackendWords) {
    const std::vector<drv::PortInfo> ports = {
        {"Synth Output 1", "Synth"}, {"JACK Output 1", "JACK"}, {"JACK Output 2", "JACK"}};
    // Words count ports from 1, while the chosen indexes count from 0: "2" gives index 1. A
    // backend word selects all ports of that backend. For "synth", "3", "1" the last word names
    // port 0 again, and the result holds it once: 0 and 2. Numbers outside 1 to 3, and words such
    // as "2x" that are neither a number nor a name, are counted as unknown.
    struct Case {
        std::vector<std::string> words;
        std::vector<int> chosen;
        std::size_t unknown;
    } cases[] = {
        {{"2"}, {1}, 0},
        {{"jack output 2"}, {2}, 0},
        {{"jack"}, {1, 2}, 0},
        {{"synth", "3", "1"}, {0, 2}, 0},
        {{"0"}, {}, 1},
        {{"4"}, {}, 1},
        {{"alsa", "2x"}, {}, 2},
    };
    for (const Case& c : cases) {
        std::vector<std::string> unknown;
        EXPECT_EQ(drv::choose_ports(c.words, ports, &unknown), c.chosen) << c.words[0];
        EXPECT_EQ(unknown.size(), c.unknown) << c.words[0];
    }
}

TEST(PortWords, ChosenOutputsBecomeTheDriversPorts) {
    RecordingSink sink;
    DriverConfig c;
    c.backends = {DriverBackend::Virtual};
    c.virtual_outputs = 3;
    c.outputs = {"3", "nonsense"};
    drv_configure(c);
    // The driver takes a ring as raw bytes, so the buffer is aligned for the header and has 8 data
    // bytes behind it. One buffer serves as both input and output, as no events pass through it
    // here.
    alignas(8) std::uint8_t ring[sizeof(RingHeader) + 8]{};
    const std::int32_t h = drv_open(nullptr, nullptr, DRV_SEQUENCE, ring, ring);
    ASSERT_GE(h, DRV_MIN_HANDLE);
    char name[64];
    EXPECT_EQ(drv_port_name(name, sizeof name, 0, 0), 1);
    EXPECT_STREQ(name, "Virtual Output 3");
    EXPECT_EQ(drv_get(DP_NUM_OUTPUTS), 1);
    // The search covers only the chosen ports and returns their new index: the third virtual
    // output is now number 0. A word that matches none gives -1.
    EXPECT_EQ(drv_find_port("virtual output 3", 0), 0);
    EXPECT_EQ(drv_find_port("virtual", 0), 0);
    EXPECT_EQ(drv_find_port("jack", 0), -1);
    EXPECT_EQ(drv_find_port("1", 1), 0);
    drv_close(h);
    // The configuration and the parameters outlive the handle, so both are put back for the tests
    // that follow.
    drv_configure(DriverConfig{});
    drv_reset_params();
    ASSERT_EQ(sink.numbers(), std::vector<int>({S_DRV_UNKNOWN_PORT}));
    EXPECT_EQ(sink.shown[0].text, "No such MIDI port: nonsense");
}

// The command-line tool lists the ports of the user's configuration.
std::string run(const std::string& command, int* status) {
    std::string out;
    // popen runs the command through the shell, which is what makes the variable settings and
    // redirections in the command strings work.
    std::FILE* p = popen(command.c_str(), "r");
    // The status is left untouched here, so the caller has to preset it to a value that means
    // failure.
    if (!p) return out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    // pclose returns a wait status and not the exit code. It is decoded below, and a program that
    // did not exit normally counts as -1.
    const int st = pclose(p);
    *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

TEST(PortsCommand, ListsTheConfiguredPortsOnePerLine) {
    // The tool looks for quavero/driver.ini below XDG_CONFIG_HOME, so this folder keeps the test
    // away from the user's own configuration.
    const std::string home = ::testing::TempDir() + "quavero_xdg";
    DriverConfig c;
    c.backends = {DriverBackend::Virtual};
    RecordingSink sink;
    ASSERT_EQ(save_driver_config(c, home + "/quavero/driver.ini"), 1);
    int status = -1;
    const std::string cli = QUAVERO_CLI;
    EXPECT_EQ(run("XDG_CONFIG_HOME=" + home + " " + cli + " ports", &status),
              "out\t1\tVirtual Output 1\nout\t2\tVirtual Output 2\nin\t1\tVirtual Input 1\n");
    EXPECT_EQ(status, 0);
    // The option replaces the configured choice of outputs, and the one that remains is numbered 1
    // again. Inputs are not affected.
    EXPECT_EQ(run("XDG_CONFIG_HOME=" + home + " " + cli + " ports --output 2 2>/dev/null", &status),
              "out\t1\tVirtual Output 2\nin\t1\tVirtual Input 1\n");
    // The synth on no audio device at all, by the configuration's choice.
    c.backends = {DriverBackend::Synth};
    c.synth_force_silent = true;
    c.soundfont = TEST_SOUNDFONT;
    ASSERT_EQ(save_driver_config(c, home + "/silent.ini"), 1);
    // Error output is merged into the result, so the exact match also proves that no warning was
    // printed.
    EXPECT_EQ(run(cli + " ports --config " + home + "/silent.ini 2>&1", &status), "out\t1\tSynth Output 1\n");
    EXPECT_EQ(status, 0);
    // The order of the redirections matters: errors go to the pipe first, and only then is normal
    // output discarded, so the result holds just the messages. The server name is one that no
    // running server should have.
    EXPECT_EQ(run("JACK_DEFAULT_SERVER=quavero-none " + cli + " ports --config /nonexistent.ini --output jack 2>&1 >/dev/null", &status),
              "quavero: JACK is not available: no JACK server is running\nquavero: Can't setup your MIDI port.\n");
    EXPECT_EQ(status, 1);
}

} // namespace
} // namespace quavero::test
