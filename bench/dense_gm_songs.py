#!/usr/bin/python3
"""Writes dense General MIDI songs for measuring the built-in synth's
loudness and headroom: all 16 channels busy, wide loud chords, drums, high
velocities and full volume; and one sparse song that must not end up quiet.
The same files on every run (fixed seeds).

usage: dense_gm_songs.py OUTDIR [SECONDS]
Then for each: quavero-cli render F.mid F.wav; sox F.wav -n stats
(Pk lev dB, Pk count, Flat factor, RMS lev dB); fluidsynth -F F-fs.wav SF2 F.mid.
"""
import os
import random
import sys

import mido

TPQ = 480


def base_track(name, tempo_bpm=120):
    t = mido.MidiTrack()
    t.append(mido.MetaMessage("track_name", name=name, time=0))
    t.append(mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(tempo_bpm), time=0))
    return t


def absolute_to_track(events, name):
    """events: (tick, message) -> a track with delta times, note-offs first at a tick."""
    tr = mido.MidiTrack([mido.MetaMessage("track_name", name=name, time=0)])
    events.sort(key=lambda e: (e[0], 0 if e[1].type == "note_off" else 1))
    now = 0
    for tick, m in events:
        tr.append(m.copy(time=tick - now))
        now = tick
    return tr


def setup(ch, program, volume=127, expression=127, pan=64):
    ev = [(0, mido.Message("control_change", channel=ch, control=7, value=volume)),
          (0, mido.Message("control_change", channel=ch, control=11, value=expression)),
          (0, mido.Message("control_change", channel=ch, control=10, value=pan))]
    if ch != 9:
        ev.append((0, mido.Message("program_change", channel=ch, program=program)))
    return ev


def note(ev, ch, key, vel, start, length):
    ev.append((start, mido.Message("note_on", channel=ch, note=key, velocity=vel)))
    ev.append((start + length, mido.Message("note_off", channel=ch, note=key, velocity=0)))


def drums(ev, bars, rng, busy):
    for bar in range(bars):
        b = bar * 4 * TPQ
        note(ev, 9, 49, 127, b, 60)                       # crash every bar
        for q in range(4):
            note(ev, 9, 36, 127, b + q * TPQ, 60)          # kick on every beat
            if q % 2:
                note(ev, 9, 38, 127, b + q * TPQ, 60)      # snare
                note(ev, 9, 40, 120, b + q * TPQ, 60)
            for s in range(busy):
                note(ev, 9, 42 if s % 2 else 46, 110 + rng.randint(0, 17), b + q * TPQ + s * TPQ // busy, 30)
        if bar % 4 == 3:
            for s in range(8):
                note(ev, 9, rng.choice([41, 43, 45, 47, 48, 50]), 127, b + 2 * TPQ + s * TPQ // 4, 40)


CHORDS = [[0, 4, 7], [5, 9, 12], [7, 11, 14], [9, 12, 16], [2, 5, 9], [4, 7, 11]]


def tutti(bars, seed):
    """Every channel plays wide chords of loud sounds at velocity 120-127."""
    rng = random.Random(seed)
    programs = [0, 16, 19, 30, 29, 48, 49, 56, 57, 61, 62, 81, 80, 38, 33]
    tracks = []
    for i, ch in enumerate([c for c in range(16) if c != 9]):
        ev = setup(ch, programs[i], pan=rng.randint(20, 108))
        low = 36 + (i % 5) * 6
        for bar in range(bars):
            chord = CHORDS[(bar + i) % len(CHORDS)]
            for beat in range(0, 4, 2 if i % 2 else 1):
                for octave in (0, 12):
                    for k in chord:
                        note(ev, ch, low + k + octave, 120 + rng.randint(0, 7), (bar * 4 + beat) * TPQ,
                             TPQ * (2 if i % 2 else 1) - 10)
        tracks.append(absolute_to_track(ev, "Part %d" % (ch + 1)))
    ev = setup(9, 0)
    drums(ev, bars, rng, 4)
    tracks.append(absolute_to_track(ev, "Drums"))
    return tracks


def orchestra(bars, seed):
    """Sustained strings, brass and choir in full-range chords, swelling to full expression."""
    rng = random.Random(seed)
    programs = [48, 49, 50, 52, 60, 61, 57, 58, 56, 19, 16, 42, 43, 71, 73]
    tracks = []
    for i, ch in enumerate([c for c in range(16) if c != 9]):
        ev = setup(ch, programs[i], expression=90)
        low = 28 + (i % 6) * 7
        for bar in range(bars):
            chord = CHORDS[bar % len(CHORDS)]
            for k in chord + [chord[0] + 12, chord[1] + 12]:
                note(ev, ch, low + k, 118 + rng.randint(0, 9), bar * 4 * TPQ, 4 * TPQ - 5)
            for step in range(16):  # a swell through each bar
                ev.append((bar * 4 * TPQ + step * TPQ // 4,
                           mido.Message("control_change", channel=ch, control=11, value=90 + step * 37 // 15)))
        tracks.append(absolute_to_track(ev, "Section %d" % (ch + 1)))
    ev = setup(9, 0)
    for bar in range(bars):
        note(ev, 9, 57, 127, bar * 4 * TPQ, 60)  # crash 2
        for s in range(16):
            note(ev, 9, 47 if s % 2 else 45, 120, bar * 4 * TPQ + s * TPQ // 4, 40)  # timpani-like toms
    tracks.append(absolute_to_track(ev, "Percussion"))
    return tracks


def rock(bars, seed):
    """Distorted guitars in power chords on many channels, bass, lead, busy drums at full velocity."""
    rng = random.Random(seed)
    tracks = []
    parts = [(0, 30), (1, 30), (2, 29), (3, 29), (4, 33), (5, 34), (6, 81), (7, 87), (8, 62), (10, 30),
             (11, 29), (12, 18), (13, 17), (14, 56), (15, 61)]
    for i, (ch, prog) in enumerate(parts):
        ev = setup(ch, prog, pan=rng.randint(0, 127))
        root = [40, 43, 45, 38][0]
        for bar in range(bars):
            r = [40, 43, 45, 38][bar % 4] + (12 if i % 3 == 0 else 0) + (24 if prog in (81, 87, 56, 61) else 0)
            for e in range(8):
                keys = [r, r + 7, r + 12] if prog not in (33, 34) else [r - 12]
                for k in keys:
                    note(ev, ch, k, 127, bar * 4 * TPQ + e * TPQ // 2, TPQ // 2 - 20)
        del root
        tracks.append(absolute_to_track(ev, "Rock %d" % (ch + 1)))
    ev = setup(9, 0)
    drums(ev, bars, rng, 8)
    tracks.append(absolute_to_track(ev, "Drums"))
    return tracks


def clusters(bars, seed):
    """Piano, harpsichord and mallets in ten-note clusters struck together: sharp transients."""
    rng = random.Random(seed)
    programs = [0, 1, 2, 4, 6, 11, 12, 13, 8, 9, 14, 0, 1, 2, 3]
    tracks = []
    for i, ch in enumerate([c for c in range(16) if c != 9]):
        ev = setup(ch, programs[i])
        for bar in range(bars):
            for beat in range(4):
                if (beat + i) % 2:
                    continue
                low = rng.randint(30, 70)
                for k in range(10):
                    note(ev, ch, low + k * 2, 127, (bar * 4 + beat) * TPQ, TPQ)
        tracks.append(absolute_to_track(ev, "Keys %d" % (ch + 1)))
    ev = setup(9, 0)
    drums(ev, bars, rng, 2)
    tracks.append(absolute_to_track(ev, "Drums"))
    return tracks


def sparse(bars, seed):
    """One piano melody at moderate velocity over a soft bass: must not come out quiet."""
    rng = random.Random(seed)
    ev = setup(0, 0, volume=100)
    for bar in range(bars):
        for beat in range(4):
            note(ev, 0, 60 + rng.choice([0, 2, 4, 5, 7, 9, 11, 12]), 80, (bar * 4 + beat) * TPQ, TPQ - 20)
    bass = setup(1, 32, volume=100)
    for bar in range(bars):
        note(bass, 1, 36 + [0, 5, 7, 3][bar % 4], 70, bar * 4 * TPQ, 4 * TPQ - 20)
    return [absolute_to_track(ev, "Melody"), absolute_to_track(bass, "Bass")]


SONGS = {"dense-tutti": tutti, "dense-orchestra": orchestra, "dense-rock": rock, "dense-clusters": clusters,
         "sparse-melody": sparse}


def main():
    out = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 30
    bars = max(1, int(seconds / 2))  # 2 s per bar at 120 bpm
    os.makedirs(out, exist_ok=True)
    for i, (name, make) in enumerate(SONGS.items()):
        f = mido.MidiFile(type=1, ticks_per_beat=TPQ)
        f.tracks.append(base_track(name))
        f.tracks.extend(make(bars, 1000 + i))
        path = os.path.join(out, name + ".mid")
        f.save(path)
        print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
