"""The committed demo song is exactly what its generator writes today, and it
is the piece ./run opens: about 30 s on five named tracks, each with the
shipped General MIDI instrument it plays."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

MAKE_DEMO, CLI, COMMITTED = sys.argv[1:4]
del sys.argv[1:4]


class Demo(unittest.TestCase):
    def test_generator_rewrites_the_committed_file_byte_for_byte(self):
        with tempfile.TemporaryDirectory(prefix="quavero_demo_") as tmp:
            out = os.path.join(tmp, "demo.sng")
            r = subprocess.run([MAKE_DEMO, out], capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(out, "rb") as f, open(COMMITTED, "rb") as g:
                self.assertTrue(f.read() == g.read(),
                                "resources/demo/demo.sng is stale: rerun build/bin/quavero-make-demo on it")

    def test_the_song_as_the_program_reads_it(self):
        r = subprocess.run([CLI, "info", COMMITTED], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("Length: 12 bars, 0:30.000", r.stdout)
        tracks = [line.split()[1:4] for line in r.stdout.splitlines() if line[:4].strip().isdigit()]
        self.assertEqual(tracks, [["Piano", "channel", "1"], ["Bass", "channel", "2"], ["Strings", "channel", "3"],
                                  ["Flute", "channel", "4"], ["Drums", "channel", "10"]])

    def test_each_track_plays_its_instrument_from_the_shipped_database(self):
        db = os.path.join(os.path.dirname(CLI), "..", "share", "quavero", "instrmnt.db")
        r = subprocess.run([CLI, "instruments", db], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        records = {}
        for row in r.stdout.splitlines():
            name, port, channel, patch, bank = row.split("\t")
            records[name] = (int(port), int(channel), int(patch), int(bank))
        r = subprocess.run([CLI, "dump", COMMITTED, "--json"], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        tracks = [t for t in json.loads(r.stdout)["tracks"] if t["end"] > 0 and t["name"]]
        self.assertEqual(len(tracks), 5)
        for t in tracks:
            self.assertIn(t["instrument"], records, t["name"])
            port, channel, patch, bank = records[t["instrument"]]
            # 0 in the database keeps the track's own value.
            self.assertEqual(t["port"], port, t["name"])
            self.assertEqual(t["channel"], channel or t["channel"], t["name"])
            self.assertEqual(t["patch"], patch or t["patch"], t["name"])
            self.assertEqual(t["bank"], bank or t["bank"], t["name"])
        self.assertEqual([t["patch"] - 1 for t in tracks], [0, 33, 48, 73, 0])


if __name__ == "__main__":
    unittest.main()
