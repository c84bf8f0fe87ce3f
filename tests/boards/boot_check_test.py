#!/usr/bin/env python3
"""End to end on an emulated board: a file stamped by this build's tool, put into the board's RAM
by qemu's generic loader, checked by the boot loader's check of examples/boot_check whole, in
the 64-byte frames of a serial line, and then again in the 256-byte pages of flash read back, a
second check by the same code in one run, as a retry or an update makes it.

    boot_check_test.py --tool TOLVAREN --nm NM --elf PROGRAM --size N [--stops] -- QEMU ARGUMENT...

The file is N bytes of random data before its stamp. The stamped file must be reported good every
way; with one byte of its body or of its trailer changed, bad every way; with one byte of its
header changed, which no stamp covers, good. The image's addresses are the program's own
symbols, boot_image_length and boot_image."""
import argparse
import os
import random
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_board  # noqa: E402

HEADER = 55


def symbol_addresses(nm, elf):
    found = {}
    for line in subprocess.run([nm, elf], check=True, capture_output=True, text=True).stdout.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[2] in ("boot_image", "boot_image_length"):
            found[fields[2]] = int(fields[0], 16)
    return found["boot_image_length"], found["boot_image"]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--nm", required=True)
    parser.add_argument("--elf", required=True)
    parser.add_argument("--size", type=int, required=True)
    parser.add_argument("--stops", action="store_true", help="the board cannot end qemu")
    parser.add_argument("--timeout", type=float, default=120)
    parser.add_argument("qemu", nargs="+")
    args = parser.parse_args()
    length_at, image_at = symbol_addresses(args.nm, args.elf)
    generator = random.Random(args.size)
    failures = []
    with tempfile.TemporaryDirectory(prefix="tolvaren-boot-") as scratch:
        stamped_path = os.path.join(scratch, "image.bin")
        with open(stamped_path, "wb") as out:
            out.write(bytes(generator.randrange(256) for _ in range(args.size)))
        subprocess.run([args.tool, stamped_path], check=True, stdout=subprocess.DEVNULL)
        with open(stamped_path, "rb") as stamped_file:
            stamped = stamped_file.read()
        if len(stamped) != args.size + 2:
            sys.exit(f"FAILED: the tool left {len(stamped)} bytes of {args.size}")
        length = len(stamped)
        # case, byte changed (None: the file as stamped), the verdict each way
        cases = [("as stamped", None, "good"),
                 ("a byte of the body changed", HEADER + generator.randrange(args.size - HEADER), "bad"),
                 ("the body's last byte changed", length - 3, "bad"),
                 ("a byte of the trailer changed", length - 1 - generator.randrange(2), "bad"),
                 ("a byte of the header changed", generator.randrange(HEADER), "good")]
        for name, at, verdict in cases:
            image = bytearray(stamped)
            if at is not None:
                image[at] ^= 1 << generator.randrange(8)
            path = os.path.join(scratch, "loaded.bin")
            with open(path, "wb") as out:
                out.write(image)
            command = args.qemu + ["-device", f"loader,file={path},addr={image_at:#x},force-raw=on",
                                   "-device", f"loader,addr={length_at:#x},data={length},data-len=4"]
            print(f"-- {name}" + (f" (byte {at})" if at is not None else ""), flush=True)
            lines, status, in_time = run_board.run(command, args.timeout, args.stops,
                                                   until=re.compile(r"^boot check done$"))
            expected = [f"image of {length} bytes", f"whole: {verdict}", f"as received: {verdict}",
                        f"read back: {verdict}", "boot check done"]
            if not in_time:
                failures.append(f"{name}: no end within {args.timeout:g} s")
            elif lines[-len(expected):] != expected:
                failures.append(f"{name}: expected {expected}, the board printed {lines[-len(expected):]}")
            elif status not in (None, 0):
                failures.append(f"{name}: qemu exited with status {status}")
    for failure in failures:
        print(f"FAILED: {failure}")
    print(f"{len(cases) - len(failures)} passed, {len(failures)} failed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
