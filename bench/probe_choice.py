#!/usr/bin/env python3
"""Which way the probe chooses, run by run, on a 1 GiB file just written and on one read back
from disk, against the two plain readers it chooses between (pread into 256 KiB blocks and 2 MiB
mapped windows, on one thread), all in one alternation on the cores this script may use (under
taskset, the ones it gives). A run's minor faults show its choice: a mapped run takes one for
every few pages mapped, hundreds for a gigabyte, where reading with pread takes about as many as
a run that reads nothing. Prints, for each build, how many runs chose the way of the faster
reader (the lower median), and its 90th percentile against that reader's.

    python3 bench/probe_choice.py --tool build/bench/tolvaren [--baseline OTHER/tolvaren]
        --reader build/bench/plain_reader --dir /tmp --runs 21
"""

import argparse
import os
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
    args = parser.parse_args()
    builds = {"tolvaren": args.tool, **({"baseline": args.baseline} if args.baseline else {})}
    cores = len(os.sched_getaffinity(0))
    with tempfile.TemporaryDirectory(dir=args.dir) as folder:
        for state in ("just written", "read back"):
            path = os.path.join(folder, "file")
            make(path, GIB)
            if state == "read back":
                read_back(path)
            readers = {"pread 256K": [args.reader, "pread", "262144", path], "map": [args.reader, "map", path]}
            commands = {**{name: [tool, path] for name, tool in builds.items()}, **readers}
            results = alternate(commands, path, GIB, args.runs, timed=timed_run)
            medians = {name: statistics.median(t for t, _ in runs) for name, runs in results.items()}
            faster = min(readers, key=medians.get)
            print(f"1 GiB {state}, {cores} cores, {args.runs} runs: " +
                  ", ".join(f"{name} {medians[name] * 1e3:.1f} ms (90th percentile "
                            f"{percentile_90([t for t, _ in results[name]]) * 1e3:.1f})" for name in readers) +
                  f"; faster: {faster}")
            for name in builds:
                mapped = sum(faults > MAPPED_FAULTS for _, faults in results[name])
                right = mapped if faster == "map" else args.runs - mapped
                p90 = percentile_90([t for t, _ in results[name]])
                print(f"  {name}: {right} of {args.runs} the faster way (mapped {mapped}); median "
                      f"{medians[name] * 1e3:.1f} ms, 90th percentile {p90 * 1e3:.1f} ms, "
                      f"{p90 / percentile_90([t for t, _ in results[faster]]):.3f} of {faster}'s")
            os.remove(path)


if __name__ == "__main__":
    main()
