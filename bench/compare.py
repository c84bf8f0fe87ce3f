#!/usr/bin/env python3
"""Times tolvaren against dd (the single-thread read limit) and GNU `sum -s` (a byte sum too) on
page-cached files, runs alternating so that the machine's drift touches all three alike, and
prints medians, ratios and peak resident memory.

    python3 bench/compare.py --tool build/bench/tolvaren [--dir DIR] [--runs N]
"""

import argparse
import os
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


def compare(tool, path, size, runs):
    commands = {
        "tolvaren": [tool, path],
        "dd": ["/usr/bin/dd", f"if={path}", "of=/dev/null", "bs=128K", "status=none"],
        "sum -s": ["/usr/bin/sum", "-s", path],
    }
    times = {name: [] for name in commands}
    for name, argv in commands.items():  # warm the page cache and each binary
        run(argv)
        os.truncate(path, size)
    for _ in range(runs):
        for name, argv in commands.items():
            times[name].append(run(argv))
            os.truncate(path, size)  # take the stamp off again, outside the timing
    peak = peak_memory(commands["tolvaren"])
    os.truncate(path, size)
    return {name: statistics.median(t) for name, t in times.items()}, peak


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--dir", default=None, help="where to make the files (default: a temporary folder)")
    parser.add_argument("--runs", type=int, default=15)
    args = parser.parse_args()
    tool = os.path.abspath(args.tool)
    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count() or 1
    dd_target = 0.6 if cores >= 4 else 1.1

    with tempfile.TemporaryDirectory(dir=args.dir) as folder:
        print(f"cores: {cores}; medians of {args.runs} alternating runs; wall time of the whole process")
        print(f"{'file':>8} {'tolvaren':>12} {'dd bs=128K':>12} {'sum -s':>12} {'/dd':>7} {'/sum':>7} {'peak RSS':>10}")
        rows = []
        for label, size, runs in (("1 KiB", KIB, args.runs * 20), ("16 MiB", 16 * MIB, args.runs),
                                  ("1 GiB", GIB, args.runs)):
            path = os.path.join(folder, label.replace(" ", ""))
            make(path, size)
            medians, peak = compare(tool, path, size, runs)
            tol, dd, sm = medians["tolvaren"], medians["dd"], medians["sum -s"]
            rows.append((label, tol / dd, tol / sm, peak))
            print(f"{label:>8} {tol * 1e3:>10.3f}ms {dd * 1e3:>10.3f}ms {sm * 1e3:>10.3f}ms "
                  f"{tol / dd:>7.3f} {tol / sm:>7.3f} {peak / 1024:>8.1f}MiB")
            os.remove(path)

    results = {label: (to_dd, to_sum, peak) for label, to_dd, to_sum, peak in rows}
    checks = [
        (f"1 GiB: tolvaren / dd <= {dd_target}", results["1 GiB"][0] <= dd_target),
        ("1 GiB: tolvaren / sum -s <= 0.35", results["1 GiB"][1] <= 0.35),
        ("1 KiB: tolvaren / sum -s <= 1.3", results["1 KiB"][1] <= 1.3),
        ("peak RSS <= 8 MiB for 16 MiB and 1 GiB",
         max(results["16 MiB"][2], results["1 GiB"][2]) <= 8 * 1024),
    ]
    print()
    for text, ok in checks:
        print(f"{'met' if ok else 'MISSED'}: {text}")
    raise SystemExit(0 if all(ok for _, ok in checks) else 1)


if __name__ == "__main__":
    main()
