"""packaging/fixed_tar.py on a small tarball of its own, packed as CPack packs under a tight
umask: a program (700), a private file (600), a plain file (644), an empty folder and a symlink,
in folders of mode 700, owned by an ordinary user, dated the day it was packed, in the order the
file system gave them and without the top folder's own entry, in a gzip stream that names the
file and dates it. The fixed tarball must be the same whoever packed it, under any umask.
"""

import gzip
import os
import shutil
import stat
import subprocess
import sys
import tarfile
import tempfile
import unittest

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EPOCH = 1761234567
TOP = "tolvaren-1.0-System"
# Each member of the fixed tarball: its kind, the mode it is packed with, and the mode it must
# have after. The symlink's target must survive.
MEMBERS = {
    TOP: ("folder", None, 0o755),
    f"{TOP}/bin": ("folder", 0o700, 0o755),
    f"{TOP}/bin/program": ("file", 0o700, 0o755),
    f"{TOP}/bin/program-link": ("symlink", None, None),
    f"{TOP}/empty": ("folder", 0o700, 0o755),
    f"{TOP}/plain": ("file", 0o644, 0o644),
    f"{TOP}/private": ("file", 0o600, 0o644),
}
LINK_TARGET = "program"
GZIP_FNAME = 0x08


def make_tree(root):
    for name, (kind, mode, _) in MEMBERS.items():
        path = os.path.join(root, name)
        if kind == "folder":
            os.makedirs(path, exist_ok=True)
        elif kind == "file":
            with open(path, "w") as f:
                f.write(f"{name}\n")
            os.chmod(path, mode)
        else:
            os.symlink(LINK_TARGET, path)


def as_an_ordinary_user(info):
    info.uid, info.gid = 1000, 1000
    info.uname, info.gname = "builder", "builder"
    return info


def pack(root, tarball):
    """The tree as CPack's TGZ generator packs it: no entry for the top folder, the members in
    an order that is not their names', the packer's own owner, and a gzip header with a name
    and a time."""
    with open(tarball, "wb") as out:
        with gzip.GzipFile(filename="unfixed.tar", mode="wb", fileobj=out, mtime=EPOCH + 86400) as zipped:
            with tarfile.open(fileobj=zipped, mode="w", format=tarfile.GNU_FORMAT) as tar:
                for name in sorted(MEMBERS, reverse=True)[:-1]:
                    tar.add(os.path.join(root, name), arcname=name, recursive=False,
                            filter=as_an_ordinary_user)


class FixedTar(unittest.TestCase):
    def test_a_tarball_packed_under_umask_077_comes_out_in_the_fixed_form(self):
        scratch = tempfile.mkdtemp(prefix="tolvaren-fixed-tar-")
        self.addCleanup(shutil.rmtree, scratch, ignore_errors=True)
        root = os.path.join(scratch, "root")
        tarball = os.path.join(scratch, "tolvaren.tar.gz")
        old_umask = os.umask(0o077)
        self.addCleanup(os.umask, old_umask)
        make_tree(root)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(root, TOP, "empty")).st_mode), 0o700,
                         "a folder made under umask 077")
        pack(root, tarball)
        subprocess.run([sys.executable, os.path.join(SOURCE, "packaging", "fixed_tar.py"), tarball],
                       check=True, env={**os.environ, "SOURCE_DATE_EPOCH": str(EPOCH)})

        with open(tarball, "rb") as f:
            header = f.read(10)
        self.assertEqual(header[3] & GZIP_FNAME, 0, "the gzip header names no file")
        self.assertEqual(int.from_bytes(header[4:8], "little"), 0, "the gzip header's time")
        with tarfile.open(tarball, "r:gz") as tar:
            members = tar.getmembers()
        self.assertEqual([m.name for m in members], sorted(MEMBERS), "the members, in the order of their names")
        for member in members:
            with self.subTest(member.name):
                kind, _, mode = MEMBERS[member.name]
                self.assertEqual((member.mtime, member.uid, member.gid, member.uname, member.gname),
                                 (EPOCH, 0, 0, "root", "root"), "date and owner")
                if kind == "symlink":
                    self.assertTrue(member.issym())
                    self.assertEqual(member.linkname, LINK_TARGET)
                else:
                    self.assertEqual(member.isdir(), kind == "folder")
                    self.assertEqual(oct(member.mode), oct(mode), "mode")


if __name__ == "__main__":
    unittest.main(verbosity=2)
