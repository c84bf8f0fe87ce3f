"""The DOS package as FreeDOS lays one out: packed by CPack from the build folder, it unpacks
into APPINFO/, BIN/ and DOC/TOLVAREN/, with both commands as built and every text in CR LF and
ASCII, named and entered by the project's version; and both commands start with code that an
8086 runs.

    dos_package_test.py BUILD_DIR VERSION
"""

import glob
import os
import re
import subprocess
import sys
import tempfile
import unittest
import zipfile

BUILD = ""
VERSION = ""
TEXTS = ("APPINFO/TOLVAREN.LSM", "DOC/TOLVAREN/README.TXT", "DOC/TOLVAREN/LICENSE.TXT")
COMMANDS = ("BIN/TOLVAREN.COM", "BIN/TOLVCHK.COM")


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="tolvaren-dos-package-")
        subprocess.run(["cpack", "-G", "ZIP", "-B", cls.scratch.name], cwd=BUILD, check=True,
                       stdout=subprocess.DEVNULL)
        (cls.zip_path,) = glob.glob(os.path.join(cls.scratch.name, "*.zip"))
        with zipfile.ZipFile(cls.zip_path) as z:
            cls.members = {i.filename: z.read(i) for i in z.infolist() if not i.is_dir()}

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_layout(self):
        self.assertEqual(os.path.basename(self.zip_path), f"tolvaren-{VERSION}-dos.zip")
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

    def test_texts_are_ascii(self):
        # A DOS viewer shows UTF-8 (a minus sign, a dash, a quotation mark) as two or three
        # characters of its code page.
        for member in TEXTS:
            with self.subTest(member):
                content = self.members[member]
                high = [(content.count(b"\n", 0, k) + 1, content[k:k + 3]) for k, byte in
                        enumerate(content) if byte > 0x7F]
                self.assertEqual(high[:5], [], "bytes above 0x7F (line, bytes)")

    def test_lsm_entry(self):
        lsm = self.members["APPINFO/TOLVAREN.LSM"].decode("ascii").split("\r\n")
        self.assertEqual((lsm[0], lsm[-2]), ("Begin3", "End"))
        fields = dict(line.split(":", 1) for line in lsm[1:-2] if not line.startswith(" "))
        self.assertEqual(fields["Title"].strip(), "TOLVAREN")
        self.assertEqual(fields["Version"].strip(), VERSION)
        self.assertRegex(fields["Entered-date"].strip(), r"^\d{4}-\d\d-\d\d$")
        self.assertEqual(fields["Copying-policy"].strip(), "MIT")


# Opcodes that an 8086 does not have or reads as other ones: the 386's operand- and
# address-size and FS/GS prefixes, the two-byte opcodes, and the 80186's additions (PUSHA,
# BOUND, PUSH and IMUL with an immediate, INS/OUTS, shifts by an immediate, ENTER, LEAVE).
NOT_8086 = {0x0F, 0xC0, 0xC1, 0xC8, 0xC9, *range(0x60, 0x70)}
PREFIXES_8086 = {0x26, 0x2E, 0x36, 0x3E, 0xF0, 0xF2, 0xF3}


def symbol(map_text, name):
    (address,) = re.findall(rf"^ +0x([0-9a-f]+) +{name}$", map_text, re.M)
    return int(address, 16)


class StartUp(unittest.TestCase):
    """The start-up code tells a processor older than a 386 before it runs a 32-bit
    instruction: from the first byte of the .COM to the end of that check, every instruction
    must be one an 8086 runs."""

    def test_processor_check_runs_on_an_8086(self):
        for member in COMMANDS:
            with self.subTest(member):
                com = os.path.join(BUILD, os.path.basename(member))
                with open(com + ".map") as f:
                    map_text = f.read()
                self.assertEqual(symbol(map_text, "_start"), 0x100, "the check is not at the start")
                checked = symbol(map_text, "processor_checked")
                listing = subprocess.run(
                    ["objdump", "-D", "-b", "binary", "-m", "i8086", "--adjust-vma=0x100",
                     f"--stop-address={checked:#x}", com],
                    check=True, stdout=subprocess.PIPE, text=True).stdout
                instructions = re.findall(r"^ +([0-9a-f]+):\t((?:[0-9a-f]{2} )+)\s*\t?(.*)$", listing, re.M)
                # The check reads FLAGS back, and an empty listing would pass anything.
                self.assertIn("pushf", [text.split()[0] for _, _, text in instructions if text])
                for address, code, text in instructions:
                    opcode = next(b for b in bytes.fromhex(code) if b not in PREFIXES_8086)
                    self.assertFalse(opcode in NOT_8086, f"{address}: {code}{text}: not 8086 code")
                    self.assertNotRegex(text, r"%e[a-z]{2}\b", f"{address}: a 32-bit register")
                self.assertLessEqual(os.path.getsize(com), 16384, "over the 16 KiB limit of com.ld")


if __name__ == "__main__":
    BUILD = os.path.abspath(sys.argv.pop(1))
    VERSION = sys.argv.pop(1)
    unittest.main(verbosity=2)
