#!/usr/bin/env python3
"""What the loader's check costs a sketch on an Uno, in flash and RAM, from arduino-builder's own
report: two sketches alike but for the five calls, built against the Arduino library's zip as a
user adds it (tests/arduino/sketchbook.py), and the difference (docs/benchmarks.md, "The Arduino
library"). Takes the boards preset's zip unless told another.

    bench/arduino_size.py [--zip ZIP] [--builder ARDUINO_BUILDER] [--board uno|mega]"""
import argparse
import os
import re
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "arduino"))
import sketchbook  # noqa: E402

# Both read up to 64 bytes off Serial and print three values made of them, so that the same core
# calls are linked either way; only one reaches the library.
SKETCHES = {
    "with the five calls": """#include <tolvaren_verify.h>
unsigned char buffer[64];
void setup() {
  Serial.begin(115200);
  size_t n = Serial.readBytes(buffer, sizeof buffer);
  tolvaren_verifier v;
  tolvaren_verifier_start(&v);
  tolvaren_verifier_add(&v, buffer, n);
  Serial.println(tolvaren_verifier_is_stamped(&v));
  Serial.println(tolvaren_is_stamped(buffer, n));
  Serial.println(tolvaren_checksum(buffer, n));
}
void loop() {}
""",
    "without them": """unsigned char buffer[64];
void setup() {
  Serial.begin(115200);
  size_t n = Serial.readBytes(buffer, sizeof buffer);
  Serial.println(buffer[0] == n);
  Serial.println(buffer[1] == n);
  Serial.println(buffer[2] + n);
}
void loop() {}
""",
}
FLASH = re.compile(r"^Sketch uses (\d+) bytes")
RAM = re.compile(r"^Global variables use (\d+) bytes")


def figure(pattern, lines):
    for line in lines:
        found = pattern.match(line)
        if found:
            return int(found.group(1))
    sys.exit("FAILED: the builder reported no size:\n" + "\n".join(lines))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--zip", default=os.path.join(ROOT, "build", "boards", "tolvaren-verify-1.0-arduino.zip"))
    parser.add_argument("--builder", default="arduino-builder")
    parser.add_argument("--board", default="uno", choices=sorted(sketchbook.BOARDS))
    args = parser.parse_args()
    sizes = {}
    with tempfile.TemporaryDirectory(prefix="tolvaren-arduino-size-") as scratch:
        book = os.path.join(scratch, "sketchbook")
        sketchbook.unpack(args.zip, book)
        for index, (name, text) in enumerate(SKETCHES.items()):
            sketch = os.path.join(scratch, f"Size{index}")
            os.makedirs(sketch)
            with open(os.path.join(sketch, f"Size{index}.ino"), "w", encoding="ascii") as out:
                out.write(text)
            status, lines = sketchbook.build(args.builder, sketch, args.board, os.path.join(scratch, f"build{index}"),
                                             book)
            if status:
                sys.exit(f"FAILED: {name}: the builder failed with status {status}:\n" + "\n".join(lines))
            sizes[name] = (figure(FLASH, lines), figure(RAM, lines))
    print(f"{sketchbook.BOARDS[args.board]:26} flash   RAM (globals)")
    for name, (flash, ram) in sizes.items():
        print(f"{name:26} {flash:5}   {ram:3}")
    (with_flash, with_ram), (without_flash, without_ram) = sizes.values()
    print(f"{'the check':26} {with_flash - without_flash:5}   {with_ram - without_ram:3}")


if __name__ == "__main__":
    main()
