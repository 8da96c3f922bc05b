"""quavero-cli end to end: exit codes, files, the JSON dump, and MIDI export
checked against an independent reader (mido)."""
import array
import json
import os
import pty
import re
import subprocess
import sys
import tempfile
import unittest
import wave

import mido

CLI = sys.argv[1]
DATA = sys.argv[2]
del sys.argv[1:3]


def run(*args):
    return subprocess.run([CLI, *args], capture_output=True)


def dump(path):
    r = run("dump", path, "--json")
    assert r.returncode == 0, r.stderr
    return json.loads(r.stdout.decode("utf-8"))


def make_rich_midi(path):
    """A format 1 file with every kind of channel message, sysex and tempo."""
    f = mido.MidiFile(type=1, ticks_per_beat=480)
    cond = mido.MidiTrack([mido.MetaMessage("set_tempo", tempo=500000, time=0),
                           mido.MetaMessage("time_signature", numerator=3, denominator=4, time=0),
                           mido.MetaMessage("set_tempo", tempo=400000, time=1440)])
    a = mido.MidiTrack([
        mido.MetaMessage("track_name", name="Lead", time=0),
        mido.Message("program_change", channel=2, program=40, time=0),
        mido.Message("note_on", channel=2, note=60, velocity=90, time=0),
        mido.Message("control_change", channel=2, control=7, value=80, time=10),
        mido.Message("pitchwheel", channel=2, pitch=-2000, time=10),
        mido.Message("note_off", channel=2, note=60, velocity=30, time=460),
        mido.Message("aftertouch", channel=2, value=20, time=5),
        mido.Message("polytouch", channel=2, note=61, value=21, time=5),
        mido.Message("sysex", data=[0x7E, 0x7F, 0x09, 0x01], time=100),
        mido.Message("note_on", channel=2, note=62, velocity=70, time=0),
        mido.Message("note_on", channel=2, note=62, velocity=0, time=480),
    ])
    b = mido.MidiTrack([mido.Message("note_on", channel=9, note=36, velocity=127, time=1920 * 3),
                        mido.Message("note_off", channel=9, note=36, time=120)])
    f.tracks.extend([cond, a, b])
    f.save(path)


def mido_events(path):
    """Per track chunk after the first: (absolute tick, message bytes)."""
    f = mido.MidiFile(path)
    out = []
    for tr in f.tracks[1:]:
        t, evs = 0, []
        for m in tr:
            t += m.time
            if not m.is_meta:
                evs.append((t, list(m.bytes())))
        out.append(evs)
    return out


def dump_events(d):
    out = []
    for tr in d["tracks"]:
        evs = []
        for e in tr["events"]:
            if "sysex" in e:
                b = [0xF0] + list(bytes.fromhex(e["sysex"])) + [0xF7]
            else:
                kind = e["status"] & 0xF0
                b = [e["status"], e["data1"]] + ([] if kind in (0xC0, 0xD0) else [e["data2"]])
            evs.append((e["time"], b))
        out.append(evs)
    return out


class Cli(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        # The program's own temporary files (the undo file) go there too.
        self.env = dict(os.environ)
        os.environ.update(TMPDIR=self.dir, TMP=self.dir, TEMP=self.dir)

    def tearDown(self):
        os.environ.clear()
        os.environ.update(self.env)
        self.tmp.cleanup()

    def p(self, name):
        return os.path.join(self.dir, name)

    def test_banksel_instruments_and_notes(self):
        src = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "banksel.mac")
        r = run("banksel", src)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(r.stdout.decode().startswith("0\tBuilt-in synth\n"))
        r = run("banksel", src, "--entry", "1", "--channel", "3", "--bank", "300")
        self.assertEqual(r.stdout.decode(), "B2 00 02\nB2 20 2C\n")
        with open(self.p("bad.mac"), "wb") as f:
            f.write(b"Synth\r\nHEX CH B0 0 LL 0\r\nBroken\r\nHEX CH B5 0 0\r\n")
        r = run("banksel", self.p("bad.mac"))
        self.assertEqual(r.returncode, 1)
        self.assertIn("line 4", r.stderr.decode())
        # A bad entry shows what it sends: controllers 0 and 32.
        r = run("banksel", self.p("bad.mac"), "--entry", "1", "--channel", "3", "--bank", "300")
        self.assertEqual((r.returncode, r.stdout.decode()), (1, "B2 00 02\nB2 20 2C\n"))
        self.assertIn("line 4", r.stderr.decode())
        # Over-long lines are faults: a name is cut, a macro makes its entry bad.
        with open(self.p("long.mac"), "wb") as f:
            f.write(b"A name longer than twenty\nHEX CH B0 0 LL 0\n")
        r = run("banksel", self.p("long.mac"))
        self.assertEqual((r.returncode, r.stdout.decode()), (1, "0\tA name longer than t\n"))
        self.assertIn("line 1", r.stderr.decode())
        with open(self.p("long.mac"), "wb") as f:
            f.write(b"Long\nHEX CH B0 0 " + b" " * 67 + b"20\n")
        r = run("banksel", self.p("long.mac"), "--entry", "0", "--channel", "1", "--bank", "5")
        self.assertEqual((r.returncode, r.stdout.decode()), (1, "B0 00 00\nB0 20 05\n"))
        self.assertEqual(r.stderr.decode().count("line 2"), 1)
        notes = run("notes", "--key", "7").stdout.decode().splitlines()
        self.assertEqual(len(notes), 140)
        self.assertEqual(notes[60], "60\tB#2")
        self.assertEqual(run("notes", "--key", "15").returncode, 2)
        db = os.path.join(os.path.dirname(CLI), "..", "share", "quavero", "instrmnt.db")
        rows = run("instruments", db).stdout.decode().splitlines()
        self.assertEqual(rows[0], "Grand Piano\t0\t0\t1\t0")
        self.assertEqual(len(rows), 136)
        self.assertTrue(all(len(r.split("\t")[0]) <= 19 for r in rows))

    def test_play_sends_each_tracks_bank_macro_before_its_program(self):
        # A song whose track 1 plays channel 3, program 10, bank 300 with
        # equipment 1, and that sends nothing else before playback.
        mid = self.p("one.mid")
        m = mido.MidiFile(type=1)
        m.tracks.append(mido.MidiTrack([mido.Message("note_on", note=60, velocity=90, time=480),
                                        mido.Message("note_off", note=60, time=240)]))
        m.save(mid)
        song = self.p("bank.sng")
        self.assertEqual(run("convert", mid, song).returncode, 0)
        with open(song, "rb") as f:
            b = bytearray(f.read())
        header, record = 4, 4 + 164  # magic and version; the song header, then the 64 track records
        b[header + 122:header + 132] = bytes([0, 0, 0, 0, 1, 0, 0, 0, 0, 0])  # only send programs
        b[record + 0] = 3                      # channel
        b[record + 6] = 11                     # patch: program 10
        b[record + 14:record + 16] = (301).to_bytes(2, "little")  # bank 300
        b[record + 170] = 1                    # equipment
        with open(song, "wb") as f:
            f.write(bytes(b))
        with open(self.p("custom.mac"), "wb") as f:
            f.write(b"Mine\r\nHEX CH B0 63 0\r\nNRPN style\r\nHEX CH B0 63 HH 0 CH B0 62 LL 0\r\n")
        with open(self.p("broken.mac"), "wb") as f:
            f.write(b"Mine\nHEX CH B0 63 0\nBroken\nHEX CH B0 0 300\n")
        own = self.p("cfg/quavero")
        env = dict(os.environ, XDG_CONFIG_HOME=self.p("cfg"))

        def sent(*extra):
            out = self.p("events.tsv")
            if os.path.exists(out):
                os.remove(out)
            r = subprocess.run([CLI, "play", song, "--output", "virtual", "--events", out, *extra],
                               capture_output=True, env=env)
            if r.returncode != 0:
                return r.returncode, r.stderr.decode(), os.path.exists(out)
            with open(out) as f:
                return [line.split("\t")[3].strip() for line in f if line.split("\t")[3][:2] in ("B2", "C2")]

        # The shipped file's entry 1 is the controller 0 and 32 pair.
        self.assertEqual(sent(), ["B2 00 02", "B2 20 2C", "C2 0A"])
        self.assertEqual(sent("--banksel", self.p("custom.mac")), ["B2 63 02", "B2 62 2C", "C2 0A"])
        # A user's own banksel.mac is used as the program uses it.
        os.makedirs(own)
        with open(os.path.join(own, "banksel.mac"), "wb") as f:
            f.write(b"Only\nHEX CH B0 0 LL 0\n")
        # Entry 1 is missing there: controllers 0 and 32.
        self.assertEqual(sent(), ["B2 00 02", "B2 20 2C", "C2 0A"])
        code, err, wrote = sent("--banksel", self.p("broken.mac"))
        self.assertEqual(code, 1)
        self.assertIn("broken.mac", err)
        self.assertIn("line 4", err)
        self.assertFalse(wrote)
        code, err, wrote = sent("--banksel", self.p("none.mac"))
        self.assertEqual(code, 1)
        self.assertIn("none.mac", err)
        # render reads the same option, and refuses the same file.
        r = subprocess.run([CLI, "render", song, self.p("x.wav"), "--banksel", self.p("broken.mac")],
                           capture_output=True, env=env)
        self.assertEqual(r.returncode, 1)
        self.assertIn("line 4", r.stderr.decode())
        self.assertFalse(os.path.exists(self.p("x.wav")))

    def test_track_commands(self):
        mid = self.p("two.mid")
        m = mido.MidiFile(type=1)
        t = mido.MidiTrack()
        m.tracks.append(t)
        for ch in (1, 9):
            t.append(mido.Message("note_on", channel=ch, note=60, velocity=90, time=0))
        t.append(mido.Message("note_off", channel=1, note=60, time=96))
        t.append(mido.Message("note_off", channel=9, note=60, time=0))
        m.save(mid)
        r = run("track", "separate", mid, self.p("sep.sng"), "--track", "1", "--to", "20")
        self.assertEqual(r.returncode, 0, r.stderr)
        info = run("info", self.p("sep.sng")).stdout.decode()
        self.assertRegex(info, r"20  Channel 2 ")
        self.assertRegex(info, r"21  Channel 10 ")
        # Past track 64: refused with the reason, nothing written.
        r = run("track", "separate", mid, self.p("no.sng"), "--track", "1", "--to", "64")
        self.assertEqual(r.returncode, 1)
        self.assertTrue(r.stderr.strip())
        self.assertFalse(os.path.exists(self.p("no.sng")))
        # Strip the notes of channel 2: its note-offs go, channel 10's stay.
        r = run("track", "strip", mid, self.p("strip.sng"), "--track", "1", "--type", "note", "--channel", "2")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertRegex(run("info", self.p("strip.sng")).stdout.decode(), r"channel 10 +2 events")
        self.assertEqual(run("track", "strip", mid, self.p("x.sng"), "--track", "1", "--type", "nope").returncode, 2)
        # What the command leaves undone without a word is no failure: the song is written unchanged.
        self.assertEqual(run("convert", mid, self.p("same.sng")).returncode, 0)
        same = dump(self.p("same.sng"))["tracks"]
        for args in [("strip", "--track", "1", "--type", "sysex"), ("merge", "--track", "2", "--to", "1"),
                     ("separate", "--track", "2", "--to", "30"), ("copy", "--track", "1", "--to", "1"),
                     ("merge", "--track", "1", "--to", "1")]:
            out = self.p("noop.sng")
            if os.path.exists(out):
                os.remove(out)
            r = run("track", args[0], mid, out, *args[1:])
            self.assertEqual((r.returncode, r.stderr), (0, b""), args)
            self.assertEqual(dump(out)["tracks"], same, args)

    def test_usage_errors_exit_2(self):
        for args in [(), ("nosuch",), ("new",), ("convert", "a"), ("dump", "a", "--frob"), ("new", "a", "b")]:
            self.assertEqual(run(*args).returncode, 2, args)

    def test_version_and_directories(self):
        r = run("--version")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertRegex(r.stdout.decode(), r"^quavero-cli \d+\.\d+\S*\n$")
        env = dict(os.environ, QUAVERO_DATA_DIR=self.dir, XDG_CONFIG_HOME=self.p("cfg"))
        r = subprocess.run([CLI, "version"], capture_output=True, text=True, env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.splitlines()[1:], ["data: " + self.dir, "config: " + self.p("cfg") + "/quavero"])

    def test_new_song_and_its_dump(self):
        r = run("new", self.p("a.sng"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(os.path.getsize(self.p("a.sng")), 13537)
        d = dump(self.p("a.sng"))
        self.assertEqual(d["tracks"], [])
        self.assertEqual(d["header"]["resolution"], 480)
        self.assertEqual(len(d["header"]["chan_filter"]), 16)
        self.assertEqual([c["type"] for c in d["conductor"]], [0xF1, 0xF2, 0xF3, 0xFC])
        self.assertEqual(d["meters"], [{"bar": 1, "beats": 4, "value": 4}])
        self.assertEqual(d["bookmarks"], [])
        for k, v in d["header"].items():
            self.assertTrue(isinstance(v, int) or k == "chan_filter", k)

    def test_failures_exit_1_with_a_message_and_no_output(self):
        r = run("new", self.p("no/dir/a.sng"))
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"no/dir/a.sng", r.stderr)
        bad = self.p("bad.mid")
        with open(bad, "wb") as f:
            f.write(b"MThd\0\0\0\6\0\0\0\1\1\xe0MTrk\0\0\0\x10\0\x90\x3c")
        r = run("convert", bad, self.p("out.sng"))
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"Not a MIDI FILE", r.stderr)
        self.assertFalse(os.path.exists(self.p("out.sng")))
        with open(self.p("bad.sng"), "wb") as f:
            f.write(b"WQ\x69\0" + b"\0" * 50)
        r = run("info", self.p("bad.sng"))
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"Not a valid song file.", r.stderr)
        self.assertEqual(run("dump", self.p("missing.sng")).returncode, 1)

    def test_song_round_trip_is_byte_identical(self):
        make_rich_midi(self.p("rich.mid"))
        self.assertEqual(run("convert", self.p("rich.mid"), self.p("a.sng")).returncode, 0)
        self.assertEqual(run("convert", self.p("a.sng"), self.p("b.sng")).returncode, 0)
        with open(self.p("a.sng"), "rb") as a, open(self.p("b.sng"), "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_exported_midi_reads_the_same_in_mido(self):
        sources = [self.p("rich.mid")]
        make_rich_midi(sources[0])
        midi_dir = os.path.join(DATA, "midi")
        sources += [os.path.join(midi_dir, n) for n in sorted(os.listdir(midi_dir)) if n.endswith(".mid")]
        checked = 0
        for src in sources:
            with self.subTest(src=os.path.basename(src)):
                song, out, again = self.p("s.sng"), self.p("out.mid"), self.p("again.mid")
                if run("convert", src, song).returncode != 0:
                    continue  # a damaged file: refused, nothing to export
                self.assertEqual(run("convert", song, out).returncode, 0)
                ours = dump_events(dump(out))
                theirs = mido_events(out)
                self.assertEqual(ours, theirs)
                # the song the export came from holds the same events
                self.assertEqual(dump_events(dump(song)), ours)
                # and import, export, import changes none of them
                self.assertEqual(run("convert", out, again).returncode, 0)
                self.assertEqual(dump_events(dump(again)), ours)
                checked += 1
        self.assertGreaterEqual(checked, 12)

    def test_conductor_as_mido_sees_it(self):
        make_rich_midi(self.p("rich.mid"))
        self.assertEqual(run("convert", self.p("rich.mid"), self.p("o.mid")).returncode, 0)
        f = mido.MidiFile(self.p("o.mid"))
        t, tempos, sigs = 0, [], []
        for m in f.tracks[0]:
            t += m.time
            if m.type == "set_tempo":
                tempos.append((t, m.tempo))
            if m.type == "time_signature":
                sigs.append((t, m.numerator, m.denominator))
        self.assertEqual(tempos, [(0, 500000), (1439, 500000), (1440, 400000)])
        self.assertEqual(sigs, [(0, 3, 4)])
        r = run("convert", self.p("rich.mid"), self.p("n.mid"), "--no-tempo", "--no-meter")
        self.assertEqual(r.returncode, 0)
        self.assertFalse([m for m in mido.MidiFile(self.p("n.mid")).tracks[0] if m.type != "end_of_track"])
        r = run("convert", self.p("rich.mid"), self.p("k.sng"), "--no-keep-tempo")
        self.assertEqual([c["value"] for c in dump(self.p("k.sng"))["conductor"] if c["type"] == 0xF1], [120])

    def test_selected_only_exports_track_one(self):
        make_rich_midi(self.p("rich.mid"))
        self.assertEqual(run("convert", self.p("rich.mid"), self.p("s.MIDI"), "--selected-only").returncode, 0)
        self.assertEqual(len(mido.MidiFile(self.p("s.MIDI")).tracks), 2)

    def test_names_are_always_valid_json(self):
        f = mido.MidiFile(type=0, ticks_per_beat=96)
        f.tracks.append(mido.MidiTrack([
            mido.MetaMessage("track_name", name="x", time=0),
            mido.Message("note_on", note=60, velocity=1, time=0),
            mido.Message("note_off", note=60, time=96)]))
        f.save(self.p("n.mid"))
        with open(self.p("n.mid"), "rb") as fh:
            raw = fh.read()
        # track name bytes: Latin-1 e-acute, valid UTF-8 U-umlaut, a quote and a control byte
        name = b"\xe9t\xc3\x9c\"\x01"
        raw = raw.replace(b"\xff\x03\x01x", b"\xff\x03" + bytes([len(name)]) + name)
        raw = raw[:18] + (int.from_bytes(raw[18:22], "big") + len(name) - 1).to_bytes(4, "big") + raw[22:]
        with open(self.p("n.mid"), "wb") as fh:
            fh.write(raw)
        d = dump(self.p("n.mid"))
        self.assertEqual(d["tracks"][0]["name"], "\u00e9t\u00dc\"\u0001")
        self.assertEqual(d["tracks"][0]["events"][1]["time"], 480)
        self.assertEqual(d["tracks"][0]["events"][0]["pos"], "  1:01:000")
        self.assertEqual(d["tracks"][0]["links"], [1])
        self.assertEqual(d["tracks"][0]["end"], 1920)

    def test_info_and_text_dump(self):
        make_rich_midi(self.p("rich.mid"))
        r = run("info", self.p("rich.mid"))
        self.assertEqual(r.returncode, 0)
        self.assertIn(b"Lead", r.stdout)
        self.assertIn(b"Meter: 3/4", r.stdout)
        r = run("dump", self.p("rich.mid"))
        self.assertEqual(r.returncode, 0)
        self.assertIn(b"sysex 7e7f0901", r.stdout)

    def test_record_from_the_virtual_input_stops_after_its_bars(self):
        cfg = self.p("driver.ini")
        with open(cfg, "w") as f:
            f.write("[driver]\nbackends = virtual\noptional =\n")
        out = self.p("take.sng")
        r = subprocess.run([CLI, "record", out, "--input", "virtual", "--bars", "1", "--config", cfg],
                           capture_output=True, timeout=20)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(os.path.exists(out))

    def test_info_shows_a_tracks_one_channel(self):
        make_rich_midi(self.p("rich.mid"))
        out = run("info", self.p("rich.mid")).stdout.decode()
        lead = [l for l in out.splitlines() if "Lead" in l]
        drums = [l for l in out.splitlines() if l.startswith("   2 ") or l.startswith("   3 ")]
        self.assertRegex(lead[0], r"channel 3 ")
        self.assertTrue(any(re.search(r"channel 10 ", l) for l in drums), out)
        mixed = mido.MidiFile(type=0, ticks_per_beat=480)
        mixed.tracks.append(mido.MidiTrack([mido.Message("note_on", channel=c, note=60, time=0) for c in (0, 1)]))
        mixed.save(self.p("mixed.mid"))
        self.assertRegex(run("info", self.p("mixed.mid")).stdout.decode(), r"channel ---")

    def test_render_settings_files_and_progress(self):
        sf = "/usr/share/sounds/sf2/TimGM6mb.sf2"
        song = mido.MidiFile(type=0, ticks_per_beat=480)
        song.tracks.append(mido.MidiTrack([mido.Message("note_on", note=60, velocity=80, time=0),
                                           mido.Message("note_on", note=60, velocity=0, time=480)]))
        song.save(self.p("s.mid"))
        with open(self.p("driver.ini"), "w") as fh:
            fh.write("[driver]\nsoundfont = %s\ngain = 0.05\n" % self.p("none.sf2"))
        cfg = ["--config", self.p("driver.ini")]
        wav = self.p("out.wav")
        with open(wav, "wb") as fh:
            fh.write(b"a good render")

        def peak(path):
            with wave.open(path) as w:
                return max(abs(x) for x in array.array("h", w.readframes(w.getnframes())))

        # The soundfont of the driver configuration, unless --soundfont names one.
        r = run("render", self.p("s.mid"), wav, *cfg)
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"none.sf2", r.stderr)
        # A bad output path: its name and reason, and no word of MIDI ports.
        r = run("render", self.p("s.mid"), self.p("no/dir/x.wav"), "--soundfont", sf)
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"no/dir/x.wav", r.stderr)
        self.assertIn(b"No such file or directory", r.stderr)
        self.assertNotIn(b"MIDI port", r.stderr)
        with open(wav, "rb") as fh:
            self.assertEqual(fh.read(), b"a good render")
        # The gain of the configuration, unless --gain gives one.
        self.assertEqual(run("render", self.p("s.mid"), wav, *cfg, "--soundfont", sf).returncode, 0)
        quiet = peak(wav)
        self.assertEqual(run("render", self.p("s.mid"), wav, *cfg, "--soundfont", sf, "--gain", "0.2").returncode, 0)
        loud = peak(wav)
        self.assertAlmostEqual(loud / quiet, 4.0, delta=0.4)
        self.assertEqual(run("render", self.p("s.mid"), wav, "--gain", "11").returncode, 2)
        self.assertEqual(sorted(os.listdir(self.dir)), ["driver.ini", "out.wav", "s.mid"])
        # On a terminal the progress bar ends at 100 %.
        master, slave = pty.openpty()
        p = subprocess.Popen([CLI, "render", self.p("s.mid"), wav, "--soundfont", sf], stderr=slave,
                             stdout=subprocess.DEVNULL)
        os.close(slave)
        shown = b""
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
        os.close(master)
        self.assertEqual(p.wait(timeout=60), 0)
        last = shown.replace(b"\r\n", b"\n").split(b"\r")[-1]
        self.assertIn(b"100%", last, shown)

    def test_setup_option(self):
        self.assertEqual(run("new", self.p("a.sng"), "--setup", self.p("missing.cfg")).returncode, 1)
        cfg = bytearray(467)
        cfg[0] = 100
        self.assertEqual(run("new", self.p("a.sng")).returncode, 0)
        with open(self.p("a.sng"), "rb") as fh:
            hdr = bytearray(fh.read()[4:168])
        hdr[34] = 0  # metro_accent
        hdr[10] = 7  # leadin_beats
        cfg[2:166] = hdr
        cfg[454:454 + 6] = b"gm.db\0"
        with open(self.p("q.cfg"), "wb") as fh:
            fh.write(cfg)
        self.assertEqual(run("new", self.p("b.sng"), "--setup", self.p("q.cfg")).returncode, 0)
        d = dump(self.p("b.sng"))
        self.assertEqual(d["header"]["metro_accent"], 0)
        self.assertEqual(d["header"]["leadin_beats"], 7)
        self.assertEqual(d["instrument_file"], "gm.db")


def note_pairs(events):
    """Index of the note-off of every note-on: the first later note-off of its
    channel and key that no earlier note-on took."""
    taken, pairs = set(), {}
    for i, e in enumerate(events):
        if e["status"] & 0xF0 == 0x90 and e["data2"] > 0:
            for j in range(i + 1, len(events)):
                f = events[j]
                if (j not in taken and f["status"] & 0x0F == e["status"] & 0x0F and f["data1"] == e["data1"]
                        and (f["status"] & 0xF0 == 0x80 or (f["status"] & 0xF0 == 0x90 and f["data2"] == 0))):
                    taken.add(j)
                    pairs[i] = j
                    break
    return pairs


def events_of(d, number):
    for t in d["tracks"]:
        if t["number"] == number:
            return [{k: e[k] for k in ("time", "status", "data1", "data2", "data3")} for e in t["events"]]
    return []


class CliEdit(unittest.TestCase):
    # Cli's private directory, without running Cli's tests a second time.
    setUp, tearDown, p = Cli.setUp, Cli.tearDown, Cli.p

    def make_song(self, name="song.sng", notes_per_track=60, tracks=6, keys=(60, 64, 67)):
        """Tracks of off-grid notes (some of one key overlapping), controllers
        and a sysex event, as a song file."""
        import random
        rnd = random.Random(5)
        f = mido.MidiFile(type=1, ticks_per_beat=480)
        for t in range(tracks):
            msgs = []
            for n in range(notes_per_track):
                start = rnd.randrange(0, 16 * 1920)
                k = keys[rnd.randrange(len(keys))]
                msgs.append((start, mido.Message("note_on", channel=t, note=k, velocity=rnd.randrange(1, 128))))
                msgs.append((start + rnd.randrange(1, 900), mido.Message("note_off", channel=t, note=k)))
                if n % 5 == 0:
                    msgs.append((start, mido.Message("control_change", channel=t, control=7, value=n % 128)))
            msgs.append((100, mido.Message("sysex", data=[0x43, t])))
            msgs.sort(key=lambda m: m[0])
            tr, now = mido.MidiTrack(), 0
            for at, m in msgs:
                tr.append(m.copy(time=at - now))
                now = at
            f.tracks.append(tr)
        mid = self.p("song.mid")
        f.save(mid)
        out = self.p(name)
        r = run("convert", mid, out)
        self.assertEqual(r.returncode, 0, r.stderr)
        return out

    def edit(self, *args):
        return run("edit", *args)

    def test_quantize_of_marked_bars_and_its_undo(self):
        song, out, back = self.make_song(), self.p("out.sng"), self.p("back.sng")
        r = self.edit(song, out, "--tracks", "1-4", "--bars", "5-12", "--quantize", "1/16")
        self.assertEqual(r.returncode, 0, r.stderr)
        before, after = dump(song), dump(out)
        lo, hi = 4 * 1920, 12 * 1920 - 1
        for t in before["tracks"]:
            old, new = events_of(before, t["number"]), events_of(after, t["number"])
            if t["number"] > 4:
                self.assertEqual(old, new)
                continue
            pairs, want = note_pairs(old), [dict(e) for e in old]
            for i, j in pairs.items():
                if lo <= old[i]["time"] <= hi:
                    q = (old[i]["time"] + 59) // 120 * 120 if old[i]["time"] % 120 > 60 else old[i]["time"] // 120 * 120
                    self.assertLessEqual(abs(q - old[i]["time"]), 60)
                    want[i]["time"] = q
                    want[j]["time"] = old[j]["time"] + q - old[i]["time"]
            order = sorted(range(len(want)), key=lambda i: (want[i]["time"], i))
            self.assertEqual([want[i] for i in order], new, t["number"])
            moved = [e for e in new if e["status"] & 0xF0 == 0x90 and e["data2"] and lo <= e["time"] <= hi]
            self.assertTrue(moved)
            self.assertTrue(all(e["time"] % 120 == 0 for e in moved))
        r = self.edit(song, back, "--tracks", "1-4", "--bars", "5-12", "--quantize", "1/16", "--undo")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(dump(back), before)

    def test_every_command_then_undo_gives_the_same_dump(self):
        song = self.make_song()
        before = dump(song)
        steps = [["--cut"], ["--clear"], ["--delete"], ["--copy", "--paste", "3:2:0,2"],
                 ["--copy", "--tracks", "5", "--paste", "1,1,merge"], ["--quantize", "1/8t,60,duration"],
                 ["--swing", "75,eighth"], ["--humanize", "10,20,30"], ["--slide", "1:0:0"],
                 ["--slide", "-0:0:1", "--bars", "2-3"], ["--length", "150,50"], ["--rechannel", "5"],
                 ["--retrograde"], ["--transpose", "3"], ["--set-pitch", "C3"], ["--map-pitches", "C3..G3:G3..C3"],
                 ["--remap", "cc7:bend"], ["--filter", "notes", "--duration", "lt:240", "--beat", "1..2,30", "--quantize", "60"]]
        for i, s in enumerate(steps):
            out = self.p("out%d.sng" % i)
            r = self.edit(song, out, "--tracks", "1-3", "--bars", "2-9", *s, "--undo")
            self.assertEqual(r.returncode, 0, (s, r.stderr))
            self.assertEqual(dump(out), before, s)
            # The command alone changed something.
            r = self.edit(song, out, "--tracks", "1-3", "--bars", "2-9", *s)
            self.assertEqual(r.returncode, 0, (s, r.stderr))
            self.assertNotEqual(dump(out), before, s)

    def test_refusals_exit_1_and_write_nothing(self):
        song = self.make_song(keys=(120,))
        cases = [(["--transpose", "12"], "Found note too high to transpose. Data not affected."),
                 (["--transpose", "-121"], "Found note too low to transpose. Data not affected."),
                 (["--paste", "1"], "Nothing to Paste."),
                 (["--bars", "1-2", "--bars", "4-5", "--delete"], "Can't delete hole when more than one region is defined"),
                 (["--slide", "0:0:0"], "refused"),
                 (["--slide", "-1:0:0"], "Can't shift ahead of beginning."),
                 (["--undo"], "nothing to undo")]
        for args, text in cases:
            out = self.p("out.sng")
            r = self.edit(song, out, *args)
            self.assertEqual(r.returncode, 1, args)
            self.assertIn(text, r.stderr.decode(), args)
            self.assertFalse(os.path.exists(out), args)

    def test_paste_past_the_event_limit(self):
        song = self.make_song(notes_per_track=16000, tracks=1)
        out = self.p("out.sng")
        n = dump(song)["tracks"][0]["events"]
        self.assertGreater(len(n), 32000)
        r = self.edit(song, out, "--tracks", "1", "--copy", "--paste", "1,3")
        self.assertEqual(r.returncode, 1)
        self.assertIn("Too many events.", r.stderr.decode())
        self.assertFalse(os.path.exists(out))
        r = self.edit(song, out, "--tracks", "1", "--copy", "--paste", "1,2")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(len(dump(out)["tracks"][0]["events"]), 3 * len(n))  # the dump shows no end marker

    def test_track_commands(self):
        mid = self.p("two.mid")
        m = mido.MidiFile(type=1)
        t = mido.MidiTrack()
        m.tracks.append(t)
        for ch in (1, 9):
            t.append(mido.Message("note_on", channel=ch, note=60, velocity=90, time=0))
        t.append(mido.Message("note_off", channel=1, note=60, time=96))
        t.append(mido.Message("note_off", channel=9, note=60, time=0))
        m.save(mid)
        r = run("track", "separate", mid, self.p("sep.sng"), "--track", "1", "--to", "20")
        self.assertEqual(r.returncode, 0, r.stderr)
        info = run("info", self.p("sep.sng")).stdout.decode()
        self.assertRegex(info, r"20  Channel 2 ")
        self.assertRegex(info, r"21  Channel 10 ")
        # Past track 64: refused, nothing written.
        r = run("track", "separate", mid, self.p("no.sng"), "--track", "1", "--to", "64")
        self.assertEqual(r.returncode, 1)
        self.assertFalse(os.path.exists(self.p("no.sng")))
        # Strip the notes of channel 2: its note-offs go, channel 10's stay.
        r = run("track", "strip", mid, self.p("strip.sng"), "--track", "1", "--type", "note", "--channel", "2")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertRegex(run("info", self.p("strip.sng")).stdout.decode(), r"channel 10 +2 events")
        self.assertEqual(run("track", "strip", mid, self.p("x.sng"), "--track", "1", "--type", "nope").returncode, 2)

    def test_usage_errors_exit_2(self):
        song = self.make_song(tracks=1, notes_per_track=4)
        cases = [["--quantize", "1/3"], ["--quantize", "0"], ["--paste", "1,1000"], ["--tracks", "0"],
                 ["--filter", "notes", "--duration", "lt:70000"], ["--filter", "aftertouch", "--data2", "eq:1"],
                 ["--filter", "notes", "--data1", "eq:H3"], ["--swing", "251"], ["--humanize", "31,0,0"],
                 ["--rechannel", "17"], ["--region", "1:5:0..end"], ["--bogus"], ["--transpose"],
                 [], ["--seed", "3"], ["--set-pitch", "G#?"], ["--filter", "notes", "--data1", "eq:H?"]]
        for args in cases:
            out = self.p("out.sng")
            r = self.edit(song, out, *args)
            self.assertEqual(r.returncode, 2, (args, r.stderr))
            self.assertFalse(os.path.exists(out), args)
        r = self.edit(song, self.p("out.sng"), "--filter", "notes", "--duration", "lt:70000")
        self.assertIn("Out of Range.", r.stderr.decode())
        # Keys 128..139 by their names, as the filter dialog shows them.
        for name in ("G?", "g?", "G#?", "Ab?", "C?"):
            r = self.edit(song, self.p("out.sng"), "--filter", "notes", "--data1", "in:C-2.." + name, "--copy")
            self.assertEqual(r.returncode, 0, (name, r.stderr))

    def meter_song(self, name, meters):
        """A song of one note a beat over 8 bars with the meters (bar, n, d)."""
        f = mido.MidiFile(type=1, ticks_per_beat=480)
        tr = mido.MidiTrack()
        f.tracks.append(tr)
        msgs, at = [], 0
        for bar in range(1, 9):
            n, d = [(mn, md) for (b, mn, md) in meters if b <= bar][-1]
            if any(b == bar for (b, _, _) in meters):
                msgs.append((at, mido.MetaMessage("time_signature", numerator=n, denominator=d)))
            beat = 480 * 4 // d
            for k in range(n):
                msgs.append((at + k * beat, mido.Message("note_on", note=60, velocity=90)))
                msgs.append((at + k * beat + beat // 2, mido.Message("note_off", note=60)))
            at += n * beat
        now = 0
        for t, m in msgs:
            tr.append(m.copy(time=t - now))
            now = t
        mid = self.p(name + ".mid")
        f.save(mid)
        out = self.p(name + ".sng")
        r = run("convert", mid, out)
        self.assertEqual(r.returncode, 0, r.stderr)
        return out

    def test_beats_and_ticks_are_limited_by_the_songs_meter(self):
        songs = {"6/8": self.meter_song("six", [(1, 6, 8)]), "3/4": self.meter_song("three", [(1, 3, 4)]),
                 "4/4 then 6/8 from bar 3": self.meter_song("change", [(1, 4, 4), (3, 6, 8)])}
        cases = [("6/8", ["--region", "1:6..end", "--clear"], 0),
                 ("6/8", ["--region", "1:1:239..end", "--clear"], 0),
                 ("6/8", ["--region", "1:1:240..end", "--clear"], 2),
                 ("6/8", ["--region", "1:7..end", "--clear"], 2),
                 ("6/8", ["--slide", "0:5:0"], 0),
                 ("6/8", ["--slide", "0:0:300"], 2),
                 ("6/8", ["--copy", "--paste", "1:5:0"], 0),
                 ("3/4", ["--region", "1:4..2:1", "--clear"], 2),
                 ("3/4", ["--region", "1:3:479..end", "--clear"], 0),
                 ("3/4", ["--copy", "--paste", "2:4:0"], 2),
                 ("4/4 then 6/8 from bar 3", ["--region", "3:6:239..end", "--clear"], 0),
                 ("4/4 then 6/8 from bar 3", ["--region", "2:4:479..3:6", "--clear"], 0),
                 ("4/4 then 6/8 from bar 3", ["--region", "1:6..end", "--clear"], 2),
                 ("4/4 then 6/8 from bar 3", ["--region", "3:1:240..end", "--clear"], 2)]
        for meter, args, code in cases:
            out = self.p("out.sng")
            if os.path.exists(out):
                os.remove(out)
            r = self.edit(songs[meter], out, *args)
            self.assertEqual(r.returncode, code, (meter, args, r.stderr))
            self.assertEqual(os.path.exists(out), code == 0, (meter, args))
            if code == 2:
                self.assertIn("Out of Range.", r.stderr.decode(), (meter, args))

    def test_steps_run_in_order_and_copy_warns(self):
        song = self.make_song(tracks=2, notes_per_track=10)
        out = self.p("out.sng")
        r = self.edit(song, out, "--tracks", "1", "--copy", "--tracks", "2", "--paste", "1,1,merge")
        self.assertEqual(r.returncode, 0, r.stderr)
        before, after = dump(song), dump(out)
        self.assertEqual(len(events_of(after, 2)), len(events_of(before, 1)) + len(events_of(before, 2)))
        r = self.edit(song, out, "--filter", "keyaftertouch", "--copy")
        self.assertEqual(r.returncode, 0)
        self.assertIn("Warning, nothing was copied.", r.stderr.decode())
        # Humanize is the same for the same seed, and seeded 1 unless told.
        a, b, c = self.p("a.sng"), self.p("b.sng"), self.p("c.sng")
        self.assertEqual(self.edit(song, a, "--humanize", "30,120,120").returncode, 0)
        self.assertEqual(self.edit(song, b, "--humanize", "30,120,120", "--seed", "1").returncode, 0)
        self.assertEqual(self.edit(song, c, "--humanize", "30,120,120", "--seed", "2").returncode, 0)
        self.assertEqual(dump(a), dump(b))
        self.assertNotEqual(dump(a), dump(c))


if __name__ == "__main__":
    unittest.main()
