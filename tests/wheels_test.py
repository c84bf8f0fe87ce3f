"""The release's wheels for pip, one table over every wheel in a release folder: each is named as
pip expects, passes `twine check --strict`, has every member's hash and length in RECORD, holds
the commands as scripts (mode 755), the manual pages as data (but on Windows) and the licence,
has the README's first section, whole, for its description, and its binaries are for the system and the processor that its platform tags name, a Linux one
static and a macOS one for the macOS its tag gives. pip here takes, for a plain install, exactly
the wheels whose binaries this machine runs. Then the two installs: the Linux wheel of this
machine's processor offline into a fresh virtual environment, and the other Linux one into a
folder with pip's --platform; the stamp and check tables pass against the commands each puts
in its bin, the other processor's under qemu-user.

    wheels_test.py DIST_DIR VERSION
"""

import base64
import csv
import email.parser
import glob
import hashlib
import io
import os
import platform
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile

from macos_load_commands import faults_of as macos_faults
from suite_arguments import take_arguments

DIST = ""
VERSION = ""
SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
COMMANDS = ("tolvaren", "tolvaren-check")
PAGES = ("tolvaren.1", "tolvaren-check.1")

# A platform tag's family gives the system; its last word the processor, by pip's names for it.
TAG_SYSTEMS = (("manylinux", "linux"), ("musllinux", "linux"), ("macosx", "macos"), ("win", "windows"))
PROCESSORS = {"x86_64": "x86_64", "amd64": "x86_64", "aarch64": "aarch64", "arm64": "aarch64"}
# What the binaries' headers call them: the ELF and PE machines and the Mach-O processor types.
ELF_MACHINES = {62: "x86_64", 183: "aarch64"}
PE_MACHINES = {0x8664: "x86_64", 0xAA64: "aarch64"}
MACHO_PROCESSORS = {0x01000007: "x86_64", 0x0100000C: "aarch64"}


def tag_target(tag):
    """(system, processor) that one platform tag names."""
    for family, system in TAG_SYSTEMS:
        if tag.startswith(family):
            for name, processor in PROCESSORS.items():
                if tag.endswith("_" + name):
                    return system, processor
    raise AssertionError(f"{tag}: not a platform tag of a system and processor the release builds for")


def binary_target(data):
    """(system, processor) that an executable's own header names."""
    if data[:4] == b"\x7fELF":
        return "linux", ELF_MACHINES.get(struct.unpack_from("<H", data, 18)[0], "another processor")
    if data[:4] == struct.pack("<I", 0xFEEDFACF):
        return "macos", MACHO_PROCESSORS.get(struct.unpack_from("<I", data, 4)[0], "another processor")
    if data[:2] == b"MZ":
        (pe,) = struct.unpack_from("<I", data, 0x3C)
        if data[pe:pe + 4] == b"PE\0\0":
            return "windows", PE_MACHINES.get(struct.unpack_from("<H", data, pe + 4)[0], "another processor")
    return "no system's executable", None


def this_machine():
    return "linux" if sys.platform.startswith("linux") else sys.platform, PROCESSORS.get(platform.machine())


def record_hash(data):
    return "sha256=" + base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()


def run(argv, **kwargs):
    return subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace",
                          **kwargs)


def reader_sizes():
    printed = run(["cmake", "-P", os.path.join(SOURCE, "tests", "reader_sizes.cmake")], check=True).stdout
    return printed.split()


class Wheel:
    """One wheel of the release, unpacked into a scratch folder."""

    def __init__(self, path, scratch):
        self.path = path
        self.name = os.path.basename(path)
        match = re.fullmatch(rf"tolvaren-{re.escape(VERSION)}-py3-none-([a-z0-9_.]+)\.whl", self.name)
        assert match, f"{self.name}: not named tolvaren-{VERSION}-py3-none-PLATFORMS.whl"
        self.platforms = match.group(1).split(".")
        self.targets = {tag_target(tag) for tag in self.platforms}
        self.system, self.processor = next(iter(self.targets))
        with zipfile.ZipFile(path) as z:
            self.infos = {info.filename: info for info in z.infolist()}
            self.members = {name: z.read(name) for name in self.infos}
        self.dir = os.path.join(scratch, self.name)
        for name, data in self.members.items():
            os.makedirs(os.path.dirname(os.path.join(self.dir, name)), exist_ok=True)
            with open(os.path.join(self.dir, name), "wb") as f:
                f.write(data)
        self.data = f"tolvaren-{VERSION}.data"
        self.info = f"tolvaren-{VERSION}.dist-info"
        suffix = ".exe" if self.system == "windows" else ""
        self.scripts = [f"{self.data}/scripts/{command}{suffix}" for command in COMMANDS]
        self.pages = [f"{self.data}/data/share/man/man1/{page}" for page in PAGES if self.system != "windows"]

    def tagged_for_here(self):
        return self.targets == {this_machine()}

    def binaries_run_here(self):
        return all(binary_target(self.members[script]) == this_machine() for script in self.scripts)


def wheels(scratch):
    paths = sorted(glob.glob(os.path.join(DIST, "*.whl")))
    assert paths, f"{DIST} holds no wheel"
    return [Wheel(path, scratch) for path in paths]


class Wheels(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="tolvaren-wheels-")
        cls.wheels = wheels(cls.scratch.name)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_tags_name_one_system_and_processor(self):
        for wheel in self.wheels:
            with self.subTest(wheel.name):
                self.assertEqual(len(wheel.targets), 1, f"{wheel.platforms} name several")

    def test_twine_check(self):
        for wheel in self.wheels:
            with self.subTest(wheel.name):
                result = run(["twine", "check", "--strict", wheel.path])
                self.assertEqual(result.returncode, 0, result.stdout)

    def test_record_holds_every_member_hash(self):
        for wheel in self.wheels:
            with self.subTest(wheel.name):
                record_name = f"{wheel.info}/RECORD"
                rows = list(csv.reader(io.StringIO(wheel.members[record_name].decode())))
                recorded = {row[0]: row[1:] for row in rows}
                self.assertEqual(recorded.pop(record_name), ["", ""])
                for name, data in wheel.members.items():
                    if name != record_name:
                        if name not in recorded:
                            self.fail(f"{name} is not in RECORD")
                        self.assertEqual(recorded.pop(name), [record_hash(data), str(len(data))], name)
                self.assertEqual(recorded, {}, "RECORD names files the wheel does not hold")

    def test_members_and_their_modes(self):
        for wheel in self.wheels:
            with self.subTest(wheel.name):
                texts = [f"{wheel.info}/{name}" for name in ("LICENSE", "METADATA", "WHEEL")]
                self.assertEqual(sorted(wheel.members),
                                 sorted(wheel.scripts + wheel.pages + texts + [f"{wheel.info}/RECORD"]))
                # pip makes an installed script executable when its mode in the wheel says so.
                modes = {name: wheel.infos[name].external_attr >> 16
                         for name in wheel.scripts + wheel.pages + texts}
                self.assertEqual(modes, {name: 0o100755 if name in wheel.scripts else 0o100644 for name in modes})
                for page in wheel.pages:
                    with open(os.path.join(SOURCE, "man", os.path.basename(page)), "rb") as f:
                        self.assertEqual(wheel.members[page], f.read(), page)

    def test_metadata(self):
        for wheel in self.wheels:
            with self.subTest(wheel.name):
                fields = email.parser.BytesParser().parsebytes(wheel.members[f"{wheel.info}/METADATA"])
                self.assertEqual((fields["Name"], fields["Version"]), ("tolvaren", VERSION))
                self.assertTrue(fields["Summary"])
                # Nothing in a wheel is Python: any Python 3 installs it.
                self.assertNotIn("Requires-Python", fields)
                self.assertEqual(fields["License-File"], "LICENSE")
                with open(os.path.join(SOURCE, "LICENSE"), "rb") as f:
                    self.assertEqual(wheel.members[f"{wheel.info}/LICENSE"], f.read())
                # The body is the page that an index shows for the project: the README's first
                # section, whole, from its title to the next heading of the second level.
                with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
                    first_section = re.split(r"^## ", f.read(), maxsplit=1, flags=re.M)[0]
                self.assertEqual(fields.get_payload(decode=True).decode("utf-8").strip(), first_section.strip())
                described = email.parser.BytesParser().parsebytes(wheel.members[f"{wheel.info}/WHEEL"])
                self.assertEqual(described["Root-Is-Purelib"], "false")
                self.assertEqual(sorted(described.get_all("Tag")),
                                 sorted(f"py3-none-{tag}" for tag in wheel.platforms))

    def test_binaries_are_what_the_tags_name(self):
        for wheel in self.wheels:
            with self.subTest(wheel.name):
                for script in wheel.scripts:
                    self.assertEqual(binary_target(wheel.members[script]), (wheel.system, wheel.processor),
                                     script)
                paths = [os.path.join(wheel.dir, script) for script in wheel.scripts]
                if wheel.system == "linux":
                    result = run(["cmake", "-DREADELF=readelf", "-DBINARIES=" + ";".join(paths),
                                  "-P", os.path.join(SOURCE, "tests", "links_statically.cmake")])
                    self.assertEqual(result.returncode, 0, result.stdout)
                elif wheel.system == "macos":
                    # macosx_X_Y_PROCESSOR: macOS X.Y and later.
                    (oldest,) = {(int(tag.split("_")[1]), int(tag.split("_")[2]), 0) for tag in wheel.platforms}
                    for path in paths:
                        self.assertEqual(macos_faults(path, wheel.processor, oldest), [], path)

    def test_pip_here_takes_the_wheels_of_this_machine(self):
        venv = os.path.join(self.scratch.name, "venv")
        subprocess.run([sys.executable, "-m", "venv", venv], check=True)
        for wheel in self.wheels:
            with self.subTest(wheel.name):
                result = run([os.path.join(venv, "bin", "pip"), "install", "--no-index", "--dry-run",
                              wheel.path])
                if wheel.binaries_run_here():
                    self.assertEqual(result.returncode, 0, result.stdout)
                else:
                    self.assertIn("is not a supported wheel on this platform", result.stdout)


class Installs(unittest.TestCase):
    """The Linux wheels installed as a user installs them, and the end-to-end tables run against
    what each put in place."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="tolvaren-wheel-installs-")
        # The tables run some cases as another user (when run as root), whose emulator must read
        # the installed commands.
        os.chmod(cls.scratch.name, 0o755)
        cls.linux = {wheel.processor: wheel for wheel in wheels(cls.scratch.name) if wheel.system == "linux"}

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def wheel(self, here):
        found = [wheel for wheel in self.linux.values() if wheel.tagged_for_here() == here]
        self.assertEqual(len(found), 1, f"the Linux wheels in {DIST}: {sorted(self.linux)}")
        return found[0]

    def assertTablesPass(self, prefix, emulator=()):
        """The stamp and check tables against PREFIX/bin's commands, and the pages in PREFIX."""
        for page in PAGES:
            self.assertTrue(os.path.isfile(os.path.join(prefix, "share", "man", "man1", page)), page)
        tool, check = (shlex.join([*emulator, os.path.join(prefix, "bin", command)]) for command in COMMANDS)
        for suite, options in (("stamp", []), ("check", ["--check", check])):
            with self.subTest(suite):
                result = run([sys.executable, os.path.join(SOURCE, "tests", "e2e", f"{suite}_test.py"),
                              "--tool", tool, *options, *reader_sizes()])
                self.assertEqual(result.returncode, 0, result.stdout)
                self.assertRegex(result.stdout, r"\nOK\b", "the table ran no test")

    def test_offline_into_a_fresh_virtual_environment(self):
        wheel = self.wheel(here=True)
        venv = os.path.join(self.scratch.name, "venv")
        subprocess.run([sys.executable, "-m", "venv", venv], check=True)
        result = run([os.path.join(venv, "bin", "pip"), "install", "--no-index", wheel.path])
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertTablesPass(venv)

    def test_for_another_processor_into_a_folder(self):
        wheel = self.wheel(here=False)
        qemu = shutil.which(f"qemu-{wheel.processor}-static") or shutil.which(f"qemu-{wheel.processor}")
        if not qemu:
            self.skipTest(f"qemu-{wheel.processor}-static is not installed: "
                          f"nothing here runs {wheel.processor} programs")
        venv = os.path.join(self.scratch.name, "pip")
        subprocess.run([sys.executable, "-m", "venv", venv], check=True)
        target = os.path.join(self.scratch.name, "target")
        result = run([os.path.join(venv, "bin", "pip"), "install", "--no-index", "--target", target,
                      "--platform", wheel.platforms[0], "--only-binary=:all:", wheel.path])
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertTablesPass(target, emulator=[qemu])


def main():
    global DIST, VERSION
    dist, VERSION = take_arguments(2, ("twine", "readelf", "cmake"))
    DIST = os.path.abspath(dist)
    unittest.main(verbosity=2)


if __name__ == "__main__":
    main()
