#!/usr/bin/env python3
"""The Arduino library's examples as a user takes them: the release zip unpacked into a sketchbook,
and each sketch of its examples/ built as it stands, as File > Examples opens it, for the Uno and
the Mega 2560 with every warning on. Each build must succeed with no warning or error that names
the library (its sources, its header, its examples); the core's own are Debian's. Then BootCheck,
built for the Mega 2560, runs under qemu-system-avr and must give its sample image's verdicts:
good both ways as stamped, bad both ways with a byte changed.

    examples_test.py --builder ARDUINO_BUILDER --zip ZIP -- QEMU ARGUMENT...

The builder's report of each sketch's flash and RAM is shown (the README's figures)."""
import argparse
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "boards"))
import run_board  # noqa: E402
import sketchbook  # noqa: E402

# The examples the library must have, beside any others it has.
REQUIRED_EXAMPLES = ["BootCheck", "SerialCheck"]
COMPLAINT = re.compile(r"warning|error|invalid", re.IGNORECASE)
BOOT_CHECK_LINES = ["image of 114 bytes", "whole: good", "as received: good", "one byte changed, whole: bad",
                    "one byte changed, as received: bad", "boot check done"]


def complaints_of_library(lines, library):
    """The builder's lines that complain of the library: a warning or error in a file under its
    folder, or of the library itself."""
    return [line for line in lines
            if COMPLAINT.search(line) and (library in line or sketchbook.LIBRARY in line)]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--builder", required=True)
    parser.add_argument("--zip", required=True)
    parser.add_argument("--timeout", type=float, default=60)
    parser.add_argument("qemu", nargs="+")
    args = parser.parse_args()
    failures = []
    checks = 0
    with tempfile.TemporaryDirectory(prefix="tolvaren-arduino-") as scratch:
        book = os.path.join(scratch, "sketchbook")
        library = sketchbook.unpack(args.zip, book)
        examples = sorted(os.listdir(os.path.join(library, "examples")))
        for name in REQUIRED_EXAMPLES:
            checks += 1
            if name not in examples:
                failures.append(f"the library has no example {name}: it has {examples}")
        for example in examples:
            for board in sketchbook.BOARDS:
                checks += 1
                print(f"-- {example} for {board} ({sketchbook.BOARDS[board]})", flush=True)
                status, lines = sketchbook.build(args.builder, os.path.join(library, "examples", example), board,
                                                 os.path.join(scratch, "build", example, board), book)
                complaints = complaints_of_library(lines, library)
                if status != 0:
                    print("\n".join(lines))
                    failures.append(f"{example} for {board}: the builder failed with status {status}")
                elif complaints:
                    print("\n".join(complaints))
                    failures.append(f"{example} for {board}: {len(complaints)} lines of warnings from the library")
                else:
                    print("\n".join(sketchbook.size_report(lines)), flush=True)

        if "BootCheck" in examples:
            checks += 1
            elf = os.path.join(scratch, "build", "BootCheck", "mega", "BootCheck.ino.elf")
            print("-- BootCheck on the Mega 2560 under qemu", flush=True)
            lines, _, in_time = run_board.run(args.qemu + ["-bios", elf], args.timeout, True,
                                              until=re.compile(r"^boot check done$"))
            if not in_time:
                failures.append(f"BootCheck on the Mega 2560: no end within {args.timeout:g} s")
            elif lines[-len(BOOT_CHECK_LINES):] != BOOT_CHECK_LINES:
                failures.append(f"BootCheck on the Mega 2560: expected {BOOT_CHECK_LINES}")
    for failure in failures:
        print(f"FAILED: {failure}")
    print(f"{checks - len(failures)} passed, {len(failures)} failed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
