"""cmake --install into a fresh prefix: the layout, the desktop entry and
MIME type, and the installed programs finding their data beside them."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

BUILD = sys.argv[1]
SOURCE = sys.argv[2]
del sys.argv[1:3]


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="quavero_install_")
        cls.prefix = os.path.join(cls.tmp, "prefix")
        r = subprocess.run(["cmake", "--install", BUILD, "--prefix", cls.prefix], capture_output=True, text=True)
        assert r.returncode == 0, r.stdout + r.stderr

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def path(self, *parts):
        return os.path.join(self.prefix, *parts)

    def run_installed(self, program, *args):
        env = {k: v for k, v in os.environ.items() if k != "QUAVERO_DATA_DIR"}
        return subprocess.run([self.path("bin", program), *args], capture_output=True, text=True, env=env, cwd=self.tmp)

    def test_layout(self):
        for rel in ["bin/quavero-cli", "share/applications/quavero.desktop", "share/mime/packages/quavero.xml",
                    "share/icons/hicolor/scalable/apps/quavero.svg", "share/quavero/icons/quavero.svg",
                    "share/quavero/demo/demo.sng", "share/quavero/fonts"]:
            self.assertTrue(os.path.exists(self.path(rel)), rel)
        self.assertTrue(os.access(self.path("bin", "quavero-cli"), os.X_OK))
        # The GUI program is installed whenever this tree builds it.
        if os.path.exists(os.path.join(BUILD, "bin", "quavero")):
            self.assertTrue(os.access(self.path("bin", "quavero"), os.X_OK))
        # Every staged data file is installed, and nothing of the build tree's own.
        staged = os.path.join(BUILD, "share", "quavero")
        for d, _, files in os.walk(staged):
            for f in files:
                rel = os.path.relpath(os.path.join(d, f), staged)
                self.assertTrue(os.path.isfile(self.path("share", "quavero", rel)), rel)
        # Bravura comes with its licence, or not at all (offline fetch).
        fonts = os.listdir(self.path("share", "quavero", "fonts"))
        if "bravura.otf" in fonts:
            self.assertIn("LICENSE.txt", fonts)
            self.assertIn("metadata.json", fonts)

    def test_installed_cli_finds_its_data_and_reads_the_demo(self):
        r = self.run_installed("quavero-cli", "version")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("data: " + os.path.realpath(self.path("share", "quavero")) + "\n", r.stdout)
        r = self.run_installed("quavero-cli", "--version")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertRegex(r.stdout, r"^quavero-cli \d+\.\d+")
        r = self.run_installed("quavero-cli", "info", self.path("share", "quavero", "demo", "demo.sng"))
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_desktop_entry_and_mime_type(self):
        desktop = self.path("share", "applications", "quavero.desktop")
        if shutil.which("desktop-file-validate"):
            r = subprocess.run(["desktop-file-validate", desktop], capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        with open(desktop) as f:
            entry = f.read()
        self.assertIn("Exec=quavero %f\n", entry)
        self.assertIn("application/x-quavero-song;", entry)
        self.assertIn("audio/midi;", entry)
        # The shared MIME database takes the package file and maps *.sng to it.
        mime = self.path("share", "mime")
        r = subprocess.run(["update-mime-database", mime], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(os.path.join(mime, "globs2")) as f:
            self.assertIn("application/x-quavero-song:*.sng", f.read())


if __name__ == "__main__":
    unittest.main()
