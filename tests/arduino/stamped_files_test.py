#!/usr/bin/env python3
"""The Arduino library, from its release zip, against files that this build's tool stamped: the
test sketch StampedFiles built by arduino-builder for the Mega 2560 with the files in flash, and
run under qemu-system-avr, its verdicts on the USART. It passes only on the sketch's own last
line, "N passed, 0 failed", with N every check of every file.

    stamped_files_test.py --tool TOLVAREN --builder ARDUINO_BUILDER --zip ZIP -- QEMU ARGUMENT...

Each file's verdict and checksum are the tests' own (tests/e2e/harness.py), from the stamp's
definition (55 bytes of header, then the 16-bit sum of the rest, low byte first), not the
library's. The files: short
ones on each side of the header's end, as the tool stamped them; two of random data whose sizes
line up with nothing, as stamped and with one bit changed in the body (its first byte, its last,
one at random), in the trailer, or in the header (its last byte, its first), which no stamp
covers; a file of one byte and one of two bytes that are no stamp of nothing."""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "boards"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import run_board  # noqa: E402
import sketchbook  # noqa: E402
from harness import HEADER, checksum  # noqa: E402

CHECKS_A_FILE = 4  # the sketch's: checksum, whole, in 64-byte pieces, in 7-byte pieces
SKETCH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "StampedFiles")


def stamped(data):
    return len(data) >= 2 and data[-2] | data[-1] << 8 == checksum(data[:-2])


def stamp_with_tool(tool, scratch, raw):
    path = os.path.join(scratch, "file.bin")
    with open(path, "wb") as out:
        out.write(raw)
    subprocess.run([tool, path], check=True, stdout=subprocess.DEVNULL)
    with open(path, "rb") as stamped_file:
        return stamped_file.read()


def test_files(tool, scratch):
    """(name, bytes) of every file the sketch checks."""
    files = []
    for size in (0, 53, 54, 55, 56):
        files.append((f"{size} bytes stamped", stamp_with_tool(tool, scratch, bytes(range(1, size + 1)))))
    for size, changes in ((1001, ("body",)), (3001, ("body", "body start", "body end", "trailer", "header end",
                                                      "header start"))):
        generator = random.Random(size)
        good = stamp_with_tool(tool, scratch, bytes(generator.randrange(256) for _ in range(size)))
        files.append((f"{size} bytes stamped", good))
        at = {"body": HEADER + generator.randrange(size - HEADER), "body start": HEADER, "body end": size - 1,
              "trailer": size + generator.randrange(2), "header end": HEADER - 1, "header start": 0}
        for change in changes:
            damaged = bytearray(good)
            damaged[at[change]] ^= 1 << generator.randrange(8)
            files.append((f"{size} bytes, {change} changed", bytes(damaged)))
    files.append(("1 byte", b"\x01"))
    files.append(("2 bytes unstamped", b"\x01\x00"))
    return files


def header_text(files):
    lines = ["// Made by tests/arduino/stamped_files_test.py: the files, in flash, and the verdict and",
             "// the checksum of each by the stamp's definition.", ""]
    for index, (_, data) in enumerate(files):
        body = ",".join(str(byte) for byte in data)
        lines.append(f"const unsigned char file_{index}[] PROGMEM = {{{body}}};")
    lines.append(f"const size_t largest_file = {max(len(data) for _, data in files)};")
    lines.append("const stamped_file stamped_files[] = {")
    for index, (name, data) in enumerate(files):
        lines.append(f'    {{"{name}", file_{index}, {len(data)}, {checksum(data):#06x}, '
                     f'{"true" if stamped(data) else "false"}}},')
    lines.append("};")
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--builder", required=True)
    parser.add_argument("--zip", required=True)
    parser.add_argument("--timeout", type=float, default=120)
    parser.add_argument("qemu", nargs="+")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="tolvaren-arduino-") as scratch:
        book = os.path.join(scratch, "sketchbook")
        sketchbook.unpack(args.zip, book)
        sketch = os.path.join(scratch, "StampedFiles")
        shutil.copytree(SKETCH, sketch)
        files = test_files(args.tool, scratch)
        with open(os.path.join(sketch, "stamped_files.h"), "w", encoding="ascii") as out:
            out.write(header_text(files))
        build_path = os.path.join(scratch, "build")
        status, lines = sketchbook.build(args.builder, sketch, "mega", build_path, book)
        print("\n".join(lines if status else sketchbook.size_report(lines)), flush=True)
        if status:
            sys.exit(f"FAILED: the builder failed with status {status}")
        lines, _, in_time = run_board.run(args.qemu + ["-bios", os.path.join(build_path, "StampedFiles.ino.elf")],
                                          args.timeout, True)
    if not in_time:
        sys.exit(f"FAILED: no end within {args.timeout:g} s (the last line must be 'N passed, 0 failed')")
    final = run_board.FINAL_LINE.match(lines[-1]) if lines else None
    if not final:
        sys.exit("FAILED: the sketch's last line is not 'N passed, M failed'" if lines else
                 "FAILED: the sketch printed nothing")
    passed, failed = int(final.group(1)), int(final.group(2))
    expected = CHECKS_A_FILE * len(files)
    if failed or passed != expected:
        sys.exit(f"FAILED: {failed} checks failed, {passed} passed of {expected}")


if __name__ == "__main__":
    main()
