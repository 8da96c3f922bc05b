"""The installer shares no code with the sequencer: its sources include only
their own headers, the installer's string table and system headers, and its
core links no library of the sequencer."""
import os
import re
import sys

root = sys.argv[1]
inc = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
qt_allowed = {"meter.h", "meter.cpp", "qt_frontend.h", "qt_frontend.cpp", "main.cpp"}
ours = ("install/", "resources/install/")
bad = []
sources = [os.path.join("install", f) for f in os.listdir(os.path.join(root, "install"))]
sources += [os.path.join("tests/install", f) for f in os.listdir(os.path.join(root, "tests/install"))]
for rel in sources:
    if not rel.endswith((".h", ".cpp")):
        continue
    text = open(os.path.join(root, rel), encoding="utf-8").read()
    for kind, name in inc.findall(text):
        if kind == '"':
            local = os.path.exists(os.path.join(root, os.path.dirname(rel), name))
            if not (name.startswith(ours) or (local and "/" not in name)):
                bad.append("%s includes \"%s\"" % (rel, name))
        elif name.startswith("Q") and os.path.basename(rel) not in qt_allowed and not rel.startswith("tests/"):
            bad.append("%s includes <%s> (the core is plain C++)" % (rel, name))
cmake = open(os.path.join(root, "install/CMakeLists.txt")).read()
for libs in re.findall(r"target_link_libraries\(\s*installer\w*\s+([^)]*)\)", cmake):
    for lib in libs.split():
        if lib.startswith("quavero"):
            bad.append("install/CMakeLists.txt links %s" % lib)
for b in bad:
    print(b)
sys.exit(1 if bad else 0)
