"""fixed_pe.py EXE...: sets the link's time stamp in each PE executable's file header to 0, in
place: the same objects then link the same bytes whenever and wherever they are linked, and
every Windows build's header says the same. Debian's mingw linker (GNU ld) and strip write
SOURCE_DATE_EPOCH there where it is set, whatever they are told; zig's linker (LLVM's lld)
writes the clock's time there, and zig takes no option against it. Run after the link and
after a strip on install.

Nothing else in the file holds the stamp: the executables have no debug directory, and the
header's checksum, which the stamp would count in, is 0 (not computed) for a program."""

import struct
import sys

PE_OFFSET_AT = 0x3C
# The file header after "PE\0\0": machine (2 bytes), number of sections (2), then the stamp.
STAMP_AFTER_SIGNATURE = 8


def fix(path):
    with open(path, "r+b") as f:
        head = f.read(0x40)
        if head[:2] != b"MZ":
            raise SystemExit(f"{path}: not an MZ executable")
        (pe,) = struct.unpack_from("<I", head, PE_OFFSET_AT)
        f.seek(pe)
        if f.read(4) != b"PE\0\0":
            raise SystemExit(f"{path}: no PE header at {pe:#x}")
        f.seek(pe + STAMP_AFTER_SIGNATURE)
        f.write(bytes(4))


if __name__ == "__main__":
    for executable in sys.argv[1:]:
        fix(executable)
