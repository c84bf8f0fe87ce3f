#!/usr/bin/env python3
"""Passes only when no instruction of the given programs names a register past x15.

    rv32e_registers_test.py --objdump OBJDUMP PROGRAM...

RV32E has registers x0-x15 alone, but qemu 7.2's E cpu runs an instruction that names x16-x31
as if it had them, so a program built for the wrong core, or an assembly kernel written for
RV32I, passes its tests there and faults on a CH32V003. Each program is disassembled whole,
the C library and start-up code with it, and every instruction that names one is shown."""
import argparse
import re
import subprocess
import sys

# objdump -M numeric names the registers x0-x31; an instruction line is "address: code\top\targs".
INSTRUCTION = re.compile(r"^\s*[0-9a-f]+:\t[0-9a-f ]+\t(\S+)(?:\t(.*))?$")
UPPER_REGISTER = re.compile(r"\bx(1[6-9]|2[0-9]|3[01])\b")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--objdump", required=True)
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()
    failures = 0
    for program in args.programs:
        listing = subprocess.run([args.objdump, "-d", "-M", "numeric", program], check=True,
                                 capture_output=True, text=True).stdout
        instructions = [m for m in map(INSTRUCTION.match, listing.splitlines()) if m]
        named = [m.group(0).strip() for m in instructions if UPPER_REGISTER.search(m.group(2) or "")]
        if not instructions:
            print(f"FAIL {program}: objdump listed no instruction")
            failures += 1
        for line in named:
            print(f"FAIL {program}: {line}")
        failures += len(named)
        print(f"{program}: {len(instructions)} instructions, {len(named)} past x15")
    if failures:
        sys.exit(f"FAILED: {failures} instructions or programs above")


if __name__ == "__main__":
    main()
