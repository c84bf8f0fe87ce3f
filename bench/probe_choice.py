#!/usr/bin/env python3
"""Which way the probe chooses, run by run, on a 1 GiB file just written and on one read back
from disk, against the plain readers of the ways it chooses between (pread into 256 KiB blocks;
mapped, as 2 MiB windows and as one mapping of the whole file), all in one alternation on the
cores this script may use (under taskset, the ones it gives); on more than one core the readers
run a thread on each, each kept on its core, as the tool places its threads. A run's minor
faults show its choice: a mapped run takes one for every few pages mapped, hundreds for a
gigabyte, where reading with pread takes about as many as a run that reads nothing. Prints, for
each build, how many runs chose the way of the faster reader (the lower median; mapped when
either mapped reader is the faster), and its 90th percentile against that reader's.

With --busy, a busy loop runs on each of those cores throughout, each kept on its core, at the
script's own priority: the tool then shares every core it reads on with a program that never
waits, and its choice must not follow.

    python3 bench/probe_choice.py --tool build/bench/tolvaren [--baseline OTHER/tolvaren]
        --reader build/bench/plain_reader --dir /tmp --runs 21 [--busy]
"""

import argparse
import contextlib
import os
import sys
import statistics
import subprocess
import tempfile
import time

from compare import GIB, alternate, make, read_back

# A mapped run of 1 GiB takes a fault for each piece of the page cache or each 64 KiB mapped
# around a fault, a thousand or more; a run with pread a hundred or two, at start.
MAPPED_FAULTS = 500


def timed_run(argv):
    """Wall time and minor faults of one run, standard output discarded."""
    start = time.perf_counter()
    with subprocess.Popen(argv, stdout=subprocess.DEVNULL) as proc:
        _, status, usage = os.wait4(proc.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{argv} failed")
    return time.perf_counter() - start, usage.ru_minflt


@contextlib.contextmanager
def busy_loops(cores):
    """A process spinning on each of `cores`, pinned there, at this process's priority (a child
    keeps its parent's nice value), stopped when the block ends."""
    loops = [subprocess.Popen([sys.executable, "-c", f"import os\nos.sched_setaffinity(0, {{{core}}})\n"
                               "while True:\n    pass\n"]) for core in cores]
    try:
        time.sleep(0.2)  # each on its core before the first timed run
        yield
    finally:
        for loop in loops:
            loop.kill()
            loop.wait()


def percentile_90(times):
    ordered = sorted(times)
    return ordered[-(-9 * len(ordered) // 10) - 1]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tool", required=True)
    parser.add_argument("--baseline")
    parser.add_argument("--reader", required=True, help="bench/plain_reader")
    parser.add_argument("--dir", default=tempfile.gettempdir())
    parser.add_argument("--runs", type=int, default=21)
    parser.add_argument("--busy", action="store_true", help="a busy loop on each core, throughout")
    args = parser.parse_args()
    builds = {"tolvaren": args.tool, **({"baseline": args.baseline} if args.baseline else {})}
    usable = sorted(os.sched_getaffinity(0))
    cores = len(usable)
    placed = ["pinned-threads"] if cores > 1 else []
    load = "with a busy loop on each core" if args.busy else "no busy loop"
    with tempfile.TemporaryDirectory(dir=args.dir) as folder, \
            busy_loops(usable) if args.busy else contextlib.nullcontext():
        for state in ("just written", "read back"):
            path = os.path.join(folder, "file")
            make(path, GIB)
            if state == "read back":
                read_back(path)
            readers = {"pread 256K": [args.reader, *placed, "pread", "262144", path],
                       "map": [args.reader, *placed, "map", path],
                       "map whole": [args.reader, *placed, "map-whole", path]}
            commands = {**{name: [tool, path] for name, tool in builds.items()}, **readers}
            before = " ".join(f"{x:.2f}" for x in os.getloadavg())
            results = alternate(commands, path, GIB, args.runs, timed=timed_run)
            medians = {name: statistics.median(t for t, _ in runs) for name, runs in results.items()}
            faster = min(readers, key=medians.get)
            print(f"1 GiB {state}, {cores} cores ({load}), {args.runs} runs, load average before {before}, "
                  f"after {' '.join(f'{x:.2f}' for x in os.getloadavg())}: " +
                  ", ".join(f"{name} {medians[name] * 1e3:.1f} ms (90th percentile "
                            f"{percentile_90([t for t, _ in results[name]]) * 1e3:.1f})" for name in readers) +
                  f"; faster: {faster}")
            for name in builds:
                mapped = sum(faults > MAPPED_FAULTS for _, faults in results[name])
                right = mapped if faster != "pread 256K" else args.runs - mapped
                p90 = percentile_90([t for t, _ in results[name]])
                print(f"  {name}: {right} of {args.runs} the faster way (mapped {mapped}); median "
                      f"{medians[name] * 1e3:.1f} ms, 90th percentile {p90 * 1e3:.1f} ms, "
                      f"{p90 / percentile_90([t for t, _ in results[faster]]):.3f} of {faster}'s")
            os.remove(path)


if __name__ == "__main__":
    main()
