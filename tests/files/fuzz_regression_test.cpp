// Inputs the fuzz targets once broke the readers with: each must now be
// handled with the song left sound.
#include <gtest/gtest.h>

#include <filesystem>

#include "files/old_song.h"
#include "files/setup_file.h"
#include "files/smf.h"
#include "files/song_file.h"
#include "tests/files/file_helpers.h"
#include "tests/support/song_fixture.h"

namespace quavero {
namespace {

class FuzzRegressions : public test::SongTest {};

// Each directory under the root is named after the reader its files are fed to. The readers'
// results are ignored, since refusing an input is as good as loading it; only the state of the
// tracks afterwards counts.
TEST_F(FuzzRegressions, EveryKeptInputLeavesASoundSong) {
    const std::filesystem::path root = QUAVERO_TEST_DATA "/fuzz";
    if (!std::filesystem::exists(root)) GTEST_SKIP() << "no regression inputs";
    int n = 0;
    for (const auto& dir : std::filesystem::directory_iterator(root)) {
        const std::string target = dir.path().filename().string();
        for (const auto& f : std::filesystem::directory_iterator(dir.path())) {
            const test::Bytes b = test::read_bytes(f.path().string());
            // Starting from a fresh song ties a fault to the file named in the message, not to one
            // loaded before it.
            test::reset_song();
            if (target == "song") load_song_bytes(b.data(), b.size(), "x");
            else if (target == "old_song") load_old_song_bytes(b.data(), b.size(), "x");
            else if (target == "smf") read_smf_bytes(b.data(), b.size(), {});
            else if (target == "setup") load_setup_bytes(b.data(), b.size());
            else if (target == "mute_map") load_mute_map_bytes(b.data(), b.size());
            EXPECT_EQ(test::track_invariant_fault(), "") << f.path();
            ++n;
        }
    }
    // A root that exists but holds no inputs fails here instead of passing unnoticed.
    EXPECT_GT(n, 0);
}

} // namespace
} // namespace quavero
