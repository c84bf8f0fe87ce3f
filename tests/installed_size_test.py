"""packaging/fixed_deb.py on a small package of its own, against what dpkg-gencontrol gives the
same files: a tree with an empty file, a file of an exact number of KiB, one of an odd length,
a symlink, a hard link and an empty folder, where a wrong rounding or a file counted twice
changes the figure. Packed twice: with the root folder as a member of the data archive, as
dpkg-deb packs it, and without, as CPack does.

    installed_size_test.py SOURCE_DIR
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from suite_arguments import take_arguments

SOURCE = ""
MAINTAINER = "TOLVAREN developers <developers@tolvaren.example>"
# Lengths that round differently: nothing, exactly three KiB, and a length that lines up with
# nothing, in KiB and rounded up by one.
FILES = {"empty": 0, "three-kib": 3 * 1024, "odd": 2901}


def run(argv, **kwargs):
    return subprocess.run(argv, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          **kwargs).stdout


def make_tree(root):
    folder = os.path.join(root, "usr", "share", "sizes")
    os.makedirs(os.path.join(root, "usr", "share", "empty-folder"))
    os.makedirs(folder)
    for name, length in FILES.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(bytes(k % 251 for k in range(length)))
    os.symlink("three-kib", os.path.join(folder, "link"))
    os.link(os.path.join(folder, "odd"), os.path.join(folder, "odd-again"))


def gencontrol_kib(scratch, root):
    """Installed-Size as dpkg-gencontrol computes it from the files under `root`."""
    debian = os.path.join(scratch, "gencontrol", "debian")
    os.makedirs(debian)
    with open(os.path.join(debian, "control"), "w") as f:
        f.write(f"Source: sizes\nMaintainer: {MAINTAINER}\n\n"
                "Package: sizes\nArchitecture: all\nDescription: -\n -\n")
    with open(os.path.join(debian, "changelog"), "w") as f:
        f.write(f"sizes (1) unstable; urgency=low\n\n  * -\n\n -- {MAINTAINER}  Thu, 01 Jan 2026 00:00:00 +0000\n")
    control = run(["dpkg-gencontrol", f"-P{root}", "-O"], cwd=os.path.dirname(debian))
    (kib,) = [line.split(":")[1].strip() for line in control.splitlines() if line.startswith("Installed-Size:")]
    return int(kib)


def pack(scratch, root, members, deb):
    """A .deb of the files under `root`, the data archive holding `members` (paths relative to
    the root), its control file giving an Installed-Size that no tree of these files has."""
    work = tempfile.mkdtemp(dir=scratch)
    with open(os.path.join(work, "control"), "w") as f:
        f.write(f"Package: sizes\nVersion: 1\nArchitecture: all\nMaintainer: {MAINTAINER}\n"
                "Installed-Size: 999999\nDescription: -\n -\n")
    with open(os.path.join(work, "debian-binary"), "w") as f:
        f.write("2.0\n")
    tar = ["tar", "--owner=0", "--group=0", "--numeric-owner", "-czf"]
    run([*tar, os.path.join(work, "control.tar.gz"), "-C", work, "./control"])
    run([*tar, os.path.join(work, "data.tar.gz"), "-C", root, *members])
    run(["ar", "rc", deb, "debian-binary", "control.tar.gz", "data.tar.gz"], cwd=work)


class InstalledSize(unittest.TestCase):
    def test_fixed_package_states_what_dpkg_gencontrol_gives(self):
        scratch = tempfile.mkdtemp(prefix="tolvaren-installed-size-")
        self.addCleanup(shutil.rmtree, scratch, ignore_errors=True)
        root = os.path.join(scratch, "root")
        make_tree(root)
        expected = gencontrol_kib(scratch, root)
        print(f"dpkg-gencontrol gives the tree {expected} KiB", file=sys.stderr)
        layouts = {"with the root folder, as dpkg-deb packs": ["."],
                   "without the root folder, as CPack packs": ["./usr"]}
        for layout, members in layouts.items():
            with self.subTest(layout):
                deb = os.path.join(scratch, "sizes.deb")
                pack(scratch, root, members, deb)
                run([sys.executable, os.path.join(SOURCE, "packaging", "fixed_deb.py"), deb])
                stated = int(run(["dpkg-deb", "-f", deb, "Installed-Size"]))
                self.assertEqual(stated, expected, "Installed-Size of the fixed package")
                os.remove(deb)


def main():
    global SOURCE
    (source,) = take_arguments(1, ("dpkg-gencontrol", "dpkg-deb", "ar", "tar"))
    SOURCE = os.path.abspath(source)
    unittest.main(verbosity=2)


if __name__ == "__main__":
    main()
