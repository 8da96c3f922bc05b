"""`install --headless` in a temporary HOME: a small two-disk fixture and the
real distribution made by tools/make-dist, read back through msexpand,
desktop-file-validate and python3-xdg."""
import fcntl
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

BUILD = sys.argv[1]
SOURCE = sys.argv[2]
del sys.argv[1:3]
INSTALL = os.path.join(BUILD, "bin", "install")


def unescape_string(v):
    """The string escapes of a desktop entry value."""
    out, i = [], 0
    while i < len(v):
        if v[i] == "\\" and i + 1 < len(v):
            out.append({"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}.get(v[i + 1], "\\" + v[i + 1]))
            i += 2
        else:
            out.append(v[i])
            i += 1
    return "".join(out)


def exec_args(value):
    """An Exec value taken apart as the Desktop Entry rules say."""
    v = unescape_string(value)
    args, cur, i, quoted, have = [], [], 0, False, False
    while i < len(v):
        c = v[i]
        if quoted:
            if c == "\\" and i + 1 < len(v) and v[i + 1] in '"`$\\':
                cur.append(v[i + 1])
                i += 2
                continue
            if c == '"':
                quoted = False
            else:
                cur.append(c)
        elif c == '"':
            quoted, have = True, True
        elif c == " ":
            if cur or have:
                args.append("".join(cur))
            cur, have = [], False
        else:
            cur.append(c)
        i += 1
    if cur or have:
        args.append("".join(cur))
    return [a.replace("%%", "%") for a in args]


def desktop_keys(path):
    keys = {}
    for line in rfile(path).decode().splitlines(True):
        if "=" in line and not line.startswith("["):
            k, v = line.rstrip("\n").split("=", 1)
            keys[k] = v
    return keys


def rfile(path, mode="rb"):
    with open(path, mode) as f:
        return f.read()


def wfile(path, data):
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def source_name(name):
    return name + "_" if name.endswith(".") else name[:-1] + "_"


MENU_READER = r"""
import sys
import xdg.Menu
menu = xdg.Menu.parse()
def walk(m, path):
    for e in m.getEntries():
        if isinstance(e, xdg.Menu.Menu):
            walk(e, path + [e.getName()])
        elif isinstance(e, xdg.Menu.MenuEntry):
            print("/".join(path) + "\t" + e.DesktopFileID + "\t" + e.DesktopEntry.getExec())
walk(menu, [])
"""


class Headless(unittest.TestCase):
    def setUp(self):
        self.t = tempfile.mkdtemp(prefix="installer_headless_")
        for d in ("run", "c", "d"):
            os.makedirs(os.path.join(self.t, d))
        self.env = dict(os.environ, HOME=self.t, XDG_CONFIG_HOME=self.p("c"), XDG_DATA_HOME=self.p("d"),
                        XDG_RUNTIME_DIR=self.p("run"))
        self.env.pop("XDG_CONFIG_DIRS", None)

    def tearDown(self):
        shutil.rmtree(self.t)

    def p(self, *parts):
        return os.path.join(self.t, *parts)

    def install(self, *args, program=INSTALL):
        return subprocess.run([program, "--headless", *args], capture_output=True, text=True, env=self.env,
                              cwd=self.t, timeout=60)

    def fixture(self, inf_extra_dirs="", truncate=None):
        d1, d2 = self.p("disk1"), self.p("disk2")
        os.makedirs(d1)
        os.makedirs(d2)
        inf = ("[Application]\r\nAppName=Fixture\r\nDefDir=fixture\r\nDefPMGroup=FIX.GRP,Fix Group\r\n"
               "[Disks]\r\n1=One\r\n2=Two\r\n[Dirs]\r\n0=.\r\n1=bin\r\n" + inf_extra_dirs +
               "[Files]\r\nProgram,prog,1,1\r\nData,data.txt,0,1\r\nMore,more.dat,0,2\r\n"
               "[PM Info]\r\nprog,Fix Program\r\n[End]\r\n")
        wfile(os.path.join(d1, "INSTALL.INF"), inf)
        wfile(os.path.join(d1, "pro_"), "#!/bin/sh\necho fixture\n")
        os.chmod(os.path.join(d1, "pro_"), 0o755)
        payload = ("data " * 2000).encode()
        work = self.p("data.txt")
        wfile(work, payload)
        subprocess.run(["mscompress", work], check=True, capture_output=True)
        packed = rfile(work + "_")
        os.remove(work)
        os.remove(work + "_")
        if truncate:
            packed = packed[:len(packed) // 2]
        wfile(os.path.join(d1, "data.tx_"), packed)
        wfile(os.path.join(d2, "more.da_"), "more")
        return d1, d2, payload

    def files_outside(self, *allowed):
        """Files under the temporary HOME outside the allowed folders."""
        out = []
        for d, _, names in os.walk(self.t):
            for n in names:
                f = os.path.join(d, n)
                if not any(f.startswith(self.p(a) + os.sep) for a in allowed):
                    out.append(f)
        return out

    def menu_entries(self):
        os.makedirs(self.p("c", "menus"), exist_ok=True)
        with open(self.p("c", "menus", "applications.menu"), "w") as f:
            f.write('<!DOCTYPE Menu PUBLIC "-//freedesktop//DTD Menu 1.0//EN"\n'
                    ' "http://www.freedesktop.org/standards/menu-spec/1.0/menu.dtd">\n'
                    "<Menu><Name>Applications</Name><DefaultAppDirs/><DefaultDirectoryDirs/>"
                    "<DefaultMergeDirs/></Menu>\n")
        env = dict(self.env, XDG_CONFIG_DIRS=self.p("nowhere"), XDG_DATA_DIRS=self.p("nowhere"))
        r = subprocess.run(["/usr/bin/python3", "-c", MENU_READER], capture_output=True, text=True, env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        return [line.split("\t") for line in r.stdout.splitlines()]

    def validate(self):
        files = [os.path.join(self.p("d", "applications"), f) for f in os.listdir(self.p("d", "applications"))]
        files += [os.path.join(self.p("d", "desktop-directories"), f)
                  for f in os.listdir(self.p("d", "desktop-directories"))]
        r = subprocess.run(["desktop-file-validate", *files], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        return files

    def test_two_disks_blanks_and_quotes_in_the_path(self):
        d1, d2, payload = self.fixture()
        dest = self.p("we ird%1 $x \"q\" 'z' \\b")
        r = self.install("--source", d1, "--dest", dest, "--disk", "2=" + d2, "--verbose")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(rfile(os.path.join(dest, "data.txt")), payload)
        self.assertEqual(rfile(os.path.join(dest, "more.dat")), b"more")
        self.assertIn("copy %s/more.da_ %s/more.dat" % (d2, dest), r.stdout.splitlines())
        self.assertIn("dir %s/bin" % dest, r.stdout.splitlines())
        self.assertTrue(any(line.startswith("ACK [AddItem(") for line in r.stdout.splitlines()), r.stdout)
        self.assertEqual(r.stderr, "1009 Install has installed the software successfully and added the "
                         "application(s) to the Program Manager.\n")
        self.validate()
        desktop = self.p("d", "applications", "pmgroup-Fix_20Group-Fix_20Program.desktop")
        self.assertEqual(exec_args(desktop_keys(desktop)["Exec"]), [os.path.join(dest, "bin", "prog")])
        entries = self.menu_entries()
        self.assertEqual([(e[0], e[1]) for e in entries], [("Fix Group", "pmgroup-Fix_20Group-Fix_20Program.desktop")])
        self.assertEqual(self.files_outside("disk1", "disk2", os.path.basename(dest), "c", "d", "run", "c/menus"), [])

    def test_refusals_leave_nothing(self):
        d1, d2, _ = self.fixture(inf_extra_dirs="2=A\\..\\..\\x\r\n")
        # Without a runtime directory the lock lies in the configuration
        # directory, made for it and removed again.
        del self.env["XDG_RUNTIME_DIR"]
        r = self.install("--source", d1, "--dest", self.p("q"), "--disk", "2=" + d2)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, "1013 The %s/INSTALL.INF file is damaged (line 11). Please verify the distribution "
                         "diskette.\n" % d1)
        self.assertFalse(os.path.exists(self.p("q")))
        self.assertEqual(self.files_outside("disk1", "disk2"), [])
        self.assertEqual(os.listdir(self.p("c")), [])

    def test_truncated_disk_file(self):
        d1, d2, _ = self.fixture(truncate=True)
        r = self.install("--source", d1, "--dest", self.p("q"), "--disk", "2=" + d2)
        self.assertEqual(r.returncode, 1)
        lines = r.stderr.splitlines()
        self.assertTrue(lines[0].startswith("1014 The %s/data.tx_ file is damaged or cannot be read." % d1), lines)
        self.assertEqual([line.split()[0] for line in lines], ["1014", "1005", "1006"])
        self.assertFalse(os.path.exists(self.p("q", "data.txt")))
        self.assertEqual(self.files_outside("disk1", "disk2", "run", "q"), [])
        self.assertEqual(os.listdir(self.p("q")), ["bin"])

    def test_missing_disk_and_failed_group(self):
        d1, d2, _ = self.fixture()
        r = self.install("--source", d1, "--dest", "rel/q")
        self.assertEqual(r.returncode, 1)
        self.assertEqual([line.split()[0] for line in r.stderr.splitlines()], ["1005", "1006"])
        # A relative --dest lies under the working directory.
        self.assertTrue(os.path.exists(self.p("rel", "q", "bin", "prog")))
        # The menu directories cannot be made: installed, not registered.
        shutil.rmtree(self.p("d"))
        wfile(self.p("d"), "")
        r = self.install("--source", d1, "--dest", self.p("q"), "--disk", "2=" + d2)
        self.assertEqual(r.returncode, 3)
        self.assertEqual(r.stderr.split()[0], "1010")

    def test_usage_version_and_one_instance(self):
        r = subprocess.run([INSTALL, "--help"], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0)
        self.assertIn("--headless", r.stdout)
        r = subprocess.run([INSTALL, "--version"], capture_output=True, text=True)
        self.assertEqual((r.returncode, r.stdout.split()[0]), (0, "install"))
        for bad in (["--bogus"], ["--replace", "maybe"], ["--disk", "x=y"], ["--dest"]):
            self.assertEqual(subprocess.run([INSTALL, *bad], capture_output=True).returncode, 2, bad)
        with open(self.p("run", "quavero-install.lock"), "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            self.assertEqual(self.install("--dest", self.p("q")).returncode, 4)

    def test_real_distribution(self):
        dist = self.p("dist")
        r = subprocess.run([os.path.join(SOURCE, "tools", "make-dist"), dist, BUILD], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        disk1, disk2 = os.path.join(dist, "disk1"), os.path.join(dist, "disk2")
        self.assertTrue(os.listdir(disk2))
        q = self.p("q")
        for run in range(2):
            r = self.install("--dest", q, "--disk", "2=" + disk2, "--replace", "all",
                             program=os.path.join(disk1, "install"))
            self.assertEqual(r.returncode, 0, r.stderr)
        # Every installed file is its disk file, expanded where compressed.
        inf = rfile(os.path.join(disk1, "INSTALL.INF")).decode()
        self.assertIn("DefDir=~/.local/opt/quavero\r\n", inf)
        files = inf.split("[Files]\r\n")[1].split("\r\n\r\n")[0].splitlines()
        dirs = dict(line.split("=") for line in inf.split("[Dirs]\r\n")[1].split("\r\n\r\n")[0].splitlines())
        for line in files:
            desc, name, d, disk = line.split(",")
            installed = os.path.normpath(os.path.join(q, dirs[d], name))
            src = os.path.join(disk1 if disk == "1" else disk2, source_name(name))
            data = rfile(src)
            if data.startswith(b"SZDD"):
                data = subprocess.run(["msexpand"], input=data, capture_output=True).stdout
            self.assertEqual(rfile(installed), data, installed)
            self.assertEqual(os.stat(installed).st_mtime, os.stat(src).st_mtime, installed)
        r = subprocess.run([os.path.join(q, "bin", "quavero-cli"), "--help"], capture_output=True, env=self.env)
        self.assertEqual(r.returncode, 0)
        for prog in os.listdir(os.path.join(q, "bin")):
            dyn = subprocess.run(["readelf", "-d", os.path.join(q, "bin", prog)], capture_output=True, text=True)
            self.assertNotIn(BUILD, dyn.stdout)
            self.assertNotIn("RUNPATH", dyn.stdout)
        self.assertEqual(len(self.validate()), 2)
        desktop = self.p("d", "applications", "pmgroup-Quavero-Quavero.desktop")
        keys = desktop_keys(desktop)
        self.assertEqual(exec_args(keys["Exec"]), [os.path.join(q, "bin", "quavero")])
        self.assertEqual(keys["Icon"], os.path.join(q, "share", "quavero", "icons", "quavero.svg"))
        # Installed twice, in the menu once.
        entries = self.menu_entries()
        self.assertEqual([(e[0], e[1]) for e in entries], [("Quavero", "pmgroup-Quavero-Quavero.desktop")])
        self.assertEqual(self.files_outside("q", "c", "d", "run", "dist"), [])
        leftovers = [f for d, _, n in os.walk(q) for f in n if f.startswith(".")]
        self.assertEqual(leftovers, [])


if __name__ == "__main__":
    unittest.main()
