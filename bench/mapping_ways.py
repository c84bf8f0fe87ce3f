#!/usr/bin/env python3
"""Which way of mapping a 1 GiB file reads it fastest: 2 MiB windows in turn, as the tool maps
today, or the whole file mapped once and shared by the threads, each with and without
MADV_HUGEPAGE and MADV_SEQUENTIAL (bench/plain_reader's `map` and `map-whole` with `huge`,
`sequential` or both). Every way runs as a whole process in one alternation with dd bs=128K,
the reference, and with `resident`, the sum of the same bytes already in anonymous memory (its
own timing of the adding alone: the limit of every way) and pread into 256 KiB blocks, the way
mapping is chosen against, on a file just written in 64 KiB writes
and on one read back from disk, on every usable core, on two and on one. On more than one core
each way runs on a thread per core, placed by the system (`threads`) and each kept on a core of
its own (`pinned`). Prints medians, each against dd's and against the 2 MiB windows', the
median minor faults of a run, and the load average before and after each table. Advice for huge
pages may leave the file's cached pieces larger for the runs after it (MADV_HUGEPAGE lets the
kernel collapse them), so a table's fault counts say what state each way met. See
docs/benchmarks.md.

    python3 bench/mapping_ways.py --reader build/bench/plain_reader [--dir DIR] [--runs N]
"""

import argparse
import os
import statistics
import subprocess
import tempfile
import time

from compare import GIB, alternate, make, read_back

ADVICE = {"": [], " huge": ["huge"], " sequential": ["sequential"], " huge sequential": ["huge", "sequential"]}
WAYS = {f"{name}{label}": [way, *advice] for name, way in (("windows", "map"), ("whole", "map-whole"))
        for label, advice in ADVICE.items()}


def timed_run(argv):
    """Wall time and minor faults of one run; for `resident`, the adding's own time instead."""
    start = time.perf_counter()
    with subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE) as proc:
        printed = proc.stderr.read()
        _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{argv} failed")
    if "resident" in argv:
        elapsed = int(printed.split()[-1]) / 1e9
    return elapsed, usage.ru_minflt


def load_average():
    return " ".join(f"{load:.2f}" for load in os.getloadavg())


def table(reader, path, state, cores, runs):
    os.sched_setaffinity(0, cores)  # the runs started from here inherit it
    count = len(cores)
    placements = {"": []} if count == 1 else {"threads ": ["threads"], "pinned ": ["pinned-threads"]}
    commands = {"dd": ["/usr/bin/dd", f"if={path}", "of=/dev/null", "bs=128K", "status=none"]}
    for placed, prefix in placements.items():
        commands[f"{placed}resident"] = [reader, *prefix, "resident", path]
        commands[f"{placed}resident huge"] = [reader, *prefix, "resident", "huge", path]
        commands[f"{placed}pread 256K"] = [reader, *prefix, "pread", "262144", path]
        commands.update({f"{placed}{name}": [reader, *prefix, *way, path] for name, way in WAYS.items()})
    sums = {name: subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                 check=True).stdout.strip()
            for name, argv in commands.items() if name != "dd"}
    if len(set(sums.values())) != 1:
        raise SystemExit(f"the readers disagree: {sums}")
    load = load_average()
    results = alternate(commands, path, GIB, runs, warm=False, timed=timed_run)
    medians = {name: statistics.median(t for t, _ in r) for name, r in results.items()}
    faults = {name: statistics.median(f for _, f in r) for name, r in results.items()}
    dd = medians["dd"]
    print(f"\n1 GiB {state}, {count} cores, {runs} runs each in one alternation; load average before: {load}, "
          f"after: {load_average()}")
    print(f"dd bs=128K {dd * 1e3:.1f} ms")
    print(f"{'way':>34} {'median':>9} {'/dd':>6} {'/windows':>9} {'faults':>7}")
    for placed in placements:
        windows = medians[f"{placed}windows"]
        for name in [f"{placed}resident", f"{placed}resident huge", f"{placed}pread 256K",
                     *(f"{placed}{way}" for way in WAYS)]:
            print(f"{name:>34} {medians[name] * 1e3:>7.1f}ms {medians[name] / dd:>6.3f} "
                  f"{medians[name] / windows:>9.3f} {faults[name]:>7.0f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--reader", required=True, help="bench/plain_reader")
    parser.add_argument("--dir", default=tempfile.gettempdir())
    parser.add_argument("--runs", type=int, default=15)
    args = parser.parse_args()
    reader = os.path.abspath(args.reader)
    usable = sorted(os.sched_getaffinity(0))
    core_sets = [usable] + [usable[:n] for n in (2, 1) if len(usable) > n]
    with tempfile.TemporaryDirectory(dir=args.dir) as folder:
        written, back = os.path.join(folder, "written"), os.path.join(folder, "readback")
        make(written, GIB)
        make(back, GIB)
        read_back(back)
        for cores in core_sets:
            for path, state in ((written, "just written"), (back, "read back")):
                table(reader, path, state, cores, args.runs)


if __name__ == "__main__":
    main()
