"""Test programs leave nothing in the temporary directory: each runs with a
fresh, empty TMPDIR (and TMP, TEMP, TEST_TMPDIR) and it must be empty again
afterwards."""
import os
import subprocess
import sys
import tempfile


def main():
    programs = sys.argv[1:]
    with tempfile.TemporaryDirectory(prefix="quavero-leaks-") as root:
        for program in programs:
            tmp = os.path.join(root, os.path.basename(program))
            os.mkdir(tmp)
            env = dict(os.environ, TMPDIR=tmp, TMP=tmp, TEMP=tmp, TEST_TMPDIR=tmp)
            r = subprocess.run([program], env=env, capture_output=True, timeout=240)
            assert r.returncode == 0, "%s failed:\n%s" % (program, r.stdout.decode()[-3000:])
            left = sorted(os.listdir(tmp))
            assert not left, "%s left behind: %s" % (os.path.basename(program), left)
            print("%s: nothing left behind" % os.path.basename(program))
    return 0


if __name__ == "__main__":
    sys.exit(main())
