#!/usr/bin/env python3
"""pe_headers.py --machine M EXE...: each EXE must be a PE executable for M (x64 or arm64) that
every Windows 10 of that processor starts as a console program: its machine M's, its subsystem
the console's, every DLL it imports, at load or on first call, one that each such Windows has,
and no time stamp in its headers (the link's or a debug entry's), so that the same sources link
the same bytes.

Nothing here runs an ARM64 program of Windows', so the headers, which are what Windows reads
before it runs a line of the program, are what shows the ARM64 build right."""

import argparse
import struct
import sys

from binary_report import report

MACHINES = {"x64": 0x8664, "arm64": 0xAA64}
IMAGE_SUBSYSTEM_WINDOWS_CUI = 3
PE32_PLUS = 0x20B
IMPORT_DIRECTORY = 1
DEBUG_DIRECTORY = 6
DELAY_IMPORT_DIRECTORY = 13
# The system's own DLLs that the commands may take a call from: the Windows API (kernel32), the
# C runtime that every Windows carries (msvcrt), and the command line's splitting (shell32). Each
# is in every Windows 10, on ARM64 as on x64.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "shell32.dll"}


class Image:
    def __init__(self, data):
        self.data = data
        (self.pe,) = struct.unpack_from("<I", data, 0x3C)
        (self.machine, count, self.stamp, _, _, optional_size, _) = struct.unpack_from("<HHIIIHH", data, self.pe + 4)
        self.optional = self.pe + 24
        self.sections = []
        at = self.optional + optional_size
        for _ in range(count):
            _, virtual_size, address, raw_size, raw_at = struct.unpack_from("<8sIIII", data, at)
            self.sections.append((address, max(virtual_size, raw_size), raw_at))
            at += 40

    def offset(self, rva):
        for address, size, raw_at in self.sections:
            if address <= rva < address + size:
                return raw_at + rva - address
        raise ValueError(f"address {rva:#x} is in no section")

    def directory(self, index):
        (count,) = struct.unpack_from("<I", self.data, self.optional + 108)
        if index >= count:
            return 0, 0
        return struct.unpack_from("<II", self.data, self.optional + 112 + 8 * index)

    def name_at(self, rva):
        at = self.offset(rva)
        return self.data[at:self.data.index(b"\0", at)].decode("ascii")

    def dlls(self, index, size, name_field):
        """The DLLs named by the table of descriptors `size` bytes long in directory `index`."""
        rva, _ = self.directory(index)
        found = []
        if rva == 0:
            return found
        at = self.offset(rva)
        while True:
            descriptor = self.data[at:at + size]
            if descriptor == bytes(size):
                return found
            (name,) = struct.unpack_from("<I", descriptor, name_field)
            found.append(self.name_at(name))
            at += size


def faults_of(path, machine):
    """What keeps the executable at `path` from being one for `machine`, and the DLLs it imports."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] != b"MZ" or len(data) < 0x40:
        return ["not an MZ executable"], []
    image = Image(data)
    if data[image.pe:image.pe + 4] != b"PE\0\0":
        return ["no PE header"], []
    faults = []
    if image.machine != MACHINES[machine]:
        faults.append(f"built for machine {image.machine:#06x}, not {machine} ({MACHINES[machine]:#06x})")
    magic, = struct.unpack_from("<H", data, image.optional)
    if magic != PE32_PLUS:
        return faults + [f"optional header magic {magic:#x}, not PE32+"], []
    subsystem, = struct.unpack_from("<H", data, image.optional + 68)
    if subsystem != IMAGE_SUBSYSTEM_WINDOWS_CUI:
        faults.append(f"subsystem {subsystem}, not the console's ({IMAGE_SUBSYSTEM_WINDOWS_CUI})")
    if image.stamp != 0:
        faults.append(f"the link's time stamp is {image.stamp:#x}, not 0")
    # A debug entry (CodeView, the build id) carries a time stamp of its own.
    rva, size = image.directory(DEBUG_DIRECTORY)
    if rva:
        at = image.offset(rva)
        for k in range(size // 28):
            stamp, = struct.unpack_from("<I", data, at + 28 * k + 4)
            if stamp != 0:
                faults.append(f"debug entry {k} has the time stamp {stamp:#x}")
    imported = image.dlls(IMPORT_DIRECTORY, 20, 12) + image.dlls(DELAY_IMPORT_DIRECTORY, 32, 4)
    if not imported:
        faults.append("imports nothing: not a program that was linked against the system")
    for dll in imported:
        if dll.lower() not in SYSTEM_DLLS:
            faults.append(f"imports {dll}, which Windows does not carry")
    return faults, imported


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--machine", required=True, choices=sorted(MACHINES))
    parser.add_argument("executables", nargs="+")
    args = parser.parse_args()

    def check(path):
        faults, imported = faults_of(path, args.machine)
        return faults, f"a console program for {args.machine}, with no time stamp, importing {', '.join(imported)}"

    return report(args.executables, check)


if __name__ == "__main__":
    sys.exit(main())
