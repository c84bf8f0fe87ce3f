#!/usr/bin/env python3
"""Times tolvaren against dd (the single-thread read limit) and GNU `sum -s` (a byte sum too) on
page-cached files, and against a dynamically linked no-op C program (the floor of process start)
on a 1 KiB file; runs alternate so that the machine's drift touches all alike. A 1 GiB file is
timed in the two states a build meets: just written in 64 KiB writes, as a linker or objcopy
writes its output (the page cache then holds it in small pieces), and evicted and read back,
as a file that comes from disk is held (in large pieces); a cold row drops its pages before
every run. Every row is measured on every usable core, on two and on one, and next to the two
readers of the tool as bench/readers_bench times them for that file and thread count. Prints
medians, ratios, peak resident memory and the targets, and exits non-zero when one is missed.

    python3 bench/compare.py --tool build/bench/tolvaren --readers build/bench/readers_bench [--dir DIR] [--runs N]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time

KIB, MIB, GIB = 1 << 10, 1 << 20, 1 << 30
# The most threads the tool reads with (src/read_body.cpp).
MAX_READING_THREADS = 32


def make(path, size):
    """Random bytes, written 64 KiB at a time."""
    chunk = os.urandom(MIB)
    with open(path, "wb", buffering=0) as f:
        for at in range(0, size, 64 * KIB):
            piece = chunk[at % MIB:at % MIB + 64 * KIB]
            f.write(piece[:size - at])


def read_back(path):
    """Drops the file from the page cache and reads it in again."""
    drop_cache(path)
    with open(path, "rb") as f:
        while f.read(16 * MIB):
            pass


def run(argv):
    """Wall time of one run, standard output discarded."""
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ,
                         file_actions=[(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)])
    _, status = os.waitpid(pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{argv} failed")
    return elapsed


def peak_memory(argv):
    """Peak resident memory (KiB) of one run. Linux carries the high-water mark across exec, so
    the process is started from GNU time, a small C program, not from this Python process, whose
    own peak would be counted instead."""
    result = subprocess.run(["/usr/bin/time", "-f", "%M", *argv], stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True, check=True)
    return int(result.stderr.split()[-1])


def drop_cache(path):
    """Writes the file's pages back and drops them from the page cache."""
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fsync(fd)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    finally:
        os.close(fd)


def compare(commands, path, size, runs, cold=False):
    """Medians of alternating runs of `commands`; the file is cut back to `size` after each."""
    times = {name: [] for name in commands}
    for name, argv in commands.items():  # warm the page cache and each binary
        run(argv)
        os.truncate(path, size)
    for _ in range(runs):
        for name, argv in commands.items():
            if cold:
                drop_cache(path)
            times[name].append(run(argv))
            os.truncate(path, size)  # take the stamp off again, outside the timing
    return {name: statistics.median(t) for name, t in times.items()}


def fastest_reader(readers, path, threads):
    """The faster of the tool's two readers for `path` on `threads` threads, from readers_bench:
    (name, seconds for the whole file)."""
    out = subprocess.run([readers, path, str(threads), "5"], stdout=subprocess.PIPE, text=True,
                         check=True).stdout
    line = [l for l in out.splitlines() if l and not l.startswith("#")][-1].split()
    size = os.path.getsize(path)
    pread_rate, mapped_rate = float(line[1]), float(line[2])
    return ("pread", size / pread_rate / 1e9) if pread_rate >= mapped_rate else ("mapped", size / mapped_rate / 1e9)


def no_op_program(folder):
    """A C program that returns at once, linked as the tool is, glibc dynamically: how long
    starting such a process takes here."""
    source = os.path.join(folder, "noop.c")
    binary = os.path.join(folder, "noop")
    with open(source, "w") as f:
        f.write("int main(void) { return 0; }\n")
    compiler = shutil.which("cc") or shutil.which("gcc")
    subprocess.run([compiler, "-O2", "-o", binary, source], check=True)
    return binary


def measure(tool, readers, noop, folder, cores, runs):
    """One table: every row on the cores given. Returns the checks it makes."""
    os.sched_setaffinity(0, cores)  # the runs started from here inherit it
    count = len(cores)
    print(f"\ncores: {count}; medians of alternating runs; wall time of the whole process")
    print(f"{'file':>18} {'tolvaren':>11} {'dd bs=128K':>11} {'sum -s':>11} {'/dd':>6} {'/sum':>6} "
          f"{'faster reader':>20} {'/reader':>8} {'peak RSS':>9}")
    checks = []
    for label, name, size, rounds in (("1 KiB", "small", KIB, runs * 20), ("16 MiB", "medium", 16 * MIB, runs),
                                      ("1 GiB just written", "written", GIB, runs),
                                      ("1 GiB read back", "readback", GIB, runs),
                                      ("1 GiB cold", "readback", GIB, max(5, runs * 2 // 3))):
        path = os.path.join(folder, name)
        cold = label.endswith("cold")
        commands = {
            "tolvaren": [tool, path],
            "dd": ["/usr/bin/dd", f"if={path}", "of=/dev/null", "bs=128K", "status=none"],
            "sum -s": ["/usr/bin/sum", "-s", path],
        }
        if size == KIB:
            commands["no-op"] = [noop]
        medians = compare(commands, path, size, rounds, cold)
        peak = peak_memory(commands["tolvaren"])
        os.truncate(path, size)
        tol, dd, sm = medians["tolvaren"], medians["dd"], medians["sum -s"]
        reader, reader_ratio = "", None
        if size == GIB and not cold:
            # The tool reads 1 GiB on one thread per usable core, at most MAX_READING_THREADS.
            which, seconds = fastest_reader(readers, path, min(count, MAX_READING_THREADS))
            reader, reader_ratio = f"{which} {seconds * 1e3:.3f}ms", tol / seconds
        print(f"{label:>18} {tol * 1e3:>9.3f}ms {dd * 1e3:>9.3f}ms {sm * 1e3:>9.3f}ms {tol / dd:>6.3f} "
              f"{tol / sm:>6.3f} {reader:>20} {reader_ratio or 0:>8.3f} {peak / 1024:>7.1f}MiB")
        if size == KIB:
            print(f"{'':>18} no-op C program {medians['no-op'] * 1e3:.3f}ms: "
                  f"tolvaren / no-op {tol / medians['no-op']:.3f}")
            checks.append((f"{count} cores, 1 KiB: tolvaren / no-op <= 1.25", tol / medians["no-op"] <= 1.25))
        if size >= 16 * MIB:
            checks.append((f"{count} cores, {label}: peak RSS <= 8 MiB", peak <= 8 * 1024))
        if cold:
            checks.append((f"{count} cores, {label}: tolvaren / dd <= 1.0", tol / dd <= 1.0))
        elif size == GIB:
            target = 1.0 if count == 1 else 0.6 if count == 2 else 0.25 if count >= 8 else None
            if target is not None:
                checks.append((f"{count} cores, {label}: tolvaren / dd <= {target}", tol / dd <= target))
            checks.append((f"{count} cores, {label}: tolvaren / faster reader <= 1.1", reader_ratio <= 1.1))
    return checks


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--readers", required=True, help="bench/readers_bench, built with the tool")
    parser.add_argument("--dir", default=None, help="where to make the files (default: a temporary folder)")
    parser.add_argument("--runs", type=int, default=15)
    args = parser.parse_args()
    tool = os.path.abspath(args.tool)
    usable = sorted(os.sched_getaffinity(0))
    core_sets = [usable] + [usable[:n] for n in (2, 1) if len(usable) > n]

    with tempfile.TemporaryDirectory(dir=args.dir) as folder:
        noop = no_op_program(folder)
        for name, size in (("small", KIB), ("medium", 16 * MIB), ("written", GIB), ("readback", GIB)):
            make(os.path.join(folder, name), size)
        read_back(os.path.join(folder, "readback"))
        checks = []
        for cores in core_sets:
            checks += measure(tool, os.path.abspath(args.readers), noop, folder, cores, args.runs)
            # The cold rows leave the read-back file as a cold read caches it: read back again.
            read_back(os.path.join(folder, "readback"))

    print()
    for text, ok in checks:
        print(f"{'met' if ok else 'MISSED'}: {text}")
    raise SystemExit(0 if all(ok for _, ok in checks) else 1)


if __name__ == "__main__":
    main()
