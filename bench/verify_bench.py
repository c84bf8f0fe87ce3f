#!/usr/bin/env python3
"""The verify library's instruction counts on each core: builds the boards preset (unless
--no-build), runs bench/verify_bench.cpp's program for each core under qemu and prints, per
core, the instructions a byte of tolvaren_checksum over 64 KiB at offset 55 and of the verifier
fed the same file in 64-byte pieces (a serial line's frames) and in 1 KiB pieces (a flash
page's), and the verifier's ratio to the one-shot call (docs/benchmarks.md).

On the Cortex-M cores qemu runs with -icount shift=0 and the program reads the SysTick; on the
RISC-V cores, under the same -icount, it reads minstret. qemu's
AVR has no clock that -icount drives (its timers refuse it), so there qemu runs one instruction
a translation block (-singlestep) and logs each block it runs (-d exec,nochain): the count is
the lines of that log between the calls of the program's mark(), over a body of 4 KiB, which is
what its RAM holds."""
import argparse
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# core, board, where its code is counted
ARM_CORES = [("m0", "mps2-an385", "Cortex-M0, on the M3 board"), ("m3", "mps2-an385", "Cortex-M3"),
             ("m4", "mps2-an386", "Cortex-M4"), ("m33", "mps2-an505", "Cortex-M33"),
             ("m0-clang", "mps2-an385", "Cortex-M0, clang, on the M3"), ("m4-clang", "mps2-an386", "Cortex-M4, clang")]
# core, its name, the cpu of qemu's virt that runs it: sifive_e, rv32imac's own board, has 16 KiB
# of RAM, too little for the body.
RISCV_CORES = [("rv32imac", "rv32imac (HiFive1), on virt", "rv32,g=false,f=false,d=false,h=false"),
               ("rv32e", "rv32e (CH32V003), on virt", "rv32,i=false,e=true,g=false,m=false,a=false,c=false,f=false,d=false,h=false")]
FIGURE = re.compile(r"^(checksum|verifier|verifier, 1 KiB pieces) (\d+) instructions, ([\d.]+) a byte$")


def program(build, board):
    """The benchmark's program for BOARD, where the boards build's C++ project for it puts it."""
    return os.path.join(build, f"boards-{board}", "cxx", "verify_bench.elf")


def printed_counts(core, elf, qemu):
    """The counts the program of ELF prints of itself, run by QEMU (the emulator and its board)."""
    output = subprocess.run(qemu + ["-icount", "shift=0", "-display", "none", "-monitor", "none", "-serial", "none",
                                    "-semihosting-config", "enable=on,target=native", "-kernel", elf],
                            check=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            timeout=120).stdout
    counts = {m.group(1): int(m.group(2)) for m in map(FIGURE.match, output.splitlines()) if m}
    if "stamped" not in output.splitlines() or len(counts) != 3:
        sys.exit(f"{core}: unexpected output:\n{output}")
    return counts["checksum"], counts["verifier"], counts["verifier, 1 KiB pieces"], 65536


def arm_counts(build, core, board):
    return printed_counts(core, program(build, core),
                          ["qemu-system-arm", "-machine", board])


def riscv_counts(build, core, cpu):
    return printed_counts(core, program(build, core),
                          ["qemu-system-riscv32", "-machine", "virt", "-bios", "none", "-cpu", cpu])


def avr_counts(build):
    elf = program(build, "avr")
    symbols = subprocess.run(["avr-nm", elf], check=True, capture_output=True, text=True).stdout
    mark = next(int(line.split()[0], 16) for line in symbols.splitlines() if line.endswith(" mark"))
    with tempfile.TemporaryDirectory() as scratch:
        log = os.path.join(scratch, "exec.log")
        # The program stops once done and never ends qemu: three seconds run it many times over.
        subprocess.run(["timeout", "3", "qemu-system-avr", "-machine", "mega2560", "-bios", elf, "-display",
                        "none", "-monitor", "none", "-serial", "null", "-singlestep", "-d", "exec,nochain",
                        "-D", log], check=False)
        hits = []
        executed = 0
        trace = re.compile(r"^Trace \d+: 0x[0-9a-f]+ \[[0-9a-f]+/([0-9a-f]+)/")
        with open(log) as lines:
            for line in lines:
                found = trace.match(line)
                if not found:
                    continue
                if int(found.group(1), 16) == mark:
                    hits.append(executed)
                    if len(hits) == 5:
                        break
                executed += 1
    if len(hits) != 5:
        sys.exit(f"avr: mark() ran {len(hits)} times in the trace, not 5")
    nothing, checksum, frames, pages = (hits[i + 1] - hits[i] for i in range(4))
    return checksum - nothing, frames - nothing, pages - nothing, 4096


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "boards"), help="the boards preset's build")
    parser.add_argument("--no-build", action="store_true", help="use the build as it is")
    args = parser.parse_args()
    if not args.no_build:
        subprocess.run(["cmake", "--preset", "boards"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", "--preset", "boards"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    rows = [(name, *arm_counts(args.build, core, board)) for core, board, name in ARM_CORES]
    rows.append(("AVR (ATmega2560)", *avr_counts(args.build)))
    rows += [(name, *riscv_counts(args.build, core, cpu)) for core, name, cpu in RISCV_CORES]
    print("instructions a byte; the verifier's ratio to the one-shot call, fed 64-byte and 1 KiB pieces")
    print(f"{'core':<28} {'body':>6} {'checksum':>9} {'64 B':>6} {'ratio':>6} {'1 KiB':>6} {'ratio':>6}")
    for name, checksum, frames, pages, body in rows:
        print(f"{name:<28} {body:>6} {checksum / body:>9.2f} {frames / body:>6.2f} {frames / checksum:>6.2f}"
              f" {pages / body:>6.2f} {pages / checksum:>6.2f}")


if __name__ == "__main__":
    main()
