#pragma once
// The note pairing one staff layout needs, in time proportional to what it
// touches rather than the passes over the whole track: a note-on's claim of
// the first later unclaimed note-off (per channel and key), a stray
// note-off's nearest untaken note-on before it, nesting-aware lengths, and
// the notes still sounding at a point. Claims and takes stand for one
// system and are undone by reset(); the events are never written.
#include <cstdint>
#include <vector>

#include "store/event.h"

namespace quavero {

class LayoutPairing {
public:
    // `events` sorted by time, DATA_END last, `count` including it.
    LayoutPairing(const Event* events, std::uint32_t count);

    // Index of the first event at or after `tick` (DATA_END's when none).
    std::uint32_t first_at(std::uint32_t tick) const;
    // The first later note-off of the note-on's channel and key that no
    // earlier claim took; claims it. -1 when there is none.
    std::int64_t claim_note_off(std::uint32_t note_on);
    bool claimed(std::uint32_t index) const { return (marks_[index] & CLAIMED) != 0; }
    // The nearest note-on before the note-off with its channel and key that
    // no earlier take took; takes it. -1 when there is none.
    std::int64_t take_note_on(std::uint32_t note_off);
    // Undoes every claim and take.
    void reset();
    // note_length of the note-on (nesting-aware), NO_NOTE_OFF when unpaired.
    std::uint32_t length(std::uint32_t note_on);
    // The note-ons before index `at` whose note-off by the nesting rule is
    // at or after it, or that have none, in track order.
    std::vector<std::uint32_t> open_at(std::uint32_t at) const;

private:
    static constexpr std::uint8_t CLAIMED = 1, TAKEN = 2;
    static std::size_t slot(const Event& e) { return static_cast<std::size_t>(e.status & 0x0F) * 128 + (e.data1 & 0x7F); }
    bool same_key(const Event& a, const Event& b) const {
        return (a.status & 0x0F) == (b.status & 0x0F) && a.data1 == b.data1;
    }

    const Event* events_;
    std::uint32_t count_;
    std::vector<std::uint8_t> marks_;
    std::vector<std::uint32_t> touched_;
    // Per channel and key: the last claim of this system (+1; 0 none), no
    // note-off at or after no_off_from_, no note-on below no_on_below_.
    std::vector<std::uint32_t> last_claim_;
    std::vector<std::size_t> claim_slots_;
    std::vector<std::uint32_t> no_off_from_;
    std::vector<std::uint32_t> no_on_below_;
};

} // namespace quavero
