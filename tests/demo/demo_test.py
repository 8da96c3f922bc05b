"""The committed demo song is exactly what its generator writes today, and it
is the piece ./run opens: about 30 s on five named tracks."""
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


if __name__ == "__main__":
    unittest.main()
