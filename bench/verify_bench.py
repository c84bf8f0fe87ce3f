#!/usr/bin/env python3
"""The verify library's cost on each small core, at each level a firmware is built at (-O2, -O3,
-Os), against the same five calls written by hand as a plain byte loop (bench/byte_loop.c),
measured in the same run:

- speed: instructions a byte of tolvaren_checksum over a body at offset 55, and of the byte loop,
  and of the verifier fed the same file in 64-byte pieces (a serial line's frames) and in 1 KiB
  pieces (a flash page's), from bench/verify_bench.cpp's program run under qemu;
- flash: what a firmware that calls all five functions, linked with --gc-sections, gains over
  the same firmware calling none (bench/verify_flash.c), with everything the calls pull from
  libgcc and the C library: the library's sources compiled as the README's copy is, and the
  byte loop the same way.

A row that misses its goal is flagged, and the script then exits 1: the library slower than the
byte loop at any level, over its instructions a byte at -O2 and -O3 or 4.00 at -Os, or at -Os
over 1.5 times the byte loop's flash. docs/benchmarks.md has the figures and how they are counted.

The programs are built by tests/boards, each board's C++ project, against the package that the
boards preset installs, at each level (-DTOLVAREN_BOARDS_OPTIMIZE), with the board's toolchain
file: the library compiled as a firmware's build compiles it. On the Cortex-M cores qemu runs
with -icount shift=0 and the program reads the SysTick; on the RISC-V cores, under the same
-icount, it reads minstret. qemu's AVR has no clock that -icount drives (its timers refuse it),
so there qemu runs one instruction a translation block (-singlestep) and logs each block it runs
(-d exec,nochain): the count is the lines of that log between the calls of the program's mark(),
over a body of 4 KiB, which is what its RAM holds."""
import argparse
import collections
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LEVELS = ["-O2", "-O3", "-Os"]
# The flash goal at -Os: the library's bytes over the byte loop's.
FLASH_RATIO_GOAL = 1.5
# At -Os the rule is the byte loop's own figure on a 32-bit core: 4 instructions a byte.
SIZE_LEVEL_GOAL = 4.00

Core = collections.namedtuple("Core", "name board toolchain arguments qemu goal os_goal")
ARM = ["qemu-system-arm", "-icount", "shift=0", "-display", "none", "-monitor", "none", "-serial", "none",
       "-semihosting-config", "enable=on,target=native"]
RISCV = ["qemu-system-riscv32", "-icount", "shift=0", "-display", "none", "-monitor", "none", "-serial", "none",
         "-semihosting-config", "enable=on,target=native", "-machine", "virt", "-bios", "none", "-cpu"]
# One row a core: the board of tests/boards.cmake whose programs it runs (-DBOARD_CORE, the
# toolchain file of cmake/ and its arguments, as the boards build gives them), how qemu runs its
# benchmark (None: the AVR, counted in qemu's trace), and its goals in instructions a byte at -O2
# and -O3 and at -Os. sifive_e, rv32imac's own board, has 16 KiB of RAM, too little for the body:
# its code runs on virt with the cpu cut down to it.
CORES = [
    Core("Cortex-M0, on the M3 board", "m0", "arm-none-eabi", ["-DARM_CPU=cortex-m0"],
         ARM + ["-machine", "mps2-an385"], 1.75, SIZE_LEVEL_GOAL),
    Core("Cortex-M3", "m3", "arm-none-eabi", ["-DARM_CPU=cortex-m3"], ARM + ["-machine", "mps2-an385"], 1.25,
         SIZE_LEVEL_GOAL),
    Core("Cortex-M4", "m4", "arm-none-eabi", ["-DARM_CPU=cortex-m4"], ARM + ["-machine", "mps2-an386"], 0.50,
         SIZE_LEVEL_GOAL),
    Core("Cortex-M33", "m33", "arm-none-eabi", ["-DARM_CPU=cortex-m33"], ARM + ["-machine", "mps2-an505"], 0.50,
         SIZE_LEVEL_GOAL),
    Core("Cortex-M0, clang", "m0", "clang-arm-none-eabi", ["-DARM_TARGET=thumbv6m-none-eabi", "-DARM_CPU=cortex-m0"],
         ARM + ["-machine", "mps2-an385"], 1.75, SIZE_LEVEL_GOAL),
    Core("Cortex-M4, clang", "m4", "clang-arm-none-eabi", ["-DARM_TARGET=thumbv7em-none-eabi", "-DARM_CPU=cortex-m4"],
         ARM + ["-machine", "mps2-an386"], 0.50, SIZE_LEVEL_GOAL),
    Core("AVR (ATmega2560)", "avr", "avr", ["-DAVR_MCU=atmega2560"], None, None, None),
    Core("rv32imac, on virt", "rv32imac", "riscv64-unknown-elf", ["-DRISCV_ARCH=rv32imac", "-DRISCV_ABI=ilp32"],
         RISCV + ["rv32,g=false,f=false,d=false,h=false"], 1.40, SIZE_LEVEL_GOAL),
    Core("rv32e, on virt", "rv32e", "riscv64-unknown-elf", ["-DRISCV_ARCH=rv32e", "-DRISCV_ABI=ilp32e"],
         RISCV + ["rv32,i=false,e=true,g=false,m=false,a=false,c=false,f=false,d=false,h=false"], 1.50,
         SIZE_LEVEL_GOAL),
]

PICOLIBC = "--specs=picolibc.specs"
MPS2 = "-Wl,--defsym=__flash=0x0,--defsym=__flash_size=0x400000,--defsym=__ram=0x20000000,--defsym=__ram_size=0x200000"
Part = collections.namedtuple("Part", "name prefix flags link")
# One row a part whose flash is counted: its toolchain's prefix, its flags on every compile and
# link, and its link's own (the memory picolibc's script asks for).
PARTS = [
    Part("ATmega328P", "avr-", "-mmcu=atmega328p", ""),
    Part("Cortex-M0", "arm-none-eabi-", f"-mcpu=cortex-m0 -mthumb {PICOLIBC}", MPS2),
    Part("Cortex-M3", "arm-none-eabi-", f"-mcpu=cortex-m3 -mthumb {PICOLIBC}", MPS2),
    Part("Cortex-M4", "arm-none-eabi-", f"-mcpu=cortex-m4 -mthumb {PICOLIBC}", MPS2),
    Part("rv32imac", "riscv64-unknown-elf-", f"-march=rv32imac -misa-spec=2.2 -mabi=ilp32 {PICOLIBC}",
         "-Wl,--defsym=__flash=0x20400000,--defsym=__flash_size=0x400000,--defsym=__ram=0x80000000,"
         "--defsym=__ram_size=0x3ff0"),
]

FIGURE = re.compile(r"^(checksum|byte loop|verifier|verifier, 1 KiB pieces) (\d+) instructions, ([\d.]+) a byte$")


# The compilers each toolchain file of cmake/ names, which a core's row needs on this machine.
COMPILERS = {"arm-none-eabi": ["arm-none-eabi-gcc"], "clang-arm-none-eabi": ["clang", "arm-none-eabi-gcc"],
             "avr": ["avr-gcc"], "riscv64-unknown-elf": ["riscv64-unknown-elf-gcc"]}


def missing_for_core(core):
    """What this machine lacks to count `core`, or None."""
    emulator = "qemu-system-avr" if core.qemu is None else core.qemu[0]
    missing = [tool for tool in [*COMPILERS[core.toolchain], emulator] if shutil.which(tool) is None]
    return ", ".join(missing) or None


def missing_for_part(part):
    missing = [part.prefix + tool for tool in ("gcc", "g++", "nm") if shutil.which(part.prefix + tool) is None]
    return ", ".join(missing) or None


def level_name(level):
    return level.lstrip("-")


def program_folder(build, core, level):
    return os.path.join(build, f"{core.board}-{core.toolchain}-{level_name(level)}")


def build_programs(boards, build, level):
    """Each core's benchmark at `level`, by tests/boards as the boards build configures it, against
    the package that build installed."""
    package = os.path.join(boards, "boards-package", "share", "cmake", "tolvaren")
    for core in CORES:
        if missing_for_core(core):
            continue
        folder = program_folder(build, core, level)
        subprocess.run(["cmake", "-S", os.path.join(ROOT, "tests", "boards"), "-B", folder,
                        f"-DCMAKE_TOOLCHAIN_FILE={os.path.join(ROOT, 'cmake', core.toolchain + '.cmake')}",
                        *core.arguments, f"-DBOARD_CORE={core.board}", f"-Dtolvaren_DIR={package}",
                        f"-DTOLVAREN_BOARDS_OPTIMIZE={level}"], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", folder, "-j8", "--target", "verify_bench"], check=True,
                       stdout=subprocess.DEVNULL)


def qemu_counts(elf, core):
    output = subprocess.run(core.qemu + ["-kernel", elf], check=True, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, timeout=120).stdout
    counts = {m.group(1): int(m.group(2)) for m in map(FIGURE.match, output.splitlines()) if m}
    if "stamped" not in output.splitlines() or len(counts) != 4:
        sys.exit(f"{core.name}: unexpected output:\n{output}")
    return counts["checksum"], counts["byte loop"], counts["verifier"], counts["verifier, 1 KiB pieces"], 65536


def avr_counts(elf):
    symbols = subprocess.run(["avr-nm", elf], check=True, capture_output=True, text=True).stdout
    mark = next(int(line.split()[0], 16) for line in symbols.splitlines() if line.endswith(" mark"))
    marks = 6
    with tempfile.TemporaryDirectory() as scratch:
        log = os.path.join(scratch, "exec.log")
        # The program stops once done and never ends qemu: three seconds run it many times over.
        subprocess.run(["timeout", "3", "qemu-system-avr", "-machine", "mega2560", "-bios", elf, "-display",
                        "none", "-monitor", "none", "-serial", "null", "-singlestep", "-d", "exec,nochain",
                        "-D", log], check=False, stderr=subprocess.DEVNULL)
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
                    if len(hits) == marks:
                        break
                executed += 1
    if len(hits) != marks:
        sys.exit(f"avr: mark() ran {len(hits)} times in the trace, not {marks}")
    nothing, checksum, by_hand, frames, pages = (hits[i + 1] - hits[i] for i in range(marks - 1))
    return checksum - nothing, by_hand - nothing, frames - nothing, pages - nothing, 4096


def programs_missing(build):
    """The benchmark's programs that --no-build would run and that are not in `build`."""
    return [elf for level in LEVELS for core in CORES if not missing_for_core(core)
            for elf in [os.path.join(program_folder(build, core, level), "verify_bench.elf")]
            if not os.path.isfile(elf)]


def speed_rows(build, level):
    rows = []
    for core in CORES:
        if missing_for_core(core):
            continue
        elf = os.path.join(program_folder(build, core, level), "verify_bench.elf")
        counts = avr_counts(elf) if core.qemu is None else qemu_counts(elf, core)
        rows.append((core, *counts))
    return rows


def flash_symbols(nm, elf):
    """The sizes of the code and read-only data in `elf`, by symbol."""
    listing = subprocess.run([nm, "--defined-only", "-S", elf], check=True, capture_output=True,
                             text=True).stdout
    sizes = {}
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) == 4 and fields[2] in "TtWwRrDdVv":
            sizes[fields[3]] = int(fields[1], 16)
    return sizes


def flash_bytes(part, level, scratch):
    """The bytes the library's calls add at `level`, and the byte loop's."""
    flags = part.flags.split()
    sections = ["-ffunction-sections", "-fdata-sections"]
    work = os.path.join(scratch, f"{part.name}{level}")
    os.makedirs(work)

    def compile_to(source, out, *extra, cxx=False):
        compiler = part.prefix + ("g++" if cxx else "gcc")
        standard = ["-std=c++11"] if cxx else ["-std=c99"]
        subprocess.run([compiler, *flags, level, *standard, *sections, *extra, "-c", source, "-o", out],
                       check=True)
        return out

    def link(name, objects):
        elf = os.path.join(work, name + ".elf")
        linked = subprocess.run([part.prefix + "gcc", *flags, *part.link.split(), "-Wl,--gc-sections", *objects,
                                 "-o", elf], stderr=subprocess.PIPE, text=True, check=False)
        if linked.returncode != 0:
            errors = [line for line in linked.stderr.splitlines() if "warning" not in line]
            sys.exit(f"{part.name} at {level}: the firmware of {name} does not link:\n" + "\n".join(errors))
        return flash_symbols(part.prefix + "nm", elf)

    includes = ["-I", os.path.join(ROOT, "src", "verify"), "-I", os.path.join(ROOT, "bench")]
    flash_main = os.path.join(ROOT, "bench", "verify_flash.c")
    # The README's copy: every .cpp of the folder, with the C++ compiler, the C compiler's link.
    library = [compile_to(source, os.path.join(work, os.path.basename(source) + ".o"), *includes, cxx=True)
               for source in sorted(glob.glob(os.path.join(ROOT, "src", "verify", "*.cpp")))]
    byte_loop = compile_to(os.path.join(ROOT, "bench", "byte_loop.c"), os.path.join(work, "byte_loop.o"))
    nothing = link("nothing", [compile_to(flash_main, os.path.join(work, "nothing.o"), *includes)])
    added = {}
    for name, define, objects in (("library", "-DFLASH_LIBRARY", library),
                                  ("byte loop", "-DFLASH_BYTE_LOOP", [byte_loop])):
        main = compile_to(flash_main, os.path.join(work, "main_" + name.replace(" ", "_") + ".o"), define, *includes)
        symbols = link(name.replace(" ", "_"), [main, *objects])
        # main's calls are the same in both, and no part of what the library adds.
        added[name] = sum(size for symbol, size in symbols.items() if symbol not in nothing and symbol != "main")
    return added["library"], added["byte loop"]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--boards", default=os.path.join(ROOT, "build", "boards"),
                        help="the boards preset's build, whose installed package the programs take")
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "verify-bench"),
                        help="where the programs are built, a folder a core and level")
    parser.add_argument("--no-build", action="store_true", help="use the programs as they are")
    args = parser.parse_args()
    if args.no_build:
        # qemu's own error for a missing program would not say which run makes it.
        missing = programs_missing(args.build)
        if missing:
            sys.exit(f"{missing[0]} is not built, nor {len(missing) - 1} more of the benchmark's programs: run"
                     " bench/verify_bench.py once without --no-build, which builds them"
                     + ("" if args.build == parser.get_default("build") else " in the same --build"))
    else:
        subprocess.run(["cmake", "--preset", "boards"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", "--preset", "boards", "-j8"], cwd=ROOT, check=True,
                       stdout=subprocess.DEVNULL)
    flags = []
    print("instructions a byte: the library's checksum, the byte loop's, and the verifier fed 64-byte and")
    print("1 KiB pieces, with its ratio to the one-shot call")
    for level in LEVELS:
        if not args.no_build:
            build_programs(args.boards, args.build, level)
        print(f"\n{level:<28} {'body':>6} {'checksum':>9} {'bytes':>6} {'goal':>5} {'64 B':>6} {'ratio':>6}"
              f" {'1 KiB':>6} {'ratio':>6}")
        for core in CORES:
            if missing_for_core(core):
                print(f"{core.name:<28} skipped: needs {missing_for_core(core)}")
        for core, checksum, by_hand, frames, pages, body in speed_rows(args.build, level):
            goal = core.os_goal if level == "-Os" else core.goal
            flag = ""
            if checksum > by_hand:
                flag = "  SLOWER THAN THE BYTE LOOP"
            elif goal is not None and round(checksum / body, 2) > goal:
                flag = "  OVER ITS GOAL"
            if flag:
                flags.append(f"{core.name} at {level}: {flag.strip().lower()}")
            goal_text = "-" if goal is None else f"{goal:.2f}"
            print(f"{core.name:<28} {body:>6} {checksum / body:>9.2f} {by_hand / body:>6.2f} {goal_text:>5}"
                  f" {frames / body:>6.2f} {frames / checksum:>6.2f} {pages / body:>6.2f} {pages / checksum:>6.2f}"
                  f"{flag}")
    print("\nflash: bytes a firmware's five calls add, the library's and the byte loop's; the goal at -Os is"
          f" {FLASH_RATIO_GOAL} times the byte loop")
    print(f"{'part':<12}" + "".join(f" {level + ' library':>12} {'loop':>5}" for level in LEVELS) + f" {'goal':>5}")
    with tempfile.TemporaryDirectory() as scratch:
        for part in PARTS:
            line = f"{part.name:<12}"
            if missing_for_part(part):
                print(f"{line} skipped: needs {missing_for_part(part)}")
                continue
            flag = ""
            for level in LEVELS:
                library, by_hand = flash_bytes(part, level, scratch)
                line += f" {library:>12} {by_hand:>5}"
                if level == "-Os":
                    goal = int(FLASH_RATIO_GOAL * by_hand)
                    line += f" {goal:>5}"
                    if library > goal:
                        flag = "  OVER ITS GOAL"
                        flags.append(f"{part.name} at -Os: {library} bytes, over {goal}")
            print(line + flag)
    if flags:
        print("\nflagged:\n" + "\n".join(flags))
        sys.exit(1)


if __name__ == "__main__":
    main()
