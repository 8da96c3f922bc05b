#!/usr/bin/python3
"""quavero-cli play and record in real time against a private dummy JACK
server: one instance plays a song into another that records it; Ctrl-C
stops playback with all notes off; without a usable input nothing is written.

usage: cli_jack.py QUAVERO_CLI
"""
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

import mido


def wait_for(pred, timeout, what):
    end = time.time() + timeout
    while time.time() < end:
        if pred():
            return
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def jack_ports(env):
    r = subprocess.run(["jack_lsp"], env=env, capture_output=True, text=True, timeout=10)
    return r.stdout.split() if r.returncode == 0 else []


def song(path, notes, bars):
    """notes: (tick, key, length) at 480 ticks a beat, 120 bpm."""
    mid = mido.MidiFile(type=0, ticks_per_beat=480)
    tr = mido.MidiTrack()
    mid.tracks.append(tr)
    evs = []
    for tick, key, length in notes:
        evs.append((tick, 1, mido.Message("note_on", note=key, velocity=100)))
        evs.append((tick + length, 0, mido.Message("note_off", note=key, velocity=0)))
    evs.sort(key=lambda e: (e[0], e[1]))
    now = 0
    for tick, _, msg in evs:
        tr.append(msg.copy(time=tick - now))
        now = tick
    tr.append(mido.MetaMessage("end_of_track", time=bars * 1920 - now))
    mid.save(path)


def track_events(cli, path, track):
    out = subprocess.run([cli, "dump", path], capture_output=True, text=True, check=True).stdout
    events, current = [], None
    for line in out.splitlines():
        m = re.match(r"Track (\d+) ", line)
        if m:
            current = int(m.group(1))
            continue
        m = re.match(r"\s+\d+:\d+:\d+\s+(\d+)\s+([0-9A-Fa-f]{2})\s+(\d+)\s+(\d+)", line)
        if m and current == track:
            events.append((int(m.group(1)), int(m.group(2), 16), int(m.group(3)), int(m.group(4))))
    return events


def main():
    # Everything, the program's own temporary files too, in a fresh directory.
    with tempfile.TemporaryDirectory(prefix="quavero-cli-jack-") as work:
        os.environ.update(TMPDIR=work, TMP=work, TEMP=work)
        return run_in(sys.argv[1], work)


def run_in(cli, work):
    name = "quavero-cli-test-%d" % os.getpid()
    env = dict(os.environ, JACK_DEFAULT_SERVER=name, JACK_NO_AUDIO_RESERVATION="1")
    jackd = subprocess.Popen(["jackd", "-n", name, "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "256"],
                             env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    procs = []
    try:
        wait_for(lambda: "system:playback_1" in jack_ports(env) or len(jack_ports(env)) > 0, 10, "jackd")

        # No usable input: exit 1, nothing written.
        out = os.path.join(work, "none.sng")
        r = subprocess.run([cli, "record", out, "--input", "no such port", "--seconds", "1"], env=env,
                           capture_output=True, timeout=30)
        assert r.returncode == 1, r
        assert not os.path.exists(out)

        # One instance plays into another that records.
        played = os.path.join(work, "played.mid")
        # Bar 1 stays silent while the ports are connected.
        song(played, [(1920, 60, 200), (2160, 62, 200), (2400, 64, 200), (2640, 65, 900)], 3)
        take = os.path.join(work, "take.sng")
        rec = subprocess.Popen([cli, "record", take, "--input", "jack", "--seconds", "5", "--track", "2"], env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        procs.append(rec)
        wait_for(lambda: "quavero:in_1" in jack_ports(env), 10, "the recorder's port")
        player = subprocess.Popen([cli, "play", played, "--output", "jack"], env=env,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        procs.append(player)
        wait_for(lambda: "quavero-01:out_1" in jack_ports(env), 10, "the player's port")
        subprocess.run(["jack_connect", "quavero-01:out_1", "quavero:in_1"], env=env, check=True, timeout=10)
        assert player.wait(timeout=30) == 0, player.stderr.read()
        assert rec.wait(timeout=30) == 0, rec.stderr.read()
        evs = track_events(cli, take, 2)
        ons = [e for e in evs if e[1] & 0xF0 == 0x90 and e[3] > 0]
        assert [e[2] for e in ons] == [60, 62, 64, 65], evs
        # Recording began at tick 0 with playback of the other song: the gaps match.
        gaps = [b[0] - a[0] for a, b in zip(ons, ons[1:])]
        assert all(abs(g - 240) <= 12 for g in gaps), gaps
        offs = [e for e in evs if (e[1] & 0xF0 == 0x80) or (e[1] & 0xF0 == 0x90 and e[3] == 0)]
        assert len(offs) == 4, evs
        print("recorded", ons)

        # Ctrl-C in the middle of a held note: a clean stop, all notes off.
        held = os.path.join(work, "held.mid")
        song(held, [(0, 70, 480 * 40)], 12)
        take2 = os.path.join(work, "take2.sng")
        rec = subprocess.Popen([cli, "record", take2, "--input", "jack", "--seconds", "6"], env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        procs.append(rec)
        wait_for(lambda: "quavero:in_1" in jack_ports(env), 10, "the recorder's port")
        player = subprocess.Popen([cli, "play", held, "--output", "jack", "--from", "1"], env=env,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        procs.append(player)
        wait_for(lambda: "quavero-01:out_1" in jack_ports(env), 10, "the player's port")
        subprocess.run(["jack_connect", "quavero-01:out_1", "quavero:in_1"], env=env, check=True, timeout=10)
        # The note starts before the connection; stop it while it is held.
        time.sleep(1.0)
        player.send_signal(signal.SIGINT)
        assert player.wait(timeout=10) == 0, player.stderr.read()
        assert rec.wait(timeout=30) == 0, rec.stderr.read()
        evs = track_events(cli, take2, 1)
        assert any(e[1] & 0xF0 == 0xB0 and e[2] == 123 for e in evs), evs
        print("interrupted cleanly")
    finally:
        for p in procs:
            if p.poll() is None:
                p.kill()
                p.wait()
        jackd.terminate()
        try:
            jackd.wait(timeout=10)
        except subprocess.TimeoutExpired:
            jackd.kill()
    return 0


if __name__ == "__main__":
    sys.exit(main())
