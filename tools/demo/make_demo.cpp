// quavero-make-demo OUT.sng: writes the demo song that ./run opens, a short
// original piece in A minor on five General MIDI tracks (about 30 s at 96
// beats per minute). The song is built through the store, as an edit would,
// and saved by the song writer, so the committed file always matches what
// the current code writes: a test reruns this and compares the bytes.
#include <cstdio>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "files/file_io.h"
#include "files/song_file.h"
#include "files/song_state.h"
#include "store/event.h"
#include "store/song_header.h"
#include "store/song_hooks.h"
#include "store/track_table.h"

namespace quavero {
namespace {

constexpr std::uint32_t EIGHTH = RESOLUTION / 2;
constexpr std::uint32_t BAR = RESOLUTION * 4;
constexpr int BARS = 12;

// One note: start and length in eighths from the start of its bar.
struct Note {
    int at;
    int len;
    int key;
};

struct Chord {
    int root;              // the bass's root (octave 2)
    int fifth;             // the bass's fifth above it
    std::vector<int> keys; // piano and string voicing, three notes
};

// Am F C G | Am F C E | F G | Dm-E (two beats each) | Am.
const Chord AM{45, 52, {57, 60, 64}}, F{41, 48, {57, 60, 65}}, C{48, 55, {55, 60, 64}}, G{43, 50, {55, 59, 62}},
    E{40, 47, {56, 59, 64}}, DM{38, 45, {57, 62, 65}};
const Chord* const progression[BARS] = {&AM, &F, &C, &G, &AM, &F, &C, &E, &F, &G, &DM, &AM};
constexpr int SPLIT_BAR = 10; // 0-based: Dm for two beats, then E

const std::vector<Note> melody[BARS] = {
    {{0, 2, 69}, {2, 1, 72}, {3, 1, 76}, {4, 4, 76}},
    {{0, 3, 77}, {3, 1, 76}, {4, 2, 72}, {6, 2, 69}},
    {{0, 2, 67}, {2, 1, 72}, {3, 1, 76}, {4, 3, 79}, {7, 1, 76}},
    {{0, 6, 74}, {6, 2, 71}},
    {{0, 2, 81}, {2, 1, 79}, {3, 1, 76}, {4, 2, 81}, {6, 2, 76}},
    {{0, 1, 77}, {1, 1, 76}, {2, 1, 77}, {3, 1, 81}, {4, 2, 84}, {6, 2, 81}},
    {{0, 3, 79}, {3, 1, 76}, {4, 2, 72}, {6, 2, 76}},
    {{0, 4, 71}, {4, 2, 68}, {6, 2, 71}},
    {{0, 2, 72}, {2, 1, 69}, {3, 1, 72}, {4, 4, 77}},
    {{0, 2, 74}, {2, 1, 71}, {3, 1, 74}, {4, 4, 79}},
    {{0, 2, 77}, {2, 2, 76}, {4, 2, 74}, {6, 2, 71}},
    {{0, 8, 69}},
};

class TrackBuilder {
public:
    explicit TrackBuilder(int channel) : channel_(channel) {}
    void note(std::uint32_t at, std::uint32_t len, int key, int velocity) {
        const auto status = static_cast<std::uint8_t>(0x90 | channel_);
        events_.push_back(make_event(status, at, static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(velocity)));
        // A note off a few ticks early keeps repeated notes apart.
        const std::uint32_t gap = len > 60 ? 10 : 0;
        events_.push_back(make_event(status, at + len - gap, static_cast<std::uint8_t>(key), 0));
    }
    void eighths(int bar, int at, int len, int key, int velocity) {
        note(static_cast<std::uint32_t>(bar) * BAR + static_cast<std::uint32_t>(at) * EIGHTH,
             static_cast<std::uint32_t>(len) * EIGHTH, key, velocity);
    }
    // Into the store as track trk, named, on its channel with its program,
    // volume and pan, as the track sheet would set them. The instrument is
    // the shipped General MIDI database's name for that program (a drum kit
    // on channel 10), so choosing it in the Instrument dialog changes nothing.
    bool install(int trk, const char* name, const char* instrument, int program, int volume, int pan) {
        EventArray a = alloc_events(static_cast<std::uint32_t>(events_.size() + 1));
        if (!a) return false;
        std::uint32_t n = 0;
        for (const Event& e : events_) a.data[n++] = e;
        a.data[n++] = Event{DATA_END, 0, 0, 0, 0};
        install_track_array(trk, std::move(a), n, true);
        sort_track(trk);
        fix_track_end(trk);
        TrackRecord& r = track_records[trk];
        copy_fixed_text(r.name, name, TRACK_NAME_LEN);
        copy_fixed_text(r.instrument, instrument, TRACK_NAME_LEN);
        r.channel = static_cast<std::uint8_t>(channel_ + 1);
        r.patch = static_cast<std::uint8_t>(program + 1);
        r.volume = static_cast<std::uint8_t>(volume + 1);
        r.pan = static_cast<std::uint8_t>(pan);
        return true;
    }

private:
    int channel_;
    std::vector<Event> events_;
};

bool build_piano(int trk) {
    TrackBuilder t(0);
    for (int b = 0; b < BARS; ++b) {
        const auto& k = progression[b]->keys;
        if (b == BARS - 1) {
            for (int key : k) t.eighths(b, 0, 8, key, 64);
            t.eighths(b, 0, 8, k[0] - 12, 60);
        } else if (b < 4) {
            // The opening: a rolling arpeggio up to the octave and back.
            const int line[8] = {k[0], k[1], k[2], k[0] + 12, k[2], k[1], k[2], k[1]};
            for (int i = 0; i < 8; ++i) t.eighths(b, i, 1, line[i], i % 4 == 0 ? 72 : 58);
        } else if (b == SPLIT_BAR) {
            for (int key : DM.keys) t.eighths(b, 0, 2, key, 70), t.eighths(b, 3, 1, key, 60);
            for (int key : E.keys) t.eighths(b, 4, 2, key, 72), t.eighths(b, 6, 2, key, 62);
        } else {
            // Then a comp with a push on the and of two.
            static const int hits[4][3] = {{0, 2, 72}, {3, 1, 60}, {4, 2, 68}, {6, 2, 58}};
            for (const auto& h : hits)
                for (int key : k) t.eighths(b, h[0], h[1], key, h[2]);
        }
    }
    return t.install(trk, "Piano", "Grand Piano", 0, 96, 54);
}

bool build_bass(int trk) {
    TrackBuilder t(1);
    for (int b = 0; b < BARS; ++b) {
        const Chord& c = *progression[b];
        if (b == BARS - 1) {
            t.eighths(b, 0, 8, c.root, 96);
        } else if (b == SPLIT_BAR) {
            t.eighths(b, 0, 2, DM.root, 96), t.eighths(b, 2, 2, DM.fifth, 84);
            t.eighths(b, 4, 2, E.root, 96), t.eighths(b, 6, 2, E.fifth, 88);
        } else {
            // Root, a pickup to the octave, the fifth, and a step toward the next bar's root.
            const int next = progression[b + 1]->root;
            const int approach = next > c.root ? next - 1 : next + 2;
            t.eighths(b, 0, 2, c.root, 100);
            t.eighths(b, 2, 1, c.root, 76);
            t.eighths(b, 3, 1, c.root + 12, 84);
            t.eighths(b, 4, 2, c.fifth, 92);
            t.eighths(b, 6, 1, c.root, 78);
            t.eighths(b, 7, 1, b < 4 ? c.fifth : approach, 80);
        }
    }
    return t.install(trk, "Bass", "Fingered Bass", 33, 104, 64);
}

bool build_strings(int trk) {
    TrackBuilder t(2);
    // A pad from the second half on: the piano's chord inverted upward
    // (its lowest note an octave higher), over the piano and under the flute.
    auto pad = [&](const Chord& c, int bar, int at, int len, int v) {
        const int keys[3] = {c.keys[1], c.keys[2], c.keys[0] + 12};
        for (int key : keys) t.eighths(bar, at, len, key, v);
    };
    for (int b = 4; b < BARS; ++b) {
        const int v = b == BARS - 1 ? 58 : 64;
        if (b == SPLIT_BAR) {
            pad(DM, b, 0, 4, v);
            pad(E, b, 4, 4, v);
        } else {
            pad(*progression[b], b, 0, 8, v);
        }
    }
    return t.install(trk, "Strings", "String Ensemble 1", 48, 84, 80);
}

bool build_melody(int trk) {
    TrackBuilder t(3);
    for (int b = 0; b < BARS; ++b)
        for (const Note& n : melody[b]) t.eighths(b, n.at, n.len, n.key, n.at == 0 ? 92 : 80);
    return t.install(trk, "Flute", "Flute", 73, 100, 72);
}

bool build_drums(int trk) {
    constexpr int KICK = 36, STICK = 37, SNARE = 38, HAT = 42, OPEN_HAT = 46, CRASH = 49;
    constexpr int TOM_LOW = 45, TOM_MID = 47, TOM_HIGH = 50;
    TrackBuilder t(9);
    const std::uint32_t hit = EIGHTH / 2;
    auto at = [&](int bar, int eighth) {
        return static_cast<std::uint32_t>(bar) * BAR + static_cast<std::uint32_t>(eighth) * EIGHTH;
    };
    for (int b = 0; b < BARS; ++b) {
        if (b == BARS - 1) {
            t.note(at(b, 0), hit, CRASH, 100);
            t.note(at(b, 0), hit, KICK, 100);
            break;
        }
        const bool full = b >= 4;
        if (b == 0 || b == 4) t.note(at(b, 0), hit, CRASH, 96);
        const bool fill = b == SPLIT_BAR;
        for (int i = 0; i < 8; ++i) {
            if (fill && i >= 4) break;
            if (!(b == 4 && i == 0)) t.note(at(b, i), hit, i == 7 && full ? OPEN_HAT : HAT, i % 2 == 0 ? 72 : 50);
        }
        t.note(at(b, 0), hit, KICK, 104);
        t.note(at(b, 3), hit, KICK, 84);
        if (full) t.note(at(b, 4), hit, KICK, 96);
        t.note(at(b, 2), hit, full ? SNARE : STICK, full ? 96 : 70);
        if (!fill) t.note(at(b, 6), hit, full ? SNARE : STICK, full ? 100 : 74);
        if (fill) {
            // Sixteenths down the toms into the last bar.
            const int toms[8] = {TOM_HIGH, TOM_HIGH, TOM_MID, TOM_MID, TOM_LOW, TOM_LOW, SNARE, SNARE};
            for (int i = 0; i < 8; ++i) t.note(at(b, 4) + static_cast<std::uint32_t>(i) * hit, hit, toms[i], 78 + 3 * i);
        }
    }
    return t.install(trk, "Drums", "Standard Drum Kit", 0, 100, 64);
}

} // namespace
} // namespace quavero

int main(int argc, char** argv) {
    using namespace quavero;
    if (argc != 2) {
        std::fprintf(stderr, "usage: quavero-make-demo OUT.sng\n");
        return 2;
    }
    drv_reset_params();
    default_song_header = new_song_header();
    default_song_header.tempo = 96;
    // The tracks' programs go out before playback starts.
    default_song_header.send_programs = 1;
    if (!init_tracks()) return 1;
    new_song();
    if (!build_piano(0) || !build_bass(1) || !build_strings(2) || !build_melody(3) || !build_drums(4)) {
        std::fprintf(stderr, "quavero-make-demo: out of memory\n");
        return 1;
    }
    select_only(0);
    return save_song(argv[1]) ? 0 : 1;
}
