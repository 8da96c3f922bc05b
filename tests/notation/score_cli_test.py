"""quavero-cli score end to end: the JSON of a known file against its
golden copy, PNG and PDF pages, and every exit code."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

import mido

CLI = sys.argv[1]
SOURCE = sys.argv[2]
DATA = os.path.join(SOURCE, "tests", "data", "midi")
GOLDEN = os.path.join(SOURCE, "tests", "notation", "golden")
del sys.argv[1:3]


def run(*args, env=None):
    return subprocess.run([CLI, "score", *args], capture_output=True, env=env)


def objects(staff, cls):
    return [o for o in staff["objects"] if o["class"] == cls]


class Score(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.scale = os.path.join(DATA, "test-c-major-scale.mid")

    def tearDown(self):
        self.tmp.cleanup()

    def out(self, name):
        return os.path.join(self.dir, name)

    def test_json_of_the_c_major_scale(self):
        r = run(self.scale, "--track", "1", self.out("s.json"))
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(self.out("s.json"), encoding="utf-8") as f:
            text = f.read()
        doc = json.loads(text)
        page = doc["pages"][0]
        treble = page["systems"][0]["staves"][0]
        notes = objects(treble, "Note")
        self.assertEqual([n["value"] for n in notes], [4] * 8)
        self.assertEqual([n["step"] for n in notes], [6, 5, 4, 3, 2, 1, 0, -1])
        self.assertEqual([n["accidental"] for n in notes], ["none"] * 8)
        # A whole rest in each empty bar, on both staves of every system.
        for system in page["systems"]:
            for staff in system["staves"]:
                rests = objects(staff, "Rest")
                busy = {n["column"] // 4 for n in objects(staff, "Note")}
                bars = staff["columnCount"] // 4
                self.assertEqual(len(rests), bars - len(busy))
                self.assertTrue(all(r["value"] == 6 for r in rests))
        with open(os.path.join(GOLDEN, "c-major-scale.json"), encoding="utf-8") as f:
            self.assertEqual(text, f.read())

    def test_png_and_pdf(self):
        r = run(self.scale, "--track", "1", self.out("s.png"))
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(self.out("s.png"), "rb") as f:
            head = f.read(24)
        self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(int.from_bytes(head[16:20], "big"), 2 * 854)
        self.assertEqual(int.from_bytes(head[20:24], "big"), 2 * ((4 * 24 + 3264) // 3))
        r = run(self.scale, "--track", "1", "--bars", "1-31", self.out("s.pdf"))
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(self.out("s.pdf"), "rb") as f:
            pdf = f.read()
        self.assertTrue(pdf.startswith(b"%PDF"))
        self.assertEqual(pdf.count(b"/Type /Page\n") + pdf.count(b"/Type /Page "), 2)
        self.assertIn(b"2 pages", r.stdout)

    def test_bars_and_options(self):
        r = run(self.scale, "--track", "1", "--bars", "31", "--resolution", "8", "--beam", "--limit-res",
                "--channel", "1", self.out("b.json"))
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(self.out("b.json"), encoding="utf-8") as f:
            page = json.load(f)["pages"][0]
        self.assertEqual(page["systems"][0]["bar"], 31)
        self.assertEqual(page["columnTicks"], 240)
        # An empty track prints one page of empty staves.
        r = run(self.scale, "--track", "5", self.out("e.json"))
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(self.out("e.json"), encoding="utf-8") as f:
            self.assertEqual(len(json.load(f)["pages"]), 1)

    def test_usage_errors_exit_2(self):
        for args in (["--track", "0"], ["--track", "65"], ["--track", "x"], [], ["--track", "1", "--bars", "5-2"],
                     ["--track", "1", "--bars", "0"], ["--track", "1", "--bars", "a-b"],
                     ["--track", "1", "--resolution", "3"], ["--track", "1", "--channel", "17"]):
            r = run(self.scale, *args, self.out("x.json"))
            self.assertEqual(r.returncode, 2, args)
            self.assertFalse(os.path.exists(self.out("x.json")), args)
        r = run(self.scale, "--track", "1", self.out("x.txt"))
        self.assertEqual(r.returncode, 2)

    def test_failures_exit_1_without_a_file(self):
        r = run(os.path.join(self.dir, "missing.mid"), "--track", "1", self.out("x.png"))
        self.assertEqual(r.returncode, 1)
        self.assertFalse(os.path.exists(self.out("x.png")))
        r = run(os.path.join(DATA, "test-not-a-midi-file.mid"), "--track", "1", self.out("x.png"))
        self.assertEqual(r.returncode, 1)
        # A bar of more than 128 columns: message 88.
        song = mido.MidiFile(type=0, ticks_per_beat=480)
        song.tracks.append(mido.MidiTrack([mido.MetaMessage("time_signature", numerator=16, denominator=4),
                                           mido.Message("note_on", note=60, velocity=90, time=0),
                                           mido.Message("note_on", note=60, velocity=0, time=30)]))
        song.save(self.out("wide.mid"))
        r = run(self.out("wide.mid"), "--track", "1", "--resolution", "64", self.out("x.pdf"))
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"Cannot display the measure", r.stderr)
        self.assertFalse(os.path.exists(self.out("x.pdf")))
        # No music font at all: string 6.
        os.mkdir(self.out("data"))
        with open(self.out("fonts.conf"), "w") as f:
            f.write('<?xml version="1.0"?>\n<fontconfig><dir>%s</dir><cachedir>%s</cachedir></fontconfig>\n'
                    % (self.out("data"), self.out("data")))
        env = dict(os.environ, QUAVERO_DATA_DIR=self.out("data"), FONTCONFIG_FILE=self.out("fonts.conf"),
                   QT_QPA_PLATFORM="offscreen")
        r = run(self.scale, "--track", "1", self.out("x.png"), env=env)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn(b"Can't load font file", r.stderr)
        self.assertFalse(os.path.exists(self.out("x.png")))


if __name__ == "__main__":
    unittest.main()
