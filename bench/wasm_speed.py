#!/usr/bin/env python3
"""Times the WASI build under Node against the native build, both on one core, stamping a
page-cached 256 MiB file: the native tolvaren, and tolvaren.wasm through the npm package's
launcher built with the SIMD128 adder and without it. Runs alternate so that the machine's
drift touches all alike; after each run the file is cut back to its length, which leaves its
pages cached. A 1 KiB file shows what starting a run costs (Node and the module's compile, or
the native process), and `node -e 0` what Node alone does. Each run's report is checked
against the checksum computed here. Prints medians and ratios against the native build, for
whole runs and for the module's own run, from its start to its exit, timed inside Node
(bench/wasm_run_time.js), against the native build's whole run; exits non-zero when the
SIMD128 build misses its goal there.

    python3 bench/wasm_speed.py --native build/release/tolvaren --simd128 build/wasi/npm \\
                                --portable build/wasi-portable/npm [--runs N] [--dir DIR] [--core K]
"""

import argparse
import os
import random
import re
import statistics
import subprocess
import tempfile
import time

MIB = 1 << 20
HEADER = 55
# The goal: the SIMD128 module's run at most twice the native build's. A whole run under Node cannot
# meet it: Node alone starts in longer than the native build stamps 256 MiB.
GOAL = 2.0


def one_core(core):
    """A prefix that keeps a run and its threads on `core`, by default the last this process may use."""
    return ("taskset", "-c", str(sorted(os.sched_getaffinity(0))[-1] if core is None else core))


def make_file(path, size):
    rng = random.Random(size)
    with open(path, "wb") as f:
        left = size
        while left:
            chunk = min(left, 16 * MIB)
            f.write(rng.randbytes(chunk))
            left -= chunk
    total = 0
    with open(path, "rb") as f:
        f.seek(HEADER)
        while block := f.read(16 * MIB):
            # Each value's count times the value: no Python loop over the bytes.
            total += sum(value * block.count(value) for value in range(1, 256))
    return total & 0xFFFF


def timed(argv, path, size, expected):
    """The whole run's time, and the module's own from its start to its exit where the run
    says it (bench/wasm_run_time.js), else the whole run's again."""
    start = time.perf_counter()
    result = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    os.truncate(path, size)
    found = re.search(rb"CHECKSUM=\$([0-9a-f]+)", result.stdout)
    own = re.fullmatch(rb"(run ns (\d+)\n)?", result.stderr)
    if result.returncode != 0 or not own or not found or int(found[1], 16) != expected:
        raise SystemExit(f"{argv}: status {result.returncode}, {result.stdout!r}, {result.stderr!r}; "
                         f"expected checksum ${expected:x}")
    return elapsed, int(own[2]) / 1e9 if own[2] else elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--native", required=True, help="the native build's tolvaren")
    parser.add_argument("--simd128", required=True, help="the npm package folder of the build with SIMD128")
    parser.add_argument("--portable", required=True, help="the npm package folder of the build without")
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--dir", help="where the files are made (a folder on disk, not tmpfs)")
    parser.add_argument("--core", type=int, help="the core to run on (on a shared machine, an idle one)")
    args = parser.parse_args()
    core = one_core(args.core)
    timer = os.path.join(os.path.dirname(os.path.abspath(__file__)), "wasm_run_time.js")
    tools = {"native": [*core, args.native],
             "wasm simd128": [*core, "node", os.path.join(args.simd128, "bin", "tolvaren.js")],
             "wasm portable": [*core, "node", os.path.join(args.portable, "bin", "tolvaren.js")],
             "module run simd128": [*core, "node", timer, os.path.join(args.simd128, "tolvaren.wasm")],
             "module run portable": [*core, "node", timer, os.path.join(args.portable, "tolvaren.wasm")]}
    load = os.getloadavg()
    with tempfile.TemporaryDirectory(dir=args.dir) as where:
        rows = []
        for label, size in (("256 MiB, page-cached", 256 * MIB + 4321), ("1 KiB", 1000 + HEADER)):
            path = os.path.join(where, "file.bin")
            expected = make_file(path, size)
            times = {name: [] for name in tools}
            for name, argv in tools.items():
                timed([*argv, path], path, size, expected)  # untimed: the file's pages, Node's code
            for _ in range(args.runs):
                for name, argv in tools.items():
                    whole, own = timed([*argv, path], path, size, expected)
                    times[name].append(own if name.startswith("module") else whole)
            rows.append((label, {name: statistics.median(t) for name, t in times.items()}))
            os.remove(path)
        floor = []
        for _ in range(args.runs):
            start = time.perf_counter()
            subprocess.run([*core, "node", "-e", "0"], check=True)
            floor.append(time.perf_counter() - start)
        node_floor = statistics.median(floor)
    print(f"one core ({core[-1]}) of {os.cpu_count()}; load average before: "
          f"{load[0]:.1f} {load[1]:.1f} {load[2]:.1f}; medians of {args.runs} runs each")
    for label, medians in rows:
        native = medians["native"]
        print(f"{label}: native {native * 1000:.1f} ms")
        for name in ("wasm simd128", "wasm portable"):
            print(f"  {name}: {medians[name] * 1000:.1f} ms, {medians[name] / native:.2f} x native")
    print(f"node -e 0: {node_floor * 1000:.1f} ms")
    (_, large), _ = rows
    print("256 MiB, the module's run from its start to its exit against the native build's whole run:")
    for name in ("module run simd128", "module run portable"):
        print(f"  {name}: {large[name] * 1000:.1f} ms, {large[name] / large['native']:.2f} x native")
    if large["module run simd128"] / large["native"] > GOAL:
        print(f"MISSED: the SIMD128 build under Node reads and adds in more than {GOAL} x the native build's time")
        raise SystemExit(1)


if __name__ == "__main__":
    main()
