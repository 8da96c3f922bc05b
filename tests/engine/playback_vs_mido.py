#!/usr/bin/python3
"""Plays generated MIDI files through quavero-cli (virtual-clock driver) and
checks every note-on of the --events log against the times an independent
reader (mido) gives for the same file; renders one file to WAV and checks its
length and where it sounds.

usage: playback_vs_mido.py timing|render QUAVERO_CLI [SOUNDFONT]
"""
import array
import os
import subprocess
import sys
import tempfile
import wave

import mido

TOLERANCE_MS = 1.5
RESOLUTION = 480


def song(path, division, tempos, tracks):
    """tempos: [(tick, bpm float)], tracks: [[(tick, channel, key, length)]]"""
    mid = mido.MidiFile(type=1, ticks_per_beat=division)
    cond = mido.MidiTrack()
    mid.tracks.append(cond)
    now = 0
    for tick, bpm in sorted(tempos):
        cond.append(mido.MetaMessage("set_tempo", tempo=int(round(60e6 / bpm)), time=tick - now))
        now = tick
    for notes in tracks:
        tr = mido.MidiTrack()
        evs = []
        for tick, ch, key, length in notes:
            evs.append((tick, 1, mido.Message("note_on", channel=ch, note=key, velocity=100)))
            evs.append((tick + length, 0, mido.Message("note_off", channel=ch, note=key, velocity=0)))
        evs.sort(key=lambda e: (e[0], e[1]))
        now = 0
        for tick, _, msg in evs:
            tr.append(msg.copy(time=tick - now))
            now = tick
        mid.tracks.append(tr)
    mid.save(path)


def expected_note_ons(path):
    """(ms, channel, key) of every note-on, read by mido, with each tempo rounded to
    whole beats per minute and the ticks scaled to 480 as the song store keeps them."""
    mid = mido.MidiFile(path)
    scale = RESOLUTION / mid.ticks_per_beat
    tempo_points = []  # (scaled tick, bpm)
    notes = []
    for tr in mid.tracks:
        tick = 0
        for msg in tr:
            tick += msg.time
            st = int(tick * scale + 0.5)
            if msg.type == "set_tempo":
                tempo_points.append((st, (60000000 + msg.tempo // 2) // msg.tempo))
            elif msg.type == "note_on" and msg.velocity > 0:
                notes.append((st, msg.channel, msg.note))
    tempo_points.sort()

    def ms_at(t):
        ms, at, bpm = 0.0, 0, 120
        for pt, b in tempo_points:
            if pt > t:
                break
            ms += (pt - at) * 60000.0 / (bpm * RESOLUTION)
            at, bpm = pt, b
        return ms + (t - at) * 60000.0 / (bpm * RESOLUTION)

    return sorted((ms_at(t), ch, key) for t, ch, key in notes)


def logged_note_ons(tsv):
    out = []
    with open(tsv) as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            assert len(fields) == 4, "bad line: %r" % line
            us, tick, port = int(fields[0]), int(fields[1]), int(fields[2])
            data = [int(x, 16) for x in fields[3].split(" ")]
            assert all(len(x) == 2 for x in fields[3].split(" ")), line
            assert port >= 0 and tick >= 0
            if data[0] & 0xF0 == 0x90 and len(data) == 3 and data[2] > 0:
                out.append((us / 1000.0, data[0] & 0x0F, data[1]))
    return sorted(out)


def check_timing(cli, work, name, division, tempos, tracks):
    mid = os.path.join(work, name + ".mid")
    tsv = os.path.join(work, name + ".tsv")
    song(mid, division, tempos, tracks)
    subprocess.run([cli, "play", mid, "--output", "virtual", "--events", tsv], check=True, timeout=120)
    want = expected_note_ons(mid)
    got = logged_note_ons(tsv)
    assert len(got) == len(want), "%s: %d note-ons logged, %d in the file" % (name, len(got), len(want))
    # Match by channel and key in time order.
    by_key = {}
    for ms, ch, key in want:
        by_key.setdefault((ch, key), []).append(ms)
    worst = 0.0
    for (ch, key), times in by_key.items():
        logged = [ms for ms, c, k in got if (c, k) == (ch, key)]
        assert len(logged) == len(times), "%s: key %d channel %d: %d logged, %d expected" % (
            name, key, ch, len(logged), len(times))
        for a, b in zip(sorted(logged), sorted(times)):
            worst = max(worst, abs(a - b))
            assert abs(a - b) <= TOLERANCE_MS, "%s: key %d at %.3f ms, expected %.3f ms" % (name, key, a, b)
    print("%s: %d note-ons, worst deviation %.3f ms" % (name, len(got), worst))
    return mid


def check_from_and_errors(cli, work):
    mid = os.path.join(work, "from.mid")
    song(mid, 480, [(0, 120)], [[(i * 480, 0, 60, 100) for i in range(16)]])
    tsv = os.path.join(work, "from.tsv")
    subprocess.run([cli, "play", mid, "--output", "virtual", "--from", "3", "--events", tsv], check=True, timeout=60)
    with open(tsv) as f:
        lines = [l.rstrip("\n").split("\t") for l in f]
    ons = [l for l in lines if l[3].startswith("90") and not l[3].endswith(" 00")]
    assert [int(l[1]) for l in ons] == [3840 + i * 480 for i in range(8)], ons
    assert int(ons[0][0]) == 0, "playback from bar 3 starts at once"
    # Pre-playback messages come first, at 0 with tick 0.
    assert lines[0][:3] == ["0", "0", "0"] and lines[0][3].startswith("B0"), lines[0]
    empty = os.path.join(work, "empty.mid")
    song(empty, 480, [(0, 120)], [[]])
    r = subprocess.run([cli, "play", empty, "--output", "virtual", "--events", tsv], capture_output=True, timeout=60)
    assert r.returncode == 0 and b"nothing to play" in r.stderr, r
    r = subprocess.run([cli, "play", mid, "--output", "virtual", "--from", "99"], capture_output=True, timeout=60)
    assert r.returncode == 0 and b"nothing to play" in r.stderr, r
    wav = os.path.join(work, "empty.wav")
    r = subprocess.run([cli, "render", empty, wav], capture_output=True, timeout=60)
    assert r.returncode == 1 and not os.path.exists(wav), r
    for args, code in ([["play", os.path.join(work, "missing.mid"), "--output", "virtual"], 1],
                       [["play", mid, "--events", tsv], 2],
                       [["play", mid, "--output", "virtual", "--from", "0"], 2],
                       [["play", mid, "--output", "virtual", "--events", os.path.join(work, "no", "dir.tsv")], 1],
                       [["render", mid, os.path.join(work, "x.wav"), "--soundfont", os.path.join(work, "none.sf2")], 1]):
        r = subprocess.run([cli] + args, capture_output=True, timeout=60)
        assert r.returncode == code, (args, r.returncode, r.stderr)
        assert r.stderr, args
    print("from bar 3 and errors: ok")


def check_render(cli, work, mid, soundfont):
    wav = os.path.join(work, "render.wav")
    args = [cli, "render", mid, wav]
    if soundfont:
        args += ["--soundfont", soundfont]
    subprocess.run(args, check=True, timeout=300)
    with wave.open(wav) as w:
        assert w.getframerate() == 44100 and w.getsampwidth() == 2 and w.getnchannels() == 2
        frames = w.readframes(w.getnframes())
        n = w.getnframes()
    samples = array.array("h", frames)
    notes = expected_note_ons(mid)
    end_ms = max(ms for ms, _, _ in notes) + 1000  # the last note lasts a half note at 120

    def level(from_ms, to_ms):
        a = int(from_ms * 44.1) * 2
        b = int(to_ms * 44.1) * 2
        part = samples[a:b]
        return max((abs(x) for x in part), default=0)

    length_ms = n / 44.1
    assert end_ms <= length_ms <= end_ms + 5000, "rendered %.0f ms for a song of %.0f ms" % (length_ms, end_ms)
    assert level(notes[0][0], notes[0][0] + 200) > 500, "silence where the first note plays"
    # The render song is silent from 3500 ms to 8000 ms: after the release
    # it must be quiet there.
    assert level(5500, 7900) < 50, "sound where no note plays"
    assert level(8000, 8300) > 500, "silence where the last note plays"
    print("render: %.0f ms of audio" % length_ms)


def main():
    # Everything, the program's own temporary files too, in a fresh directory.
    with tempfile.TemporaryDirectory(prefix="quavero-playback-") as work:
        os.environ.update(TMPDIR=work, TMP=work, TEMP=work)
        return run_in(work)


def run_in(work):
    mode, cli = sys.argv[1], sys.argv[2]
    soundfont = sys.argv[3] if len(sys.argv) > 3 else ""
    if mode == "render":
        render_mid = os.path.join(work, "render.mid")
        song(render_mid, 480, [(0, 120)],
             [[(0, 0, 60, 960), (960, 0, 64, 960), (1920, 0, 67, 960), (2880, 0, 72, 480),
               (3840 * 2, 0, 60, 960)]])
        check_render(cli, work, render_mid, soundfont)
        return 0
    check_timing(cli, work, "tempo_steps", 480,
                 [(0, 120), (1920, 90.5), (3840, 140.9), (5000, 61.3), (7680, 200)],
                 [[(i * 240, 0, 60 + i % 12, 120) for i in range(48)],
                  [(i * 333, 1, 40 + i % 7, 100) for i in range(30)]])
    check_timing(cli, work, "division_96", 96,
                 [(0, 133.3), (384, 77.7), (1000, 101)],
                 [[(i * 37, 2, 70 + i % 5, 20) for i in range(60)]])
    check_timing(cli, work, "chords_and_ties", 384,
                 [(0, 100), (768, 100.99)],
                 [[(t, 0, k, 192) for t in range(0, 3072, 384) for k in (60, 64, 67)],
                  [(t, 9, 36, 10) for t in range(0, 3072, 192)]])
    check_from_and_errors(cli, work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
