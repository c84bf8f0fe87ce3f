#!/usr/bin/env python3
"""Starts many runs of tolvaren on one file at the same moment, round after round, and counts
the runs that failed and the trailers in the resulting chain that are not the sum of the bytes
before them. Runs that take turns give no failure and no bad trailer.

    python3 bench/contention.py --tool build/release/tolvaren [--rounds 12] [--runs 48]
"""

import argparse
import os
import random
import subprocess
import tempfile

HEADER = 55


def checksum(content):
    return sum(content[HEADER:]) & 0xFFFF


def round_of(tool, path, runs):
    """Returns (failed runs, bad trailers) of `runs` runs started together on `path`."""
    gate = path + ".gate"
    os.mkfifo(gate)
    keep = os.open(gate, os.O_RDWR)  # never blocks a shell's open of the gate
    procs = [subprocess.Popen(["sh", "-c", 'read line < "$0"; exec "$@"', gate, tool, path],
                              stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL) for _ in range(runs)]
    os.write(keep, b"\n" * runs)
    failed = sum(proc.wait() != 0 for proc in procs)
    os.close(keep)
    os.remove(gate)
    with open(path, "rb") as f:
        content = f.read()
    return failed, runs - failed - good_trailers(content, runs - failed)


def good_trailers(content, stamps):
    """How many of the last `stamps` two-byte trailers are the sum of what precedes them."""
    good = 0
    for k in range(stamps):
        end = len(content) - 2 * k
        value = checksum(content[:end - 2])
        good += content[end - 2:end] == bytes([value & 0xFF, value >> 8])
    return good


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--rounds", type=int, default=12)
    parser.add_argument("--runs", type=int, default=48)
    args = parser.parse_args()
    tool = os.path.abspath(args.tool)
    rng = random.Random(12)
    failed = bad = 0
    with tempfile.TemporaryDirectory() as folder:
        for r in range(args.rounds):
            path = os.path.join(folder, f"round{r}")
            size = (0, 30, 60, 4096, 1 << 20, 3 << 20)[r % 6]
            with open(path, "wb") as f:
                f.write(rng.randbytes(size))
            f_, b_ = round_of(tool, path, args.runs)
            failed += f_
            bad += b_
    cores = len(os.sched_getaffinity(0))
    print(f"cores: {cores}; rounds: {args.rounds}; runs: {args.rounds * args.runs}; "
          f"failed runs: {failed}; bad trailers: {bad}")
    raise SystemExit(0 if failed == 0 and bad == 0 else 1)


if __name__ == "__main__":
    main()
