#!/usr/bin/env python3
"""macos_load_commands.py --processor P --oldest-macos X.Y BINARY...: each BINARY must be a
Mach-O executable for P (x86_64, or aarch64/arm64) that macOS X.Y and later start: its loader
/usr/lib/dyld, /usr/lib/libSystem.B.dylib its one library (the C library and the system calls;
the C++ runtime is linked in), and the oldest macOS it asks for X.Y or earlier.

The binaries are built on Linux and never run here, so their load commands, which are what a
Mac reads before it runs a line of them, are what shows them right."""

import argparse
import struct
import sys

from binary_report import report

MH_MAGIC_64 = 0xFEEDFACF
MH_EXECUTE = 2
PROCESSORS = {"x86_64": 0x01000007, "aarch64": 0x0100000C, "arm64": 0x0100000C}
LC_LOAD_DYLINKER = 0xE
# Every way a load command can bring in a library.
LIBRARY_COMMANDS = {0xC: "LC_LOAD_DYLIB", 0x80000018: "LC_LOAD_WEAK_DYLIB",
                    0x8000001F: "LC_REEXPORT_DYLIB", 0x20: "LC_LAZY_LOAD_DYLIB",
                    0x80000023: "LC_LOAD_UPPER_DYLIB"}
LC_BUILD_VERSION = 0x32
LC_VERSION_MIN_MACOSX = 0x24
PLATFORM_MACOS = 1


def version(packed):
    # X.Y.Z packed as xxxx.yy.zz in 16, 8 and 8 bits.
    return (packed >> 16, (packed >> 8) & 0xFF, packed & 0xFF)


def name_in(command, offset_field):
    (offset,) = struct.unpack_from("<I", command, offset_field)
    return command[offset:].split(b"\0", 1)[0].decode()


def faults_of(path, processor, oldest):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 32:
        return ["too short for a Mach-O header"]
    magic, cputype, _, filetype, ncmds, sizeofcmds, _, _ = struct.unpack_from("<8I", data)
    if magic != MH_MAGIC_64:
        return [f"not a 64-bit little-endian Mach-O file (magic {magic:#x})"]
    faults = []
    if cputype != PROCESSORS[processor]:
        faults.append(f"built for processor type {cputype:#x}, not {processor}")
    if filetype != MH_EXECUTE:
        faults.append(f"file type {filetype}, not an executable")
    loader, libraries, minimum = None, [], None
    at = 32
    for _ in range(ncmds):
        cmd, cmdsize = struct.unpack_from("<2I", data, at)
        command = data[at:at + cmdsize]
        if cmd == LC_LOAD_DYLINKER:
            loader = name_in(command, 8)
        elif cmd in LIBRARY_COMMANDS:
            libraries.append(f"{LIBRARY_COMMANDS[cmd]} {name_in(command, 8)}")
        elif cmd == LC_BUILD_VERSION:
            platform, minos = struct.unpack_from("<2I", command, 8)
            if platform != PLATFORM_MACOS:
                faults.append(f"built for platform {platform}, not macOS")
            minimum = version(minos)
        elif cmd == LC_VERSION_MIN_MACOSX:
            minimum = version(struct.unpack_from("<I", command, 8)[0])
        at += cmdsize
    if at > 32 + sizeofcmds:
        faults.append("load commands run past the size the header gives them")
    if loader != "/usr/lib/dyld":
        faults.append(f"its loader is {loader}, not /usr/lib/dyld")
    if libraries != ["LC_LOAD_DYLIB /usr/lib/libSystem.B.dylib"]:
        faults.append(f"loads {libraries}, not /usr/lib/libSystem.B.dylib alone")
    if minimum is None:
        faults.append("names no oldest macOS")
    elif minimum > oldest:
        faults.append("asks for macOS {}.{}.{}".format(*minimum) + ", later than {}.{}.{}".format(*oldest))
    return faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--processor", required=True, choices=sorted(PROCESSORS))
    parser.add_argument("--oldest-macos", required=True)
    parser.add_argument("binaries", nargs="+")
    args = parser.parse_args()
    parts = [int(p) for p in args.oldest_macos.split(".")]
    oldest = tuple(parts + [0] * (3 - len(parts)))
    found = (f"a Mach-O executable for {args.processor}, loading /usr/lib/libSystem.B.dylib alone, "
             f"for macOS {args.oldest_macos} and later")
    return report(args.binaries, lambda path: (faults_of(path, args.processor, oldest), found))


if __name__ == "__main__":
    sys.exit(main())
