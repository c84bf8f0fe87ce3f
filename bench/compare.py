#!/usr/bin/env python3
"""Times tolvaren against dd (the single-thread read limit) and GNU `sum -s` (a byte sum too) on
page-cached files, and against a dynamically linked no-op C program (the floor of process start)
on a 1 KiB file; runs alternate so that the machine's drift touches all alike. A 1 GiB file is
timed in the two states a build meets: just written in 64 KiB writes, as a linker or objcopy
writes its output (the page cache then holds it in small pieces), and evicted and read back,
as a file that comes from disk is held (in large pieces); a cold row drops its pages before
every run. Every row is measured on every usable core, on two and on one. The reference for the
1 GiB rows is the best of the plain readers of bench/plain_reader, which share no code with the
tool but its block adder: pread into 128 KiB, 256 KiB and 1 MiB blocks, 2 MiB mapped windows
with and without MAP_POPULATE, and the whole file mapped once, each on one thread and, on two
cores or more, on one thread per usable core taking 4 MiB stripes in turn, placed by the system
or each kept on its own core. Each reader is a whole process, linked as the tool is, run in the
same alternation as the tool, and its sum is checked against the tool's checksum of the same
file. The best reader is named twice: of them all, and of those that keep within the tool's
memory bound of 8 MiB (the whole mapping kept holds the file's every page; `release` lets each
2 MiB go once added, as the tool does). Beside them, the memory limit: the same bytes already in
memory, added up by plain_reader's `resident` on the same threads in the same alternation, its
adding alone timed. Prints medians,
ratios (on one core also the tool's 90th percentile against the faster reader's), peak resident
memory and the targets, and exits non-zero when one is missed.

    python3 bench/compare.py --tool build/bench/tolvaren [--reader build/bench/plain_reader]
                             [--dir DIR] [--runs N] [--baseline OTHER_BUILD/tolvaren]...
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import tempfile
import time

KIB, MIB, GIB = 1 << 10, 1 << 20, 1 << 30


# The targets the rows are held to: goals for this benchmark, never for a timed test. On one
# core the tool may take a little longer than the best plain reader, and its slow runs a little
# longer than the faster reader's; on more it must not.
READER_TARGET_ONE_CORE = 1.02
READER_TARGET_MORE_CORES = 1.0
PERCENTILE_90_TARGET_ONE_CORE = 1.03
COLD_TARGET = 1.1
NO_OP_TARGET = 1.25
PEAK_RSS_TARGET_KIB = 8 * 1024
# The plain readers: a name, and plain_reader's arguments before the file.
SINGLE_READERS = {
    "pread 128K": ["pread", str(128 * KIB)],
    "pread 256K": ["pread", str(256 * KIB)],
    "pread 1M": ["pread", str(MIB)],
    "map": ["map"],
    "map populate": ["map-populate"],
    "map whole": ["map-whole"],
    "map whole release": ["map-whole", "release"],
}
# On two cores or more, each way on a thread per core too: left where the system puts them, and
# each kept on a core of its own.
READERS = {**SINGLE_READERS,
           **{f"threads {name}": ["threads", *way] for name, way in SINGLE_READERS.items()},
           **{f"pinned threads {name}": ["pinned-threads", *way] for name, way in SINGLE_READERS.items()}}
# The limit: the file's bytes added up where they already are in memory, on one thread or, on two
# cores or more, on the threads as the readers place them.
SINGLE_LIMITS = {"resident": ["resident"]}
LIMITS = {**SINGLE_LIMITS, "threads resident": ["threads", "resident"],
          "pinned threads resident": ["pinned-threads", "resident"]}


def make(path, size):
    """Random bytes, written 64 KiB at a time, then written back to disk: the page cache keeps
    the pieces the writes made, and no writeback of a gigabyte lands in the middle of a table."""
    chunk = os.urandom(MIB)
    with open(path, "wb", buffering=0) as f:
        for at in range(0, size, 64 * KIB):
            piece = chunk[at % MIB:at % MIB + 64 * KIB]
            f.write(piece[:size - at])
        os.fsync(f.fileno())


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


def run_or_own_time(argv):
    """Wall time of one run; for plain_reader's `resident`, the time it reports for its adding,
    which leaves out the copy into memory that the limit does not pay."""
    if "resident" not in argv:
        return run(argv)
    result = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True)
    return int(result.stderr.split()[-1]) / 1e9


def printed(argv):
    """Standard output of one run."""
    return subprocess.run(argv, stdout=subprocess.PIPE, text=True, check=True).stdout


def tool_checksum(argv):
    """The checksum a build of the tool reports (it stamps the file: the caller cuts it back)."""
    found = re.search(r"CHECKSUM=\$([0-9a-fA-F]+)", printed(argv))
    if not found:
        raise SystemExit(f"{argv} reported no checksum")
    return int(found.group(1), 16)


def linked_libraries(binary):
    """The shared libraries a binary names (readelf -d), or None where readelf is missing."""
    readelf = shutil.which("readelf")
    if not readelf:
        return None
    dynamic = subprocess.run([readelf, "-d", binary], stdout=subprocess.PIPE, text=True, check=True).stdout
    return sorted(re.findall(r"\(NEEDED\).*\[(.*)\]", dynamic))


def check_linked_alike(tool, reader):
    """Stops the script unless the reader loads the libraries the tool loads: loading and
    relocating another one would be a cost of the reference's process start alone."""
    tool_libraries, reader_libraries = linked_libraries(tool), linked_libraries(reader)
    if tool_libraries is None:
        print("readelf is missing: the reader's libraries are not checked against the tool's")
    elif tool_libraries != reader_libraries:
        raise SystemExit(f"{reader} loads {reader_libraries}, the tool {tool_libraries}: "
                         "build the reader as CMakeLists.txt links it")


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


def check_sums(commands, path, size, readers):
    """Runs each build of the tool and each of `readers` once, which warms the page cache and
    each binary too, and stops the script unless they all agree on the file's checksum: a reader
    that read nothing, or read the wrong bytes, would otherwise look fast."""
    expected = tool_checksum(commands["tolvaren"])
    os.truncate(path, size)
    sums = {}
    for name in commands:
        if name.startswith("baseline"):
            sums[name] = tool_checksum(commands[name])
            os.truncate(path, size)
    for name in readers:
        sums[name] = int(subprocess.run(commands[name], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        text=True, check=True).stdout, 16)
    wrong = {name: total for name, total in sums.items() if total != expected}
    if wrong:
        raise SystemExit(f"{path}: tolvaren reports checksum {expected:04x}, but "
                         + ", ".join(f"{name} {total:04x}" for name, total in wrong.items()))


def alternate(commands, path, size, runs, cold=False, warm=True, timed=run):
    """`timed(argv)` of each of `commands`, `runs` times, in turn; the file is cut back to `size`
    after each run. Each round starts one command further on, so that no command always follows
    the same one (a reader on every core, say, or a run that stamped the file). Returns each
    command's results in order."""
    results = {name: [] for name in commands}
    for name, argv in commands.items() if warm else ():  # the page cache and each binary
        timed(argv)
        os.truncate(path, size)
    names = list(commands)
    for round_number in range(runs):
        turn = round_number % len(names)
        for name in names[turn:] + names[:turn]:
            argv = commands[name]
            if cold:
                drop_cache(path)
            results[name].append(timed(argv))
            os.truncate(path, size)  # take the stamp off again, outside the timing
    return results


def percentile_90(times):
    ordered = sorted(times)
    return ordered[-(-9 * len(ordered) // 10) - 1]


def compare(commands, path, size, runs, cold=False, warm=True):
    """Medians and 90th percentiles of alternating runs of `commands` (seconds)."""
    results = alternate(commands, path, size, runs, cold, warm, timed=run_or_own_time)
    return ({name: statistics.median(t) for name, t in results.items()},
            {name: percentile_90(t) for name, t in results.items()})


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


def baseline_names(baselines):
    """`baseline` for one other build, `baseline 1`, `baseline 2`... for several."""
    return ["baseline"] if len(baselines) == 1 else [f"baseline {k}" for k in range(1, len(baselines) + 1)]


def measure(tool, reader, noop, folder, cores, runs, baselines=()):
    """One table: every row on the cores given, with `baselines`, other builds of the tool, in
    the same alternation. Returns the checks it makes."""
    os.sched_setaffinity(0, cores)  # the runs started from here inherit it
    count = len(cores)
    # A thread per core is one thread on one core: there the threaded readers are left out.
    readers = READERS if count > 1 else SINGLE_READERS
    limits = LIMITS if count > 1 else SINGLE_LIMITS
    reader_target = READER_TARGET_ONE_CORE if count == 1 else READER_TARGET_MORE_CORES
    threads = f"threaded ones on {count} threads" if count > 1 else "on one thread"
    print(f"\ncores: {count}; medians of alternating runs; wall time of the whole process; "
          f"plain readers as whole processes, {threads}; load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    print(f"{'file':>18} {'tolvaren':>11} {'dd bs=128K':>11} {'sum -s':>11} {'/dd':>6} {'/sum':>6} "
          f"{'best plain reader':>36} {'/best':>6} {'peak RSS':>9}")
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
        for base_name, baseline in zip(baseline_names(baselines), baselines):
            commands[base_name] = [baseline, path]
        with_readers = size == GIB and not cold
        if with_readers:
            commands.update({name: [reader, *way, path] for name, way in {**readers, **limits}.items()})
            check_sums(commands, path, size, {**readers, **limits})  # which warms them too
            reader_peaks = {name: peak_memory(commands[name]) for name in readers}
        load = " ".join(f"{x:.2f}" for x in os.getloadavg())
        medians, percentiles = compare(commands, path, size, rounds, cold, warm=not with_readers)
        peak = peak_memory(commands["tolvaren"])
        os.truncate(path, size)
        tol, dd, sm = medians["tolvaren"], medians["dd"], medians["sum -s"]
        best_name = min(readers, key=medians.get) if with_readers else None
        best = medians[best_name] if with_readers else None
        if with_readers:
            best_column = f"{best_name + ' ' + format(best * 1e3, '.3f') + 'ms':>36} {tol / best:>6.3f}"
        else:
            best_column = f"{'':>36} {'':>6}"
        print(f"{label:>18} {tol * 1e3:>9.3f}ms {dd * 1e3:>9.3f}ms {sm * 1e3:>9.3f}ms {tol / dd:>6.3f} "
              f"{tol / sm:>6.3f} {best_column} {peak / 1024:>7.1f}MiB")
        if with_readers:
            for group, prefix in (("one thread", ""), ("threads", "threads "), ("pinned threads", "pinned threads ")):
                inside = [way for way in SINGLE_READERS if prefix + way in readers]
                if inside:
                    print(f"{'':>18} {group}: "
                          + ", ".join(f"{way} {medians[prefix + way] * 1e3:.1f}" for way in inside) + " ms")
            limit_name = min(limits, key=medians.get)
            limit = medians[limit_name]
            print(f"{'':>18} memory limit: " + ", ".join(f"{name} {medians[name] * 1e3:.1f}" for name in limits)
                  + f" ms; tolvaren / {limit_name} {tol / limit:.3f}, best plain reader / it {best / limit:.3f}"
                  + f"; load average before the row {load}")
            bounded = [name for name in readers if reader_peaks[name] <= PEAK_RSS_TARGET_KIB]
            if bounded:
                bounded_name = min(bounded, key=medians.get)
                bounded_best = medians[bounded_name]
                print(f"{'':>18} within 8 MiB: {bounded_name} {bounded_best * 1e3:.1f} ms, tolvaren / it "
                      f"{tol / bounded_best:.3f}; the best plain reader's peak RSS "
                      f"{reader_peaks[best_name] / 1024:.1f} MiB")
                checks.append((f"{count} cores, {label}: tolvaren / best plain reader within 8 MiB <= "
                               f"{reader_target}", tol / bounded_best <= reader_target))
            if count == 1:
                p90 = percentiles["tolvaren"] / percentiles[best_name]
                print(f"{'':>18} 90th percentiles: tolvaren {percentiles['tolvaren'] * 1e3:.1f}, "
                      f"{best_name} {percentiles[best_name] * 1e3:.1f} ms: {p90:.3f}")
                checks.append((f"{count} cores, {label}: tolvaren's 90th percentile / {best_name}'s <= "
                               f"{PERCENTILE_90_TARGET_ONE_CORE}", p90 <= PERCENTILE_90_TARGET_ONE_CORE))
        for base_name in baseline_names(baselines) if baselines else ():
            base = medians[base_name]
            against = f", /best {base / best:.3f}, /limit {base / limit:.3f}" if with_readers else ""
            print(f"{'':>18} {base_name} {base * 1e3:.3f}ms: /dd {base / dd:.3f}{against}; "
                  f"tolvaren / {base_name} {tol / base:.3f} ({base_name} / tolvaren {base / tol:.3f})")
        if size == KIB:
            print(f"{'':>18} no-op C program {medians['no-op'] * 1e3:.3f}ms: "
                  f"tolvaren / no-op {tol / medians['no-op']:.3f}")
            checks.append((f"{count} cores, 1 KiB: tolvaren / no-op <= {NO_OP_TARGET}",
                           tol / medians["no-op"] <= NO_OP_TARGET))
        if size >= 16 * MIB:
            checks.append((f"{count} cores, {label}: peak RSS <= 8 MiB", peak <= PEAK_RSS_TARGET_KIB))
        if cold:
            checks.append((f"{count} cores, {label}: tolvaren / dd <= {COLD_TARGET}", tol / dd <= COLD_TARGET))
        elif with_readers:
            checks.append((f"{count} cores, {label}: tolvaren / best plain reader <= {reader_target}",
                           tol / best <= reader_target))
    return checks


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--reader", default=None,
                        help="bench/plain_reader (default: the one beside the tool)")
    parser.add_argument("--dir", default=None, help="where to make the files (default: a temporary folder)")
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--baseline", action="append", default=[],
                        help="another build of the tool, timed in the same alternation (before and after a "
                             "change); more than one may be given")
    args = parser.parse_args()
    tool = os.path.abspath(args.tool)
    reader = os.path.abspath(args.reader or os.path.join(os.path.dirname(tool), "plain_reader"))
    check_linked_alike(tool, reader)
    for base_name, baseline in zip(baseline_names(args.baseline), args.baseline):
        print(f"{base_name}: {os.path.abspath(baseline)}")
    usable = sorted(os.sched_getaffinity(0))
    core_sets = [usable] + [usable[:n] for n in (2, 1) if len(usable) > n]

    with tempfile.TemporaryDirectory(dir=args.dir) as folder:
        noop = no_op_program(folder)
        for name, size in (("small", KIB), ("medium", 16 * MIB), ("written", GIB), ("readback", GIB)):
            make(os.path.join(folder, name), size)
        read_back(os.path.join(folder, "readback"))
        checks = []
        for cores in core_sets:
            checks += measure(tool, reader, noop, folder, cores, args.runs,
                              [os.path.abspath(baseline) for baseline in args.baseline])
            # The cold rows leave the read-back file as a cold read caches it: read back again.
            read_back(os.path.join(folder, "readback"))

    print()
    for text, ok in checks:
        print(f"{'met' if ok else 'MISSED'}: {text}")
    raise SystemExit(0 if all(ok for _, ok in checks) else 1)


if __name__ == "__main__":
    main()
