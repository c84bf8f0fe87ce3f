#!/usr/bin/env python3
"""Times tolvaren against dd (the single-thread read limit) and GNU `sum -s` (a byte sum too) on
page-cached files, and against a static no-op C program (the floor of process start) on a 1 KiB
file; runs alternate so that the machine's drift touches all alike. A cold row drops the 1 GiB
file's pages before every run. Prints medians, ratios, peak resident memory and the targets,
which depend on the cores this process may use (run it under `taskset -c 0,1` for two).

    python3 bench/compare.py --tool build/bench/tolvaren [--dir DIR] [--runs N]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time

KIB, MIB, GIB = 1 << 10, 1 << 20, 1 << 30


def make(path, size):
    chunk = os.urandom(MIB)
    with open(path, "wb") as f:
        for _ in range(size // MIB):
            f.write(chunk)
        f.write(chunk[: size % MIB])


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


def no_op_program(folder):
    """A static C program that returns at once: how long starting any process takes here."""
    source = os.path.join(folder, "noop.c")
    binary = os.path.join(folder, "noop")
    with open(source, "w") as f:
        f.write("int main(void) { return 0; }\n")
    compiler = shutil.which("cc") or shutil.which("gcc")
    subprocess.run([compiler, "-O2", "-static", "-o", binary, source], check=True)
    return binary


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--dir", default=None, help="where to make the files (default: a temporary folder)")
    parser.add_argument("--runs", type=int, default=15)
    args = parser.parse_args()
    tool = os.path.abspath(args.tool)
    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count() or 1

    with tempfile.TemporaryDirectory(dir=args.dir) as folder:
        noop = no_op_program(folder)
        print(f"cores: {cores}; medians of alternating runs; wall time of the whole process")
        print(f"{'file':>16} {'tolvaren':>12} {'dd bs=128K':>12} {'sum -s':>12} {'/dd':>7} {'/sum':>7} {'peak RSS':>10}")
        rows = {}
        # "1 GiB" is cached as it was written, as a build's output is; "read back" drops it and
        # reads it in again, as a file that comes from disk is cached (in larger pieces, which a
        # mapping takes much faster); "cold" drops its pages before every run.
        for label, size, runs, cold in (("1 KiB", KIB, args.runs * 20, False), ("16 MiB", 16 * MIB, args.runs, False),
                                         ("1 GiB", GIB, args.runs, False), ("1 GiB read back", GIB, args.runs, False),
                                         ("1 GiB cold", GIB, max(5, args.runs * 2 // 3), True)):
            path = os.path.join(folder, label.split()[0] + label.split()[1])
            if not os.path.exists(path):
                make(path, size)
            if label == "1 GiB read back":
                drop_cache(path)
                with open(path, "rb") as f:
                    while f.read(1 << 24):
                        pass
            commands = {
                "tolvaren": [tool, path],
                "dd": ["/usr/bin/dd", f"if={path}", "of=/dev/null", "bs=128K", "status=none"],
                "sum -s": ["/usr/bin/sum", "-s", path],
            }
            if label == "1 KiB":
                commands["no-op"] = [noop]
            medians = compare(commands, path, size, runs, cold)
            peak = peak_memory(commands["tolvaren"])
            os.truncate(path, size)
            tol, dd, sm = medians["tolvaren"], medians["dd"], medians["sum -s"]
            rows[label] = {"dd": tol / dd, "sum": tol / sm, "peak": peak, "noop": tol / medians.get("no-op", tol)}
            print(f"{label:>16} {tol * 1e3:>10.3f}ms {dd * 1e3:>10.3f}ms {sm * 1e3:>10.3f}ms "
                  f"{tol / dd:>7.3f} {tol / sm:>7.3f} {peak / 1024:>8.1f}MiB")
            if "no-op" in medians:
                print(f"{'':>16} static no-op C program {medians['no-op'] * 1e3:.3f}ms: "
                      f"tolvaren / no-op {tol / medians['no-op']:.3f}")

    checks = []
    if cores >= 8:
        checks += [("1 GiB: tolvaren / dd <= 0.25", rows["1 GiB"]["dd"] <= 0.25),
                   ("1 GiB: tolvaren / sum -s <= 0.15", rows["1 GiB"]["sum"] <= 0.15)]
    elif cores == 2:
        checks += [("1 GiB: tolvaren / dd <= 0.6", rows["1 GiB"]["dd"] <= 0.6),
                   ("1 GiB: tolvaren / sum -s <= 0.35", rows["1 GiB"]["sum"] <= 0.35)]
    checks += [
        ("1 KiB: tolvaren / static no-op C program <= 1.5", rows["1 KiB"]["noop"] <= 1.5),
        ("peak RSS <= 8 MiB for 16 MiB and 1 GiB", max(rows["16 MiB"]["peak"], rows["1 GiB"]["peak"]) <= 8 * 1024),
        ("1 GiB cold: tolvaren / dd <= 1.0", rows["1 GiB cold"]["dd"] <= 1.0),
    ]
    print()
    for text, ok in checks:
        print(f"{'met' if ok else 'MISSED'}: {text}")
    raise SystemExit(0 if all(ok for _, ok in checks) else 1)


if __name__ == "__main__":
    main()
