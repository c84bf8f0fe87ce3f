"""The DOS package as FreeDOS lays one out: packed by CPack from the build folder, it unpacks
into APPINFO/, BIN/ and DOC/TOLVAREN/, with both commands as built and every text in CR LF.

    dos_package_test.py BUILD_DIR
"""

import glob
import os
import subprocess
import sys
import tempfile
import unittest
import zipfile

BUILD = ""
TEXTS = ("APPINFO/TOLVAREN.LSM", "DOC/TOLVAREN/README.TXT", "DOC/TOLVAREN/LICENSE.TXT")
COMMANDS = ("BIN/TOLVAREN.COM", "BIN/TOLVCHK.COM")


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="tolvaren-dos-package-")
        subprocess.run(["cpack", "-G", "ZIP", "-B", cls.scratch.name], cwd=BUILD, check=True,
                       stdout=subprocess.DEVNULL)
        (zip_path,) = glob.glob(os.path.join(cls.scratch.name, "*.zip"))
        with zipfile.ZipFile(zip_path) as z:
            cls.members = {i.filename: z.read(i) for i in z.infolist() if not i.is_dir()}

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_layout(self):
        self.assertEqual(sorted(self.members), sorted(TEXTS + COMMANDS))

    def test_commands_are_the_built_ones(self):
        for member in COMMANDS:
            with self.subTest(member):
                with open(os.path.join(BUILD, os.path.basename(member)), "rb") as f:
                    self.assertEqual(self.members[member], f.read())

    def test_texts_are_dos_text(self):
        for member in TEXTS:
            with self.subTest(member):
                content = self.members[member]
                self.assertTrue(content.endswith(b"\r\n"))
                self.assertEqual(content.count(b"\n"), content.count(b"\r\n"), "a bare LF")

    def test_lsm_entry(self):
        lsm = self.members["APPINFO/TOLVAREN.LSM"].decode("ascii").split("\r\n")
        self.assertEqual((lsm[0], lsm[-2]), ("Begin3", "End"))
        fields = dict(line.split(":", 1) for line in lsm[1:-2] if not line.startswith(" "))
        self.assertEqual(fields["Title"].strip(), "TOLVAREN")
        self.assertEqual(fields["Version"].strip(), "1.0")
        self.assertRegex(fields["Entered-date"].strip(), r"^\d{4}-\d\d-\d\d$")
        self.assertEqual(fields["Copying-policy"].strip(), "MIT")


if __name__ == "__main__":
    BUILD = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
