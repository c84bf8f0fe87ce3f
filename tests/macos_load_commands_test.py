"""tests/macos_load_commands.py on Mach-O headers of its own: one that a Mac would start, which it
must pass, and the same header with one fault each, which it must refuse with that fault's reason.
A checker that passed everything would pass the real binaries too.
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MH_MAGIC_64 = 0xFEEDFACF
MH_EXECUTE, MH_DYLIB = 2, 6
CPU_TYPE = {"x86_64": 0x01000007, "arm64": 0x0100000C}
LC_LOAD_DYLIB, LC_LOAD_DYLINKER, LC_BUILD_VERSION = 0xC, 0xE, 0x32
PLATFORM_MACOS = 1
LIBSYSTEM = "/usr/lib/libSystem.B.dylib"


def padded(name):
    """A load command's string, NUL-ended and padded to 8 bytes."""
    raw = name.encode() + b"\0"
    return raw + b"\0" * (-len(raw) % 8)


def mach_o(processor="x86_64", filetype=MH_EXECUTE, loader="/usr/lib/dyld", libraries=(LIBSYSTEM,),
           minimum=(11, 0)):
    """The header and load commands of a 64-bit Mach-O file, as the linker writes them."""
    commands = []
    if loader:
        name = padded(loader)
        commands.append(struct.pack("<3I", LC_LOAD_DYLINKER, 12 + len(name), 12) + name)
    for library in libraries:
        name = padded(library)
        commands.append(struct.pack("<6I", LC_LOAD_DYLIB, 24 + len(name), 24, 2, 0x10000, 0x10000) + name)
    major, minor = minimum
    commands.append(struct.pack("<6I", LC_BUILD_VERSION, 24, PLATFORM_MACOS, major << 16 | minor << 8,
                                14 << 16, 0))
    body = b"".join(commands)
    header = struct.pack("<8I", MH_MAGIC_64, CPU_TYPE[processor], 3, filetype, len(commands), len(body), 0, 0)
    return header + body


# Each fault, the header that has it, and the reason the checker must give.
REFUSED = {
    "the wrong processor": (mach_o(processor="arm64"), "built for processor type 0x100000c, not x86_64"),
    "a second library": (mach_o(libraries=(LIBSYSTEM, "/usr/lib/libc++.1.dylib")),
                         "loads ['LC_LOAD_DYLIB /usr/lib/libSystem.B.dylib', "
                         "'LC_LOAD_DYLIB /usr/lib/libc++.1.dylib'], not /usr/lib/libSystem.B.dylib alone"),
    "/usr/lib/dyld missing": (mach_o(loader=None), "its loader is None, not /usr/lib/dyld"),
    "a minimum of 11.7": (mach_o(minimum=(11, 7)), "asks for macOS 11.7.0, later than 11.0.0"),
    "a minimum of 12.0": (mach_o(minimum=(12, 0)), "asks for macOS 12.0.0, later than 11.0.0"),
    "a dylib instead of an executable": (mach_o(filetype=MH_DYLIB), "file type 6, not an executable"),
}


class MacosLoadCommands(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tolvaren-mach-o-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def check(self, header):
        path = os.path.join(self.dir, "tolvaren")
        with open(path, "wb") as f:
            f.write(header)
        result = subprocess.run([sys.executable, os.path.join(SOURCE, "tests", "macos_load_commands.py"),
                                 "--processor", "x86_64", "--oldest-macos", "11.0", path],
                                stdout=subprocess.PIPE, text=True)
        lines = [line.removeprefix(f"{path}: ") for line in result.stdout.splitlines()]
        return result.returncode, lines

    def test_a_header_a_mac_starts_passes(self):
        status, lines = self.check(mach_o())
        self.assertEqual(status, 0, lines)

    def test_each_fault_is_refused_with_its_reason(self):
        for fault, (header, reason) in REFUSED.items():
            with self.subTest(fault):
                self.assertEqual(self.check(header), (1, [reason]))


if __name__ == "__main__":
    unittest.main(verbosity=2)
