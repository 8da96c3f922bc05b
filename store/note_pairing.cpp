/*
 * Matches note-ons with note-offs of the same channel and key by scanning the event array from a
 * given index. Claims and takes set mark bits that reset() clears, while two bounds per key,
 * learned from failed scans, outlive the reset because they describe the track itself. Lengths and
 * open notes follow nesting and ignore the marks.
 */
#include "store/note_pairing.h"

#include <algorithm>

namespace quavero {

// The array is referenced, not copied, so it must outlive this object and stay unchanged, or the
// bounds turn false. They start at count and 0, ruling nothing out.
LayoutPairing::LayoutPairing(const Event* events, std::uint32_t count)
    : events_(events), count_(count), marks_(count, 0), last_claim_(16 * 128, 0), no_off_from_(16 * 128, count),
      no_on_below_(16 * 128, 0) {}

std::uint32_t LayoutPairing::first_at(std::uint32_t tick) const {
    if (count_ == 0) return 0;
    const Event* end = events_ + (count_ - 1);
    const Event* p = std::partition_point(events_, end, [&](const Event& e) { return e.time < tick; });
    return static_cast<std::uint32_t>(p - events_);
}

std::int64_t LayoutPairing::claim_note_off(std::uint32_t on) {
    const Event& n = events_[on];
    const std::size_t s = slot(n);
    // Starting past the key's last claim saves rescanning, so note-ons of one key have to be
    // passed in track order.
    std::uint32_t j = std::max(on + 1, last_claim_[s]);
    const std::uint32_t from = j;
    if (j >= no_off_from_[s]) return -1;
    for (; !is_data_end(events_[j]); ++j) {
        const Event& e = events_[j];
        if (is_note_off(e) && same_key(e, n)) {
            marks_[j] |= CLAIMED;
            touched_.push_back(j);
            if (last_claim_[s] == 0) claim_slots_.push_back(s);
            last_claim_[s] = j + 1;
            return j;
        }
    }
    no_off_from_[s] = std::min(no_off_from_[s], from);
    return -1;
}

std::int64_t LayoutPairing::take_note_on(std::uint32_t off) {
    const Event& n = events_[off];
    const std::size_t s = slot(n);
    const std::uint32_t low = no_on_below_[s];
    std::int64_t lowest_taken = -1;
    for (std::uint32_t j = off; j-- > low;) {
        const Event& e = events_[j];
        if (!is_note_on(e) || !same_key(e, n)) continue;
        if (marks_[j] & TAKEN) {
            // Kept for the bound below: a taken note-on is free again after reset(), so the bound
            // may not rise past it. With 3 and 7 taken and a note-off at 9, it becomes 3.
            lowest_taken = j;
            continue;
        }
        marks_[j] |= TAKEN;
        touched_.push_back(j);
        return j;
    }
    // Nothing below the lowest note-on seen (or below the note-off) can match later.
    no_on_below_[s] = std::max(low, lowest_taken >= 0 ? static_cast<std::uint32_t>(lowest_taken) : off);
    return -1;
}

void LayoutPairing::reset() {
    for (std::uint32_t i : touched_) marks_[i] = 0;
    touched_.clear();
    for (std::size_t s : claim_slots_) last_claim_[s] = 0;
    claim_slots_.clear();
}

std::uint32_t LayoutPairing::length(std::uint32_t on) {
    const Event& n = events_[on];
    const std::size_t s = slot(n);
    if (on + 1 >= no_off_from_[s]) return NO_NOTE_OFF;
    int depth = 0;
    bool any_off = false;
    for (std::uint32_t j = on + 1; !is_data_end(events_[j]); ++j) {
        const Event& e = events_[j];
        // A further note-on of the key needs its own note-off first: ons at 0 and 1 with offs at 2
        // and 3 pair 0 with 3, where claim_note_off() gives it 2.
        if (e.status == n.status && e.data1 == n.data1 && e.data2 > 0) {
            ++depth;
        } else if (is_note_off(e) && same_key(e, n)) {
            any_off = true;
            if (depth == 0) return e.time - n.time;
            --depth;
        }
    }
    // If nested notes used up the note-offs seen, the key still has some from here on, so the
    // bound stays put.
    if (!any_off) no_off_from_[s] = std::min(no_off_from_[s], on + 1);
    return NO_NOTE_OFF;
}

std::vector<std::uint32_t> LayoutPairing::open_at(std::uint32_t at) const {
    // Backwards, a note-off waits for the note-on it closes; a note-on with
    // none waiting is still open at `at`. Bracket matching gives the same
    // pairs in either direction.
    std::vector<std::uint32_t> pending(16 * 128, 0);
    std::vector<std::uint32_t> open;
    const std::uint32_t n = std::min(at, count_ ? count_ - 1 : 0);
    for (std::uint32_t j = n; j-- > 0;) {
        const Event& e = events_[j];
        const unsigned kind = e.status & 0xF0u;
        if (kind != 0x90u && kind != 0x80u) continue;
        std::uint32_t& p = pending[slot(e)];
        if (kind == 0x80u || e.data2 == 0)
            ++p;
        else if (p > 0)
            --p;
        else
            open.push_back(j);
    }
    std::reverse(open.begin(), open.end());
    return open;
}

} // namespace quavero
