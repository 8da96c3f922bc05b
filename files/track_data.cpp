/*
 * Turns one track's events into their stored form and back. Both directions walk the sysex events
 * in array order, since the stored data carry no index and are matched to events by position
 * alone. After reading, the array must end in its only end marker, by repair if need be, and the
 * caller's array and count are set only on success.
 */
#include "files/track_data.h"

#include "store/sysex.h"

namespace quavero {

void write_track_data(ByteWriter& w, const Event* ev, std::uint32_t n) {
    std::vector<std::uint8_t>& out = w.buffer();
    const std::size_t at = out.size();
    w.put(ev, sizeof(Event) * n);
    bool any_sysex = false;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!is_sysex(ev[i])) continue;
        any_sysex = true;
        // Blanks the handle in the written copy, not in the song: for a track starting at offset
        // 100, event 2 has these bytes at 121 and 122.
        out[at + 8 * i + 5] = 0;
        out[at + 8 * i + 6] = 0;
    }
    if (!any_sysex) return;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!is_sysex(ev[i])) continue;
        const std::vector<std::uint8_t> d = sysex_bytes(sysex_handle_of(ev[i]));
        w.u32le(static_cast<std::uint32_t>(d.size()));
        w.put(d.data(), d.size());
    }
}

static void free_chains(const Event* ev, std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t i = from; i < to; ++i)
        if (is_sysex(ev[i])) free_sysex(sysex_handle_of(ev[i]));
}

TrackRead read_track_data(ByteReader& in, std::uint32_t n, EventArray& out, std::uint32_t& kept) {
    // Checked before allocating, so a count larger than the remaining bytes can fill costs no
    // memory.
    if (n < 1 || n > MAX_EVENTS || static_cast<std::uint64_t>(n) * sizeof(Event) > in.remaining())
        return TrackRead::Invalid;
    EventArray a = alloc_events(n);
    if (!a) return TrackRead::OutOfMemory;
    Event* ev = a.data.get();
    in.get(ev, sizeof(Event) * n);
    // Until its chain is built an event holds handle 0, so a failure frees
    // only what was built.
    for (std::uint32_t i = 0; i < n; ++i)
        if (is_sysex(ev[i])) set_sysex_handle(ev[i], 0);
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!is_sysex(ev[i])) continue;
        const std::uint32_t len = in.u32le();
        const std::uint8_t* bytes = in.take(len);
        bool mem_ok = true;
        if (bytes) set_sysex_handle(ev[i], sysex_from_bytes(bytes, len, mem_ok));
        if (!bytes || !mem_ok) {
            free_chains(ev, 0, n);
            return bytes ? TrackRead::OutOfMemory : TrackRead::Invalid;
        }
    }
    std::uint32_t count = n;
    if (!is_data_end(ev[n - 1])) {
        std::uint32_t cut = n - 1;
        for (std::uint32_t i = 0; i < n - 1; ++i)
            if (ev[i].status < 0x80 || is_data_end(ev[i])) {
                cut = i;
                break;
            }
        // Chains go before the marker overwrites the event at cut, which may hold a handle. With n
        // = 5 and a stray event at 2, events 2 to 4 are dropped and count becomes 3.
        free_chains(ev, cut, n);
        count = cut + 1;
        ev[cut] = Event{DATA_END, ev[cut].time, 0, 0, 0};
    }
    // A track that already ended in a marker skipped the repair, so a stray event inside it makes
    // the whole track invalid.
    for (std::uint32_t i = 0; i + 1 < count; ++i)
        if (ev[i].status < 0x80 || is_data_end(ev[i])) {
            free_chains(ev, 0, count);
            return TrackRead::Invalid;
        }
    out = std::move(a);
    kept = count;
    return TrackRead::Ok;
}

} // namespace quavero
