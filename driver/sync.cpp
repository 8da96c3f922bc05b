// Synchronisation: MIDI clock and MTC, sent while playing and followed when
// the sync parameter asks for it (1 MIDI clock, 2 MTC).
#include <algorithm>

#include "driver/params.h"
#include "driver/scheduler.h"

namespace quavero::drv {
namespace {
constexpr int FPS_OF_RATE[] = {30, 25, 24}; // parameter 23
int mtc_rate_code(int fps) { return fps == 24 ? 0 : fps == 25 ? 1 : 3; }
int fps_of_code(int code) { return code == 0 ? 24 : code == 1 ? 25 : 30; } // nominal: 29.97 counts as 30
constexpr int DROP_FRAME = 2; // rate code of 29.97 frames a second, drop frame

// The time a time code names. Drop-frame labels skip frames 0 and 1 of every
// minute but each tenth, so that they keep up with the clock at 29.97 fps.
std::int64_t label_ns(std::int64_t hh, std::int64_t mm, std::int64_t ss, std::int64_t ff, int code) {
    const int fps = fps_of_code(code);
    std::int64_t frames = ((hh * 60 + mm) * 60 + ss) * fps + ff;
    if (code != DROP_FRAME) return frames * 1'000'000'000 / fps;
    const std::int64_t minutes = hh * 60 + mm;
    frames -= 2 * (minutes - minutes / 10);
    return frames * std::int64_t{1'001'000'000'000} / 30'000; // 1001 / 30000 s a frame
}
// Length of a quarter frame at the rate code.
std::int64_t quarter_frame_ns(int code) {
    return code == DROP_FRAME ? std::int64_t{1'001'000'000'000} / 120'000 : 1'000'000'000 / (4 * fps_of_code(code));
}
std::int64_t qf_ns(std::int64_t index, int fps) { return index * 1'000'000'000 / (4 * fps); }
} // namespace

int Scheduler::mtc_fps() const {
    if (mtc_following_) return mtc_rate_fps_;
    return FPS_OF_RATE[std::clamp(param(DP_MTC_RATE), 0, 2)];
}

// ---- output ----

void Scheduler::sync_out_start(std::int64_t at, std::uint32_t tick, bool relocated) {
    next_pulse_tick_ = (tick + PULSE_TICKS - 1) / PULSE_TICKS * PULSE_TICKS;
    const std::int32_t out = param(DP_CLOCK_OUT);
    if (out & CLOCK_OUT_MIDI_CLOCK) {
        const std::uint32_t spp = tick / 120; // sixteenth notes
        const std::uint8_t pointer[3] = {0xF2, static_cast<std::uint8_t>(spp & 0x7F), static_cast<std::uint8_t>((spp >> 7) & 0x7F)};
        if (relocated) {
            if (clock_out_started_) send_all(pointer, 3, at, tick);
        } else if (tick == 0) {
            const std::uint8_t s = 0xFA;
            send_all(&s, 1, at, tick);
        } else {
            send_all(pointer, 3, at, tick);
            const std::uint8_t s = 0xFB;
            send_all(&s, 1, at, tick);
        }
        if (!relocated) clock_out_started_ = true;
    }
    if ((out & CLOCK_OUT_MTC) && !following_ && !mtc_following_) {
        // A full frame message gives the position; the quarter frames go on
        // from the next sequence start (an even frame).
        const int fps = mtc_fps();
        const std::int64_t music = tm_->tick_to_ns(tick);
        const std::int64_t frame = music * fps / 1'000'000'000;
        const std::uint8_t full[10] = {0xF0, 0x7F, 0x7F, 0x01, 0x01,
                                       static_cast<std::uint8_t>((mtc_rate_code(fps) << 5) | (frame / (fps * 3600) % 24)),
                                       static_cast<std::uint8_t>(frame / (fps * 60) % 60),
                                       static_cast<std::uint8_t>(frame / fps % 60),
                                       static_cast<std::uint8_t>(frame % fps), 0xF7};
        send_all(full, sizeof full, at, tick);
        std::int64_t k = 0;
        while (qf_ns(k, fps) < music) k += 1 << 20;
        k = std::max<std::int64_t>(0, k - (1 << 20));
        while (qf_ns(k, fps) < music) ++k;
        k = (k + 7) / 8 * 8;
        qf_index_ = k;
        next_qf_ns_ = qf_ns(k, fps);
        mtc_out_ = true;
    }
}

void Scheduler::sync_out_stop(std::int64_t at) {
    if (clock_out_started_) {
        const std::uint8_t s = 0xFC;
        send_all(&s, 1, at, pos_tick_);
        clock_out_started_ = false;
    }
    mtc_out_ = false;
}

void Scheduler::send_quarter_frame(std::int64_t at) {
    const int fps = mtc_fps();
    const int piece = static_cast<int>(qf_index_ % 8);
    const std::int64_t frame = (qf_index_ - piece) / 4;
    const int ff = static_cast<int>(frame % fps), ss = static_cast<int>(frame / fps % 60);
    const int mm = static_cast<int>(frame / (fps * 60) % 60), hh = static_cast<int>(frame / (fps * 3600) % 24);
    int nibble = 0;
    switch (piece) {
    case 0: nibble = ff & 15; break;
    case 1: nibble = ff >> 4; break;
    case 2: nibble = ss & 15; break;
    case 3: nibble = ss >> 4; break;
    case 4: nibble = mm & 15; break;
    case 5: nibble = mm >> 4; break;
    case 6: nibble = hh & 15; break;
    case 7: nibble = (hh >> 4) | (mtc_rate_code(fps) << 1); break;
    }
    const std::uint8_t m[2] = {0xF1, static_cast<std::uint8_t>(piece << 4 | nibble)};
    send_all(m, 2, at, tick_at(at));
    ++qf_index_;
    next_qf_ns_ = qf_ns(qf_index_, fps);
}

// ---- following ----

// Following a MIDI clock, the ticks between two pulses are spread over the
// master's last pulse interval, and nothing runs past the next pulse.
std::int64_t Scheduler::pulse_interval() const {
    if (pulse_ns_ > 0) return pulse_ns_;
    return tm_->tick_to_ns(follow_tick_ + PULSE_TICKS) - tm_->tick_to_ns(follow_tick_);
}

void Scheduler::start_following(std::int64_t at, std::int64_t music_ns, bool from_start) {
    if (mode_ == Mode::Stopped) {
        mode_pub_.store(1);
        set_param(DP_RUNNING, 1);
        post(DM_STARTED, from_start ? 1 : 0, 0);
    }
    speed_ = 1;
    const std::uint32_t tick = tm_->ns_to_tick(music_ns);
    pos_tick_ = tick;
    start_tick_ = tick;
    skip_before_ = tick;
    begin_music(at, tick);
    anchor_music_ = music_ns;
}

// MIDI clock following: start, continue, stop, song position pointer and
// the 24-per-quarter pulses, which carry the position from pulse to pulse.
void Scheduler::sync_input(std::uint8_t status, const std::uint8_t* bytes, std::size_t n, std::int64_t at) {
    if (param(DP_SYNC) == 2) {
        mtc_input(bytes, n, at);
        return;
    }
    if (param(DP_SYNC) != 1) return;
    switch (status) {
    case 0xF2:
        if (n >= 3 && mode_ != Mode::Running) {
            const std::uint32_t tick = static_cast<std::uint32_t>(((bytes[2] & 0x7F) << 7 | (bytes[1] & 0x7F)) * 120);
            pos_tick_ = tick;
            follow_tick_ = tick;
            set_param(DP_POSITION, static_cast<std::int32_t>(tick));
            post(DM_LOCATED, 0, static_cast<std::int32_t>(tick));
        }
        break;
    case 0xFA:
    case 0xFB:
        if (mode_ == Mode::WaitSync || mode_ == Mode::Stopped) {
            if (status == 0xFA) pos_tick_ = 0;
            start_following(at, tm_->tick_to_ns(pos_tick_), status == 0xFA);
            following_ = true;
            follow_tick_ = pos_tick_;
            pulse_ns_ = 0;
            last_pulse_at_ = -1; // the next pulse is the start's tick
        }
        break;
    case 0xFC:
        if (mode_ != Mode::Stopped) do_stop(at, false);
        break;
    case 0xF8:
        if (mode_ != Mode::Running || !following_) break;
        if (last_pulse_at_ >= 0) {
            pulse_ns_ = at - last_pulse_at_;
            follow_tick_ += PULSE_TICKS;
        }
        last_pulse_at_ = at;
        break;
    default:
        break;
    }
}

// MTC following: quarter frames lock the position once a whole sequence
// of eight has come in order; after that every quarter frame moves the
// position on by a quarter frame at its arrival. A full frame message
// locates while stopped. The song stops when the quarter frames stop.
void Scheduler::mtc_input(const std::uint8_t* b, std::size_t n, std::int64_t at) {
    if (b[0] == 0xF0) {
        if (n < 10 || b[1] != 0x7F || b[3] != 0x01 || b[4] != 0x01) return;
        if (mode_ == Mode::Running) return;
        const int code = (b[5] >> 5) & 3;
        mtc_rate_fps_ = fps_of_code(code);
        const std::uint32_t tick = tm_->ns_to_tick(label_ns(b[5] & 31, b[6] & 63, b[7] & 63, b[8] & 31, code));
        pos_tick_ = tick;
        set_param(DP_POSITION, static_cast<std::int32_t>(tick));
        post(DM_LOCATED, 0, static_cast<std::int32_t>(tick));
        return;
    }
    if (b[0] != 0xF1 || n < 2) return;
    const int piece = (b[1] >> 4) & 7;
    last_qf_at_ = at;
    if (mtc_locked_ && piece == (mtc_last_piece_ + 1) % 8) {
        mtc_time_ns_ += quarter_frame_ns(mtc_code_);
        if (mode_ == Mode::Running && mtc_following_) {
            anchor_clock_ = at;
            anchor_music_ = mtc_time_ns_;
        }
    } else if (piece != (mtc_last_piece_ + 1) % 8) {
        mtc_mask_ = 0; // out of order: wait for the next whole sequence
        mtc_locked_ = false;
    }
    mtc_last_piece_ = piece;
    if (piece == 0) mtc_mask_ = 0;
    mtc_nibbles_[piece] = b[1] & 15;
    mtc_mask_ |= 1u << piece;
    if (piece != 7 || mtc_mask_ != 0xFF) return;
    const int code = (mtc_nibbles_[7] >> 1) & 3;
    const std::int64_t ff = mtc_nibbles_[0] | (mtc_nibbles_[1] & 1) << 4, ss = mtc_nibbles_[2] | (mtc_nibbles_[3] & 3) << 4;
    const std::int64_t mm = mtc_nibbles_[4] | (mtc_nibbles_[5] & 3) << 4, hh = mtc_nibbles_[6] | (mtc_nibbles_[7] & 1) << 4;
    // The sequence names the time of its first quarter frame; this is its eighth.
    const std::int64_t now_ns = label_ns(hh, mm, ss, ff, code) + 7 * quarter_frame_ns(code);
    mtc_rate_fps_ = fps_of_code(code);
    mtc_code_ = code;
    const bool jump = !mtc_locked_ || std::llabs(now_ns - mtc_time_ns_) > 4 * quarter_frame_ns(code);
    mtc_locked_ = true;
    mtc_time_ns_ = now_ns;
    if (mode_ == Mode::WaitSync || mode_ == Mode::Stopped || (mode_ == Mode::Running && mtc_following_ && jump)) {
        if (mode_ == Mode::Running) silence(at);
        start_following(at, now_ns, now_ns == 0);
        mtc_following_ = true;
    }
}

void Scheduler::mtc_watch(std::int64_t now) {
    if (!mtc_following_ || mode_ != Mode::Running) return;
    if (now - last_qf_at_ > MTC_TIMEOUT_NS) {
        do_stop(last_qf_at_, false);
        mtc_locked_ = false;
        mtc_mask_ = 0;
        mtc_last_piece_ = -1;
    }
}

} // namespace quavero::drv
