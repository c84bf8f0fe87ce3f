#!/usr/bin/env python3
"""Measures the readers (pread with 128 KiB and with 256 KiB blocks, mapped windows) at every
thread count with readers_bench on a 1 GiB file read back into the page cache and draws
throughput against threads with gnuplot, as an SVG.

    python3 bench/plot_readers.py --bench build/bench/readers_bench [--out docs/readers.svg] [--dir DIR]
"""

import argparse
import os
import subprocess
import tempfile

GIB = 1 << 30


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", required=True)
    parser.add_argument("--out", default="docs/readers.svg")
    parser.add_argument("--dir", default=None)
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(dir=args.dir) as folder:
        path = os.path.join(folder, "1GiB")
        chunk = os.urandom(1 << 20)
        with open(path, "wb") as f:
            for _ in range(GIB >> 20):
                f.write(chunk)
        # Dropped and read back, the file is cached as one that comes from disk is.
        fd = os.open(path, os.O_RDONLY)
        os.fsync(fd)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        os.close(fd)
        with open(path, "rb") as f:
            while f.read(1 << 24):
                pass
        table = subprocess.run([args.bench, path, str(len(os.sched_getaffinity(0))), str(args.runs)],
                               check=True, stdout=subprocess.PIPE, text=True).stdout
    print(table, end="")
    data = args.out.rsplit(".", 1)[0] + ".dat"
    with open(data, "w") as f:
        f.write(table)
    cores = len(os.sched_getaffinity(0))
    script = f"""
set terminal svg size 720,420 dynamic font "sans,12"
set output "{args.out}"
set title "Summing 1 GiB read back into the page cache ({cores} cores)"
set xlabel "threads"
set ylabel "GB/s"
set key left top
set grid
set xrange [1:{cores}]
set yrange [0:*]
plot "{data}" using 1:2 with linespoints title "pread into page-aligned 128 KiB blocks", \\
     "{data}" using 1:3 with linespoints title "pread into page-aligned 256 KiB blocks", \\
     "{data}" using 1:4 with linespoints title "summed in place, mapped 2 MiB windows"
"""
    subprocess.run(["gnuplot"], input=script, text=True, check=True)
    print(f"wrote {args.out} and {data}")


if __name__ == "__main__":
    main()
