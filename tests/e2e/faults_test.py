"""The all-or-nothing rule under real faults: exit 0 means the file gained exactly its trailer,
any other exit means the file is byte for byte what it was (or what someone else made of it).

Faults are provoked on the unmodified binary: strace injects errors and holds system calls on
the calls that touch the file, a tmpfs of 4 KiB in a private mount namespace gives a real full
disk, prlimit a real file-size limit."""

import ctypes
import glob
import mmap
import os
import random
import re
import resource
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import harness
from harness import HEADER, ToolTest, checksum, have, is_root, main, report, text, trailer
from traced import bytes_read_each_way, elf_class, mapping_call, strace_prefix, tampered_calls, truncate_call

HEAD = bytes(range(HEADER))
BLOCK = harness.read_block()
# Large enough that the body takes several reads.
LARGE = HEAD + bytes((i * 13) & 0xFF for i in range(3 * BLOCK + 99))
# Large enough that the tool reads it with several threads, where the machine has the cores.
THREADED = HEAD + random.Random(5).randbytes(64 << 20)


def usable_cores():
    return sorted(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else []


def on_cores(count):
    """A prefix that confines the tool to `count` cores; None where that cannot be had. On one
    or two a large body is read whichever way the page faults of a few windows mapped in its
    middle point: mapped, or with pread; on more, copied out with pread."""
    cores = usable_cores()
    if len(cores) < count or not have("taskset"):
        return None
    return ("taskset", "-c", ",".join(str(c) for c in cores[:count]))


def read_back(path, each_read=128 << 10):
    """Drops the file from the page cache and reads it in again, as a file from disk is cached:
    in reads of 128 KiB, as dd or cat reads it, unless told otherwise. The kernel reads ahead of
    reads that large in ever larger pieces; a read of many MiB at once it reads in pages."""
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fsync(fd)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        while os.read(fd, each_read):
            pass
    finally:
        os.close(fd)


def write_in_pieces(path, content, each_write=64 << 10):
    """Writes `content` to `path` in 64 KiB writes, as a linker or objcopy writes its output,
    unless told otherwise: the page cache then holds it in pieces no larger than a write."""
    view = memoryview(content)
    with open(path, "wb") as f:
        for at in range(0, len(content), each_write):
            f.write(view[at:at + each_write])
    return path


WINDOW = 2 << 20


def faults_of_windows(path, begin, count):
    """The page faults that mapping each of `count` 2 MiB windows of `path` from `begin` (a
    multiple of 2 MiB) takes, as this thread counts them once every page is touched: 1 for a
    window that the page cache holds in one piece, 32 for one in pieces of a page, one fault for
    each 64 KiB the kernel maps around it. None where Python counts no thread's faults."""
    if not hasattr(resource, "RUSAGE_THREAD"):
        return None
    counts = []
    with open(path, "rb") as f:
        for at in range(begin, begin + count * WINDOW, WINDOW):
            with mmap.mmap(f.fileno(), WINDOW, prot=mmap.PROT_READ, offset=at) as window:
                before = resource.getrusage(resource.RUSAGE_THREAD).ru_minflt
                for page in range(0, WINDOW, mmap.PAGESIZE):
                    window[page]
                counts.append(resource.getrusage(resource.RUSAGE_THREAD).ru_minflt - before)
    return counts


def mappings_unaligned():
    """Why the tool's 2 MiB mappings may lie where nothing aligns them to 2 MiB, None where the
    kernel aligns them as it aligns this program's. A mapping not so aligned takes a fault for
    every 64 KiB of a file even in large pieces, as of one in small pieces, and the tool then
    rightly reads with pread: a file read back from disk is not the kind the case means for it."""
    if os.path.basename(harness.TOOL[0]).startswith("qemu-"):
        return "under qemu-user the emulator places the tool's mappings itself, aligned to a page only"
    if elf_class(harness.TOOL[-1]) == 32:
        return "Linux leaves a 32-bit program's mappings unaligned to 2 MiB"
    return None


def probed_windows(size):
    """Where the windows lie that the tool maps first, counting their faults, in a body of
    THREADED's length: 3 windows from the middle of the body, less half the 6 windows of the
    probe, down to a window."""
    body = size - HEADER
    begin = (HEADER + (body - 6 * WINDOW) // 2) // WINDOW * WINDOW
    return begin, 3


def signal_tool(proc, sig):
    """Sends `sig` to the tool that `proc`, strace, runs."""
    with open(f"/proc/{proc.pid}/task/{proc.pid}/children") as f:
        os.kill(int(f.read().split()[0]), sig)


def major_faults_of_children():
    """The page faults that read from disk, of every child this process has waited for (and
    of theirs: the tool under strace)."""
    return resource.getrusage(resource.RUSAGE_CHILDREN).ru_majflt


def held_whole(path):
    """Whether the page cache holds every page of `path`."""
    return all(pages_in_memory(path, range(0, os.path.getsize(path), mmap.PAGESIZE)))


class LetGo(Exception):
    """The page cache let go of pages of a case's file while the tool asked about them."""


# How often a file that the page cache let go of before the tool's run is made again. The cases
# that ask for a file in memory, of a kind, take it as the page cache holds it when they made
# it; a machine short of memory (other builds beside this suite reading files of gigabytes)
# evicts pages of it in the seconds before the run, or in the run, and the tool then rightly
# reads a body that is not in memory on one thread with pread. Only the page cache is asked,
# before the run, and the kernel's own answer to the tool after it: a tool that takes a body in
# memory for one out of it still fails the case.
TRIES_HELD = 3


class FaultTest(ToolTest):
    def setUp(self):
        super().setUp()
        self.require(have("strace"), "strace is not installed")

    def faulted_run(self, content, *filters, confine=(), within=()):
        """Runs the tool on a file of `content` under strace with `filters`, `confine` around
        strace and `within` between strace and the tool. Each error that a filter injects must
        show as injected in strace's log: an injection that meets no call leaves the case
        testing a run without a fault."""
        p = self.make(content)
        log = self.path("strace.log")
        result = self.run_tool(p, prefix=(*confine, *strace_prefix(p, log, *filters), *within))
        for f in filters:
            if m := re.fullmatch(r"inject=(\w+):error=(\w+)(:.*)?", f):
                self.assertInjected(log, m[1], m[2])
        return p, result

    def assertInjected(self, log, call, error):
        """strace's `log` shows at least one call of `call` failed with `error` by strace."""
        self.assertTrue(tampered_calls(log, call, rf"-1 {error} .*\(INJECTED\)"),
                        f"strace injected {error} into no call of {call}: no such call came where the case put it")

    def require_threaded_reader(self):
        self.require(not harness.on_wasi_host(), "the WASI reader maps nothing and reads on one thread")

    def held_through(self, p, make, case, holds=held_whole):
        """The file and what case(file) gives, on `p` where the page cache holds every page of
        it as the run begins (holds(p), which may also check its kind), and holds them while
        the tool asks (the case calls assertNotLetGo on its run's log). Where it lets go of some
        before or meanwhile, the file that make() makes again (and checks to be of its kind), up
        to TRIES_HELD times; skipped where it never holds the file so long."""
        for _ in range(TRIES_HELD + 1):
            if holds(p):
                try:
                    return p, case(p)
                except LetGo:
                    pass
            p = make()
        self.skipTest(f"the page cache let go of the case's file before or while the tool asked, {TRIES_HELD + 1} "
                      "times: the machine is short of memory")

    def assertNotLetGo(self, log, major_faults):
        """Raises LetGo where the run under strace that wrote `log` (or a log a thread, strace
        -ff), started when this process's ended children had taken `major_faults`, read a page
        from disk: the kernel told the tool that a page it asked about was not in memory, or a
        page the run touched was read in from disk (a major fault; the tool's probe counts it
        with the others). The page cache let go of it since held_through saw every page held,
        for no fault of the tool's."""
        for name in [log, *glob.glob(f"{log}.*")]:
            if os.path.exists(name) and re.search(r"^.*preadv2.*RWF_NOWAIT\) += -1 EAGAIN", read_text(name), re.M):
                raise LetGo(f"{name}: a page not in memory")
        if (faults := major_faults_of_children()) > major_faults:
            raise LetGo(f"{faults - major_faults} major page faults")

    def make_of_kind(self, content, kind, each_read=128 << 10):
        """A file of `content` of `kind`: "small pieces", written in 64 KiB writes, or "large
        pieces", that file read back from disk (in reads of `each_read`). The test is skipped,
        with the reason, where the page faults of the windows that the tool counts first show
        that the machine made the other kind, or where it cannot tell."""
        if kind == "large pieces":
            unaligned = mappings_unaligned()
            self.require(unaligned is None, f"no file in large pieces to the tool's mappings: {unaligned}")
        p = write_in_pieces(self.path(), content)
        if kind == "large pieces":
            why = drop_from_memory(p)
            self.require(why is None, f"no file read back from disk to be had: {why}")
            read_back(p, each_read)
        faults = faults_of_windows(p, *probed_windows(len(content)))
        self.require(faults is not None, "this Python counts no thread's page faults (RUSAGE_THREAD)")
        if kind == "large pieces":
            self.require(max(faults) <= 2, f"the page cache holds a file read back from disk in small pieces here "
                                           f"({faults} faults a window): a kernel without large folios")
        else:
            self.require(min(faults) >= 16, f"the page cache holds a file written in 64 KiB writes in large "
                                            f"pieces here ({faults} faults a window)")
        return p

    def require_pread_threads(self, content):
        if content is THREADED:
            self.require(len(usable_cores()) >= 3,
                         "threads copy a large body out with pread only on 3 or more cores; "
                         "on fewer they map it")

    def held_run(self, content, syscall, when, change):
        """Holds the tool in its `when`-th call of `syscall` on the file, lets `change` act on
        the file meanwhile, and returns the finished run. A change that ended after the hold
        did, on a busy machine, came at another moment than the case's: the run is made again,
        with a longer hold."""
        for hold in HOLDS_FOR_A_CHANGE:
            p = self.make(content)
            # A log of the run's own: a call that an earlier run left unfinished in it would look held.
            fd, log = tempfile.mkstemp(prefix="strace-", suffix=".log", dir=self.dir)
            os.close(fd)
            prefix = strace_prefix(p, log, f"trace={syscall}",
                                   f"inject={syscall}:delay_enter={hold}:when={when}")
            with subprocess.Popen([*prefix, *self.command(p)], stdout=subprocess.PIPE,
                                  stdin=subprocess.DEVNULL) as proc:
                self.wait_until_held(log, syscall, when)
                change(p, proc)
                in_time = is_held(log, syscall, when)
                out, _ = proc.communicate(timeout=60)
            if in_time:
                break
        else:
            self.fail(f"each change ended after strace's hold of {syscall} had, the last of "
                      f"{HOLDS_FOR_A_CHANGE[-1] / 1e6:g} s: the machine is too busy for the case")
        # Held, the call ends with strace's note; or with no result, where the change (an
        # interrupt) ended the run inside it.
        self.assertTrue(tampered_calls(log, syscall, r"(.*\(DELAYED\)|\?)"),
                        f"strace held up no call of {syscall}: the change came at no moment of the run's own")
        return p, subprocess.CompletedProcess(proc.args, proc.returncode, out)

    def wait_until_held(self, log, syscall, when):
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if is_held(log, syscall, when):
                return
            time.sleep(0.01)
        self.fail(f"the tool never reached call {when} of {syscall}")


def is_held(log, syscall, when):
    """Whether strace's `log` shows the tool held in its `when`-th call of `syscall`: strace
    writes a held call's name and arguments before it holds it, and its result once it ends."""
    call = re.compile(rf"^(\d+ +)?{syscall}\(")
    lines = [l for l in read_text(log).split("\n") if call.match(l)]
    return len(lines) == when and " = " not in lines[-1]


# How long strace holds the call that a change acts in, in microseconds: 2 s, and 10 s for a run
# made again where the change ended after the hold.
HOLDS_FOR_A_CHANGE = (2_000_000, 10_000_000)


class WriteFaults(FaultTest):
    def assertUndone(self, p, original, result):
        self.assertEqual(result.stdout, report(len(original), checksum(original)) +
                         text(f"\nTOLVAREN: error writing file. ({p})\n"))
        self.assertEqual(result.returncode, 255)
        self.assertEqual(self.content(p), original)

    def test_trailer_write_fails(self):
        for error in ("ENOSPC", "EIO", "EDQUOT"):
            with self.subTest(error):
                original = HEAD + b"payload"
                p, result = self.faulted_run(original, "trace=write", f"inject=write:error={error}")
                self.assertUndone(p, original, result)

    def test_second_trailer_byte_fails_after_the_first_landed(self):
        # The first call writes one byte for real (the size limit allows it), the next fails.
        original = HEAD + b"payload"
        p = self.make(original)
        self.require(have("prlimit"), "prlimit is not installed")
        result = self.run_tool(p, prefix=("prlimit", f"--fsize={len(original) + 1}"))
        self.assertUndone(p, original, result)

    def test_cut_back_after_half_a_trailer_is_interrupted(self):
        # The size limit lets the first trailer byte land and refuses the second; the cut back
        # to the old length then fails once with EINTR and must be made again: a cut given up
        # there leaves the file one trailer byte long.
        original = HEAD + b"payload"
        self.require(have("prlimit"), "prlimit is not installed")
        call = truncate_call(harness.TOOL)
        # prlimit inside strace: the limit would stop strace's own log too.
        p, result = self.faulted_run(original, f"trace={call}", f"inject={call}:error=EINTR:when=1",
                                     within=("prlimit", f"--fsize={len(original) + 1}"))
        self.assertUndone(p, original, result)

    def test_close_of_the_stamped_file_fails(self):
        # The third close on the path is the one after the trailer was written: the first
        # closes the descriptor that finds out the file can be written, the second the read
        # stream, the last the descriptor that holds the lock.
        original = HEAD + b"payload"
        p, result = self.faulted_run(original, "trace=close", "inject=close:error=EIO:when=3")
        self.assertUndone(p, original, result)

    def test_real_full_disk(self):
        self.require(is_root() and have("unshare"), "needs root and unshare for a private tmpfs")
        # 4095 bytes fill all but one byte of the tmpfs's only page: the first trailer byte
        # fits and the second meets a genuinely full disk.
        original = HEAD + bytes((i * 7) & 0xFF for i in range(4095 - HEADER))
        source = self.make(original, "source")
        after = self.path("after")
        mount = self.path("mnt")
        os.mkdir(mount)
        script = ('mount -t tmpfs -o size=4k tmpfs "$1" && cp "$2" "$1/f" || exit 99\n'
                  'shift 3; "$@"; status=$?; cp "$M/f" "$A"; exit $status\n')
        result = subprocess.run(
            ["unshare", "-m", "--propagation", "private", "sh", "-c",
             f'M="$1"; A="$3"; {script}', "sh", mount, source, after, *self.command(f"{mount}/f")],
            stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=60)
        if result.returncode == 99:
            self.skipTest("this machine cannot mount a tmpfs in a private namespace")
        self.assertEqual(result.stdout, report(len(original), checksum(original)) +
                         text(f"\nTOLVAREN: error writing file. ({mount}/f)\n"))
        self.assertEqual(result.returncode, 255)
        self.assertEqual(self.content(after), original)


class ReadFaults(FaultTest):
    def test_read_errors(self):
        # The first read, a later one, and reads in any of the threads a large body gets.
        for name, content, when in (("single", LARGE, 1), ("single", LARGE, 2), ("single", LARGE, 4),
                                    ("threaded", THREADED, 1), ("threaded", THREADED, 3)):
            with self.subTest(name, read=when):
                self.require_pread_threads(content)
                p, result = self.faulted_run(content, "trace=pread64",
                                             f"inject=pread64:error=EIO:when={when}")
                self.assertEqual(result.stdout, text(f"\n\n\nTOLVAREN: error reading file. ({p})\n"))
                self.assertEqual(result.returncode, 1)
                self.assertEqual(self.content(p), content)

    def test_interrupted_calls_are_retried(self):
        # A later read of the body, and the trailer's write, the only write on the file.
        for name, content, syscall, when in (("read", LARGE, "pread64", 2), ("threaded read", THREADED, "pread64", 2),
                                             ("write", LARGE, "write", 1)):
            with self.subTest(name):
                self.require_pread_threads(content)
                p, result = self.faulted_run(content, f"trace={syscall}",
                                             f"inject={syscall}:error=EINTR:when={when}")
                self.assertEqual(result.stdout, report(len(content), checksum(content)))
                self.assertEqual(result.returncode, 0)
                self.assertEqual(self.content(p), content + trailer(checksum(content)))


    def test_a_file_that_cannot_be_mapped_is_read(self):
        self.require_threaded_reader()
        confine = on_cores(2)
        self.require(confine is not None, "needs two cores and taskset to take the mapped reader")
        call = mapping_call(harness.TOOL)
        for error in ("ENOMEM", "ENODEV"):
            with self.subTest(error, call=call):
                # The mapped reader was taken and refused (faulted_run checks the log): a pass
                # without it proves nothing.
                p, result = self.faulted_run(THREADED, f"trace={call}", f"inject={call}:error={error}",
                                             confine=confine)
                self.assertStampedBy(result, p, THREADED)


    def test_a_window_refused_once_others_were_mapped_is_read(self):
        self.require_threaded_reader()
        # On one core a file read back from disk is summed mapped: the windows of the probe,
        # then the stripes through one mapping of the whole body (or, where the address space
        # has no room for it, or it is refused, through windows). A mapping that cannot be made
        # from then on must leave the body read with pread, from where the mapped ones stopped.
        # A run without faults counts the mappings; more than half the body mapped shows that
        # the stripes were, since the probe maps only a few windows. Then mappings are refused
        # from the one that takes the body's middle on, and from the last but one on.
        confine = on_cores(1)
        self.require(confine is not None, "needs taskset to confine the tool to one core")
        call = mapping_call(harness.TOOL)
        traced = (f"trace=pread64,preadv2,{call}",)
        mapped = self.mapped_lengths(confine, call, *traced)
        self.assertGreater(sum(mapped), len(THREADED) // 2, "a file read back from disk was not read mapped")
        middle = min(len(mapped), next(k for k in range(len(mapped) + 1)
                                       if sum(mapped[:k]) > len(THREADED) // 2) + 1)
        for first_refused in sorted({middle, len(mapped) - 1}):
            with self.subTest(first_refused=first_refused):
                log = self.path(f"refused-{first_refused}.log")
                granted = self.mapped_lengths(confine, call, *traced,
                                              f"inject={call}:error=ENOMEM:when={first_refused}+", log=log)
                self.assertInjected(log, call, "ENOMEM")
                # The refusal came after mappings that were read, where the run had chosen them.
                self.assertEqual(len(granted), first_refused - 1)

    def mapped_lengths(self, confine, call, *filters, log=None):
        """Stamps a fresh copy of THREADED read back from disk under strace with `filters`,
        checks the stamp, and gives the lengths of the mappings of the file (by `call`) that
        succeeded."""
        log = log or self.path("mapped.log")
        def make():
            return self.make_of_kind(THREADED, "large pieces")

        def case(p):
            faults = major_faults_of_children()
            result = self.run_tool(p, prefix=(*confine, *strace_prefix(p, log, *filters)))
            self.assertNotLetGo(log, faults)
            return result

        p, result = self.held_through(make(), make, case)
        self.assertStampedBy(result, p, THREADED)
        os.remove(p)
        with open(log) as f:
            return [int(m) for m in re.findall(rf"{call}\([^,]*, (\d+),.*\) = 0x", f.read())]


class WayOfReading(FaultTest):
    """On one or two cores a large body is read the way that the page faults of a few windows
    mapped in its middle point. A file just written in 64 KiB writes, which the page cache holds
    in small pieces, is read with pread past them; the same file read back from disk, held in
    large pieces, mapped. Each file is made for real and checked to be of its kind first, for
    each run, on one core and on two."""

    # Each file, and the way its body is read past the probe. A file read back from disk is not
    # one kind from end to end: a window of it in small pieces among large ones, where most of
    # the windows counted decide, not the first; and one read back in 1 MiB reads, whose front
    # read-ahead holds in small pieces, where windows counted at the front would point to pread.
    CASES = (("small pieces", "pread"), ("large pieces", "mapped"),
             ("large pieces, the first counted window in small ones", "mapped"),
             ("large pieces, read back in 1 MiB reads", "mapped"))

    def make_case(self, kind):
        if kind == "large pieces, read back in 1 MiB reads":
            p = self.make_of_kind(THREADED, "large pieces", each_read=1 << 20)
            front = faults_of_windows(p, 0, 3)
            self.require(min(front) >= 16, f"a file read back in 1 MiB reads is held in large pieces at its front "
                                           f"here too ({front} faults a window)")
            return p
        if kind == "large pieces, the first counted window in small ones":
            p = self.make_of_kind(THREADED, "large pieces")
            begin, count = probed_windows(len(THREADED))
            rewrite_in_small_pieces(p, THREADED, begin, WINDOW)
            faults = faults_of_windows(p, begin, count)
            self.require(faults[0] >= 16 and max(faults[1:]) <= 2,
                         f"a window written again in 64 KiB writes into a file read back did not give small pieces "
                         f"among large ones ({faults} faults a window)")
            return p
        return self.make_of_kind(THREADED, kind)

    def test_each_kind_of_file_is_read_its_way(self):
        self.require_threaded_reader()
        call = mapping_call(harness.TOOL)
        # The last third of the body lies past the probe's windows, and past what the second
        # thread reads with pread while the first maps them.
        body = len(THREADED) - HEADER
        past_probe = HEADER + 2 * body // 3
        for number, (kind, way) in enumerate(self.CASES):
            with self.subTest(kind=kind):
                for cores in (1, 2):
                    with self.subTest(cores=cores, kind=kind):
                        confine = on_cores(cores)
                        self.require(confine is not None, f"needs {cores} cores and taskset")
                        # A file of its own for each run: one read before would have waited
                        # through that run, where the page cache may have let go of some of it
                        # and read it in again in other pieces.
                        p = self.make_case(kind)
                        log = self.path(f"way-{cores}-{number}")

                        def case(p):
                            for old in glob.glob(f"{log}.*"):
                                os.remove(old)
                            prefix = strace_prefix(p, log, f"trace=pread64,preadv2,{call}")
                            faults = major_faults_of_children()
                            # -ff: a log for each thread, so that no call's line is split by another's.
                            result = self.run_tool(p, prefix=(*prefix, "-ff", "-s0", *confine))
                            self.assertNotLetGo(log, faults)
                            self.assertStampedBy(result, p, THREADED)

                        p, _ = self.held_through(p, lambda: self.make_case(kind), case)
                        ways = bytes_read_each_way(log, call, past_probe, len(THREADED))
                        self.assertEqual(ways, {w: len(THREADED) - past_probe if w == way else 0 for w in ways},
                                         f"a file in {kind} was not read {way} past the probe")
                        # The windows whose faults are counted lie in the middle of the body, the
                        # first of them too: a file read back has its front in small pieces.
                        first = first_windows_mapped(log, call)
                        self.assertEqual(len(first), 1, f"windows were mapped by {len(first)} threads, not by the one "
                                                        "that counts their faults")
                        self.assertTrue(body // 3 <= first[0] - HEADER <= 2 * body // 3 - WINDOW,
                                        f"the first window counted, at {first[0]}, lies outside the middle third of "
                                        f"a body of {body} bytes")
                        os.remove(p)


class MemoryBound(FaultTest):
    """A body read mapped keeps the run within 8 MiB of memory whatever its length: the pages of
    the whole mapping are let go as they are read, each window's once it is done. Two files of
    a few hundred MiB that the tool reads mapped, each made once: one read back from disk, held
    in large pieces, and one written in 512 KiB writes, which a mapping takes a piece at a time."""

    BOUND = 8 << 20
    KINDS = ("large pieces", "512 KiB pieces")

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tolvaren-memory-")
        cls.addClassCleanup(shutil.rmtree, cls.folder, ignore_errors=True)
        cls.files = {}

    def setUp(self):
        super().setUp()
        self.require_threaded_reader()
        emulator = os.path.basename(harness.TOOL[0])
        self.require(not emulator.startswith("qemu-"), f"{emulator} maps the tool's file for it, and its own memory "
                                                       "counts to the run's")

    def file_of_kind(self, kind):
        """The file of `kind` and its length before the tool's trailer, made at the first call;
        skipped, with the reason, where the machine makes another kind."""
        if kind not in self.files:
            self.files[kind] = self.make_file_of_kind(kind)
        made = self.files[kind]
        self.require(not isinstance(made, str), made)
        return made

    def still_of_kind(self, p, kind):
        """Whether the page cache holds the file of `kind` in the pieces it was made in."""
        faults = faults_of_windows(p, *probed_windows(os.path.getsize(p)))
        return max(faults) <= 2 if kind == "large pieces" else all(2 < n <= 8 for n in faults)

    def made_again(self, kind):
        """The file of `kind` made afresh, in place of the one made before."""
        del self.files[kind]
        return self.file_of_kind(kind)

    def make_file_of_kind(self, kind):
        """(path, length, checksum), or why the file is not the kind the case means."""
        # 5 times THREADED's body and a tail that lines up with nothing: 320 MiB + 1,234,622 bytes.
        tail = random.Random(12).randbytes(1_234_567)
        content = HEAD + THREADED[HEADER:] * 5 + tail
        value = (5 * checksum(THREADED) + sum(tail)) & 0xFFFF
        p = os.path.join(self.folder, kind.replace(" ", "-"))
        try:
            if kind == "large pieces":
                os.replace(self.make_of_kind(content, kind), p)
            else:
                write_in_pieces(p, content, 512 << 10)
                faults = faults_of_windows(p, *probed_windows(len(content)))
                if faults is None:
                    os.remove(p)
                    return "this Python counts no thread's page faults (RUSAGE_THREAD)"
                if not all(2 < n <= 8 for n in faults):
                    os.remove(p)
                    return (f"the page cache holds a file written in 512 KiB writes in other pieces here "
                            f"({faults} faults a window, not 4)")
        except unittest.SkipTest as e:
            return str(e)
        return p, len(content), value

    def each_run(self, check):
        """check(path, length, checksum, confine) on each file, on one core and on two, each a
        subtest."""
        for kind in self.KINDS:
            for cores in (1, 2):
                with self.subTest(kind=kind, cores=cores):
                    p, length, value = self.file_of_kind(kind)
                    confine = on_cores(cores)
                    self.require(confine is not None, f"needs {cores} cores and taskset")
                    # Made once for the class, the file waits through the other runs: held
                    # whole and still of its kind before each.
                    self.held_through(p, lambda: self.made_again(kind)[0], lambda p: check(p, length, value, confine),
                                      holds=lambda p: held_whole(p) and self.still_of_kind(p, kind))

    def assertStampedOnce(self, p, length, value, out, status):
        """The run reported the file and gave it its trailer; the file is then cut back to its
        length, the same file, held the same way, for the next run."""
        try:
            self.assertEqual(out, report(length, value))
            self.assertEqual(status, 0)
            with open(p, "rb") as f:
                f.seek(length)
                self.assertEqual(f.read(), trailer(value))
        finally:
            os.truncate(p, length)

    def test_peak_memory_stays_within_the_bound(self):
        # GNU time's %M is ru_maxrss as wait4 gives it for the tool, in KiB, time's own pages at
        # the fork (about 1 MiB) among them. Not this process's own wait4: a process started from
        # this one counts this one's memory, some hundred MiB here, until it starts the tool.
        self.require(os.path.exists("/usr/bin/time"), "GNU time (/usr/bin/time) is not installed")
        with open(shutil.which(harness.TOOL[-1]) or harness.TOOL[-1], "rb") as f:
            self.require(b"__asan_init" not in f.read(), "a sanitizer's runtime holds memory of its own")

        def check(p, length, value, confine):
            peak = self.path("peak")
            result = self.run_tool(p, prefix=(*confine, "/usr/bin/time", "-f", "%M", "-o", peak))
            self.assertStampedOnce(p, length, value, result.stdout, result.returncode)
            with open(peak) as f:
                kib = int(f.read().split()[-1])
            self.assertLessEqual(kib << 10, self.BOUND, f"a body of {length - HEADER} bytes read mapped took "
                                                        f"{kib} KiB of memory at its peak")

        self.each_run(check)

    def test_every_page_read_through_the_mapping_is_let_go(self):
        self.require(elf_class(harness.TOOL[-1]) == 64, "a 32-bit build maps 2 MiB windows in turn, each gone once "
                                                        "read: no whole mapping to let go of")

        def check(p, length, value, confine):
            log = self.path("released.log")
            faults = major_faults_of_children()
            # madvise names no file: the tool's calls are all traced, and its file's told apart
            # by the mapping's descriptor.
            result = self.run_tool(p, prefix=("strace", "-f", "-qq", "-s0", "-o", log,
                                              "-e", "trace=mmap,madvise,pread64,preadv2", *confine))
            try:
                self.assertNotLetGo(log, faults)
            finally:
                self.assertStampedOnce(p, length, value, result.stdout, result.returncode)
            whole, windows, released, copied = mapped_and_released(log)
            # One mapping covers the body, on a 64-bit build.
            self.assertEqual([(at, n) for _, at, n in whole if at <= HEADER and at + n >= length], [(0, length)],
                             f"no one mapping of the file covers its body: {whole} mapped whole, "
                             f"{len(windows)} windows")
            address = next(a for a, at, n in whole if at == 0 and n == length)
            pages = sorted((at - address, n) for at, n in released if address <= at < address + length)
            # Each page let go once, and every page read through the mapping let go: with what was
            # copied out with pread and read through the probe's own windows, the releases cover
            # the body with no gap.
            for (before, before_length), (at, _) in zip(pages, pages[1:]):
                self.assertLessEqual(before + before_length, at, f"pages let go twice, at {at}")
            gaps = gaps_in([*pages, *windows, *copied], HEADER, length)
            self.assertEqual(gaps, [], f"bytes of the body read through the mapping and never let go "
                                       f"({len(pages)} releases, {len(windows)} windows, {len(copied)} preads)")

        self.each_run(check)


def mapped_and_released(log):
    """From the log of a run under strace -f of mmap, madvise and pread64: the file's mappings
    longer than a window (address, offset, length), its windows (offset, length), the ranges let
    go (madvise MADV_DONTNEED: address, length), and the file's pread ranges (offset, length).
    The tool maps nothing shared but the file, and reads nothing else with pread."""
    mapping = re.compile(r"NULL, (\d+), PROT_READ, MAP_SHARED[|\w]*, (\d+), (\w+)\) += (0x[0-9a-f]+)$")
    mapped = [(int(m[4], 16), int(m[3], 0), int(m[1]), int(m[2])) for _, _, rest in calls_in(log, "mmap")
              if (m := mapping.match(rest))]
    whole = [(address, at, n) for address, at, n, _ in mapped if n > WINDOW]
    windows = [(at, n) for _, at, n, _ in mapped if n <= WINDOW]
    fds = {fd for _, _, _, fd in mapped}
    released = [(int(m[1], 16), int(m[2])) for _, _, rest in calls_in(log, "madvise")
                if (m := re.match(r"(0x[0-9a-f]+), (\d+), MADV_DONTNEED\) += 0", rest))]
    copied = [(int(m[2]), int(m[3])) for _, _, rest in calls_in(log, "pread64")
              if (m := re.match(r"(\d+), [^,]*, \d+, (\d+)\) += (\d+)", rest)) and int(m[1]) in fds]
    return whole, windows, released, copied


def gaps_in(ranges, begin, end):
    """The parts of [begin, end) that none of `ranges` (offset, length) covers."""
    gaps, at = [], begin
    for start, length in sorted(ranges):
        if start > at:
            gaps.append((at, min(start, end)))
        at = max(at, start + length)
        if at >= end:
            break
    if at < end:
        gaps.append((at, end))
    return [(a, b) for a, b in gaps if a < b]


def rewrite_in_small_pieces(path, content, begin, length):
    """Writes [begin, begin + length) of the file again in 64 KiB writes, once dropped from the
    page cache, so that the page cache holds that range in small pieces and the rest as it was."""
    fd = os.open(path, os.O_WRONLY)
    try:
        os.fsync(fd)
        os.posix_fadvise(fd, begin, length, os.POSIX_FADV_DONTNEED)
        for at in range(begin, begin + length, 64 << 10):
            os.pwrite(fd, content[at:min(begin + length, at + (64 << 10))], at)
    finally:
        os.close(fd)


def first_windows_mapped(log, call):
    """The offset of the first 2 MiB window of the file mapped (by `call`) in each thread that
    mapped one, from the logs of a run under strace -ff, one a thread."""
    window = re.compile(rf"{call}\([^,]*, {WINDOW}, [^,]*, [^,]*, [^,]*, (\w+)\) += 0x")
    first = []
    for name in sorted(glob.glob(f"{log}.*")):
        with open(name) as f:
            offsets = [int(m[1], 0) for line in f if (m := window.match(line))]
        first += offsets[:1]
    return first


def drop_from_memory(path, begin=0, length=0):
    """Writes the file back to disk and drops the pages of [begin, begin + length) from the
    page cache (length 0: to the end). Returns None, or why the tool could not tell what is in
    memory: a file system that refuses a read that may not wait, even of a page in memory."""
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fsync(fd)
        os.preadv(fd, [bytearray(1)], 0, os.RWF_NOWAIT)
        os.posix_fadvise(fd, begin, length, os.POSIX_FADV_DONTNEED)
        return None
    except OSError as e:
        return f"{path}: the file system cannot tell what is in memory ({e.strerror})"
    finally:
        os.close(fd)


def pages_in_memory(path, offsets):
    """Whether the pages that hold each of `offsets` in the file are in the page cache, as
    mincore says of a private mapping of the file that nothing touches, so that asking reads
    nothing in."""
    libc = ctypes.CDLL(None, use_errno=True)
    page = mmap.PAGESIZE
    with open(path, "rb") as f:
        size = os.fstat(f.fileno()).st_size
        mapped = mmap.mmap(f.fileno(), size, access=mmap.ACCESS_COPY)
    try:
        pages = (ctypes.c_ubyte * ((size + page - 1) // page))()
        start = ctypes.c_char.from_buffer(mapped)
        failed = libc.mincore(ctypes.byref(start), ctypes.c_size_t(size), pages) != 0
        del start
        if failed:
            raise OSError(ctypes.get_errno(), os.strerror(ctypes.get_errno()), path)
        return [bool(pages[offset // page] & 1) for offset in offsets]
    finally:
        mapped.close()


def calls_in(log, call):
    """The calls named by the pattern `call` in a log of strace -f, in the order they were made,
    each as the thread that made it, the call's name, and its arguments and result as strace
    printed them. A call that strace split in two, where another thread's came in between, is
    joined up again at its start."""
    started = re.compile(rf"^(\d+) +({call})\((.*?)(?: <unfinished \.\.\.>)?$")
    resumed = re.compile(r"^(\d+) +<\.\.\. (\w+) resumed>(.*)$")
    calls, unfinished = [], {}
    with open(log) as f:
        for line in f:
            line = line.rstrip("\n")
            if m := resumed.match(line):
                if (at := unfinished.pop(int(m[1]), None)) is not None:
                    thread, name, rest = calls[at]
                    calls[at] = (thread, name, rest + m[3])
            elif m := started.match(line):
                if line.endswith(" <unfinished ...>"):
                    unfinished[int(m[1])] = len(calls)
                calls.append((int(m[1]), m[2], m[3]))
    return calls


class ReadingThreads(FaultTest):
    """Which threads read a large body and where they start, as strace sees them."""

    def emulator_refused_a_call(self, p):
        """Where the tool runs under qemu-user, the calls of a run on `p` that the emulator
        did not pass on to the kernel (qemu names them on standard error under QEMU_LOG=unimp),
        such as preadv2 in qemu 7.2; none elsewhere."""
        if not os.path.basename(self.command()[0]).startswith("qemu-"):
            return []
        result = self.run_tool(p, stderr=subprocess.PIPE, env={**os.environ, "QEMU_LOG": "unimp"})
        return re.findall(r"Unsupported syscall: \d+", result.stderr.decode(errors="replace"))

    def test_a_body_not_in_memory_is_read_by_one_thread_front_to_back(self):
        # Read by many threads at once, a file on a disk would make it seek between them.
        self.require(len(usable_cores()) >= 2, "needs two cores, where a body in memory is read on two threads")
        body = len(THREADED) - HEADER
        # Where the tool asks whether the body is in memory: its front, middle and back.
        asked = (HEADER, HEADER + body // 2, len(THREADED) - 1)
        # Each file: the pages dropped from the page cache, those read back in, and what the
        # kernel then holds where the tool asks. A file partly in memory must not be taken for
        # one wholly there, whichever part the tool asks about first; with only its last fifth
        # dropped, the back alone tells, asked about its last byte, not past it.
        cases = (("dropped whole", (0, 0), None, [False, False, False]),
                 ("its middle dropped", (HEADER + body // 5, body * 3 // 5), None, [True, False, True]),
                 ("dropped but for its middle", (0, 0), (HEADER + body * 2 // 5, body // 5), [False, True, False]),
                 ("its last fifth dropped", (HEADER + body * 4 // 5, 0), None, [True, True, False]))
        for name, dropped, read_in, held in cases:
            with self.subTest(name):
                # Pages the case keeps that the page cache then lets go of: the case made again.
                for _ in range(TRIES_HELD + 1):
                    p = self.make(THREADED)
                    why_not = drop_from_memory(p, *dropped)
                    self.require(why_not is None, why_not)
                    if read_in is not None:
                        with open(p, "rb") as f:
                            os.pread(f.fileno(), read_in[1], read_in[0])
                    in_memory = pages_in_memory(p, asked)
                    if all(kept or not meant for kept, meant in zip(in_memory, held)):
                        break
                else:
                    self.skipTest(f"the page cache let go of the pages the case keeps, {TRIES_HELD + 1} times: the "
                                  "machine is short of memory")
                self.require(not all(in_memory), f"{p}: the file system keeps the file in memory")
                self.assertEqual(in_memory, held, "the page cache does not hold at the front, middle and back "
                                                  "what the case made")
                self.assertReadByOneThread(p, f"the page cache held {in_memory} at offsets {list(asked)}")

    def assertReadByOneThread(self, p, held):
        """The tool, run on `p` under strace, reads its body on one thread, each pread where the
        one before ended, and through no mapped window; `held` says what the page cache held."""
        call = mapping_call(harness.TOOL)
        log = self.path("cold.log")
        result = self.run_tool(p, prefix=(*strace_prefix(p, log, f"trace=preadv2,pread64,{call}"), "-s0"))
        self.assertStampedBy(result, p, THREADED)
        if not calls_in(log, "preadv2") and (refused := self.emulator_refused_a_call(p)):
            self.skipTest(f"the emulator cannot ask the kernel what is in memory: {', '.join(refused)}")
        body = [(thread, int(m[1]), int(m[2])) for thread, _, rest in calls_in(log, "pread64")
                if (m := re.match(r"[^,]*, [^,]*, \d+, (\d+)\) += (\d+)", rest)) and int(m[1]) >= HEADER]
        self.assertEqual(len({thread for thread, _, _ in body}), 1, f"the body was read by several threads; {held}")
        # A page may be mapped to ask whether it is in memory (as on macOS), no more.
        page = os.sysconf("SC_PAGE_SIZE")
        windows = [rest for _, _, rest in calls_in(log, call) if int(rest.split(", ")[1]) > page]
        self.assertEqual(windows, [], f"the body was read through mapped windows; {held}")
        # Front to back, each read where the one before ended, to the end of the file.
        ends = [HEADER] + [offset + length for _, offset, length in body]
        self.assertEqual([offset for _, offset, _ in body], ends[:-1])
        self.assertEqual(ends[-1], len(THREADED))

    def test_the_second_of_two_threads_starts_on_the_other_core(self):
        self.require_threaded_reader()
        # Linux starts a new thread on its parent's core and moves it only later: on two cores
        # both threads would share one for part of the body.
        confine = on_cores(2)
        self.require(confine is not None, "needs two cores and taskset")
        self.require(os.path.exists("/proc/self/sched"),
                     "the kernel counts no thread's moves between cores (/proc/TID/sched, CONFIG_SCHED_DEBUG)")
        p = self.make(THREADED)
        call = mapping_call(harness.TOOL)
        # The first thread asks where it runs (sched_getcpu, which strace cannot see) between
        # its last sched_getaffinity and the clone that starts the second. Held in both, it is
        # seen on a core and with a count of its moves; the same count in both means that it
        # ran on that core when it asked. A busy machine may move it in between: another run.
        for _ in range(RUNS_TO_SEE_THE_FIRST_CORE):
            p, (result, calls, held_on) = self.held_through(p, lambda: self.make(THREADED),
                                                            lambda p: self.run_placed(p, confine, call))
            self.assertStampedBy(result, p, THREADED)
            thread, placed = self.second_thread_placed(calls, call, {int(c) for c in confine[-1].split(",")})
            first_core = self.first_threads_core(calls, held_on, thread)
            if first_core is not None:
                break
            os.remove(p)
            p = self.make(THREADED)
        else:
            self.skipTest(f"in each of {RUNS_TO_SEE_THE_FIRST_CORE} runs the first thread moved between cores "
                          "between asking where it runs and starting the second: the machine is too busy to tell")
        self.assertNotEqual(placed[0], {first_core},
                            f"the second thread started on core {first_core}, where the first one runs")

    def run_placed(self, p, confine, call):
        """Runs the tool on `p` under strace, with `confine` inside it (so that strace does not
        wait its turn on the tool's cores), each sched_getaffinity and clone held up for a moment
        at its start. Returns the run, its calls (calls_in), and for each of those calls that
        was seen held, by its place among them, where its thread was then (held_on)."""
        log = self.path("threads.log")
        holds = "sched_getaffinity,clone,clone3"
        prefix = ("strace", "-f", "-qq", "-s0", "-o", log, "-e",
                  f"trace=sched_getaffinity,sched_setaffinity,clone,clone3,pread64,preadv2,{call}",
                  "-e", f"inject={holds}:delay_enter={HELD_TO_SEE_THE_CORE}", *confine)
        started = re.compile(r"^(\d+) +(sched_getaffinity|clone3?)\(")
        seen = {}
        faults = major_faults_of_children()
        with subprocess.Popen([*prefix, *self.command(p)], stdout=subprocess.PIPE,
                              stdin=subprocess.DEVNULL) as proc:
            while proc.poll() is None:
                # strace writes a held call's start before it holds it, without the result.
                lines = [l for l in read_text(log).split("\n") if started.match(l)]
                for k, line in enumerate(lines):
                    if k not in seen and " = " not in line:
                        seen[k] = core_and_moves(int(started.match(line)[1]))
                time.sleep(0.002)
            out, _ = proc.communicate(timeout=60)
        self.assertNotLetGo(log, faults)
        # A held call's result ends with strace's note that it was held.
        calls = [(thread, name, rest.removesuffix(" (DELAYED)")) for thread, name, rest in calls_in(log, r"\w+")]
        held = [c for c in calls if re.fullmatch(r"sched_getaffinity|clone3?", c[1])]
        return (subprocess.CompletedProcess(proc.args, proc.returncode, out), calls,
                {id(held[k]): where for k, where in seen.items() if where is not None and k < len(held)})

    def second_thread_placed(self, calls, call, cores):
        """The one thread the tool started to read the file, and the cores it was placed on in
        turn, checked: before its first read on one of `cores`, then on all of them."""
        started = {int(m[1]) for _, name, rest in calls
                   if name.startswith("clone") and (m := re.search(r"\) += (\d+)$", rest))}
        # A read of the file, with pread or through a mapping of a file (not of fd -1).
        def reads(name, rest):
            return name == "pread64" or (name == call and re.search(r", \d+, \w+\) += 0x", rest))
        # The thread started to read the file: one that read it or was placed. qemu-user starts
        # one of its own, which does neither. Threads take stripes in turn, so on a busy machine
        # a second thread that started late may find none left; it is placed all the same.
        placed_on = {int(m[1]) for _, name, rest in calls
                     if name == "sched_setaffinity" and (m := re.match(r"(\d+), ", rest))}
        readers = sorted({caller for caller, name, rest in calls if caller in started and reads(name, rest)} |
                         (placed_on & started))
        self.assertEqual(len(readers), 1, "a body of two threads' worth on two cores is read on two threads")
        thread = readers[0]
        # Before its first read it is put on one of the two cores, by its own call or one made
        # on it; then it is allowed both, as the process is.
        own = [(name, rest) for caller, name, rest in calls
               if (caller == thread and reads(name, rest)) or
               (name == "sched_setaffinity" and rest.startswith(f"{thread},"))]
        placed = [{int(c) for c in m[1].split()} for name, rest in own
                  if name == "sched_setaffinity" and (m := re.match(r"\d+, \d+, \[([\d ]+)\]\) += 0", rest))]
        self.assertGreaterEqual(len(placed), 1, "the second thread was never placed")
        self.assertEqual(own[0][0], "sched_setaffinity", f"the second thread read with {own[0][0]} before it was placed")
        self.assertEqual(len(placed[0]), 1, f"the second thread started on cores {placed[0]}, not on one")
        self.assertLessEqual(placed[0], cores)
        self.assertEqual(placed[1:], [cores])
        return thread, placed

    def first_threads_core(self, calls, held_on, thread):
        """The core the thread that started `thread` ran on when it asked where it runs, from
        where it was held in the clone that started `thread` and in its sched_getaffinity
        before; None where it was not seen in both or moved between them."""
        clone = next(k for k, (_, name, rest) in enumerate(calls)
                     if name.startswith("clone") and rest.endswith(f"= {thread}"))
        parent = calls[clone][0]
        asked = [c for c in calls[:clone] if c[0] == parent and c[1] == "sched_getaffinity"]
        before, at_clone = held_on.get(id(asked[-1])) if asked else None, held_on.get(id(calls[clone]))
        if before is None or at_clone is None or before != at_clone:
            return None
        return at_clone[0]


# How long each sched_getaffinity and clone of the placement case is held up, in microseconds:
# long enough to read where the thread is while it waits, however busy the machine.
HELD_TO_SEE_THE_CORE = 200000
RUNS_TO_SEE_THE_FIRST_CORE = 5


def read_text(path):
    try:
        with open(path) as f:
            return f.read()
    except FileNotFoundError:
        return ""


def core_and_moves(thread):
    """The core a waiting thread last ran on (its stat's 39th field) and how often the
    scheduler has moved it (se.nr_migrations in its sched file, which a kernel built without
    CONFIG_SCHED_DEBUG lacks): None where either cannot be read, or the thread ran between the
    two reads."""
    def moves():
        with open(f"/proc/{thread}/sched") as f:
            return next(int(l.split(":")[1]) for l in f if l.startswith("se.nr_migrations"))
    try:
        first = moves()
        with open(f"/proc/{thread}/stat") as f:
            core = int(f.read().rsplit(")", 1)[1].split()[36])
        return (core, first) if moves() == first else None
    except (OSError, StopIteration, IndexError, ValueError):
        return None


class Changes(FaultTest):
    """Another program changes the file while the tool works on it."""

    # Each change acts on the file and returns what the file must hold once the tool is done.
    def grow(self, p, _):
        with open(p, "ab") as f:
            f.write(b"more")
        return LARGE + b"more"

    def shrink(self, p, _):
        os.truncate(p, len(LARGE) - BLOCK)
        return LARGE[:len(LARGE) - BLOCK]

    def rewrite(self, p, _):
        # Same length, other bytes: only the modification time tells.
        time.sleep(0.01)
        with open(p, "r+b") as f:
            f.seek(HEADER)
            f.write(b"\x00" * 16)
        return LARGE[:HEADER] + b"\x00" * 16 + LARGE[HEADER + 16:]

    def replace(self, p, _):
        if os.path.exists(self.path("old")):  # an earlier run's, made again
            os.remove(self.path("old"))
        os.link(p, self.path("old"))
        with open(self.path("new"), "wb") as f:
            f.write(LARGE)
        os.rename(self.path("new"), p)
        return LARGE

    def test_changes_before_the_trailer(self):
        self.require(not harness.on_wasi_host(), "held in an open that strace finds by the file's path: a WASI "
                                                 "runtime opens it by another, relative to a preopened folder")
        for change in (self.grow, self.shrink, self.rewrite, self.replace):
            with self.subTest(change.__name__):
                after = []
                # Held in the open that appends, once the body is summed.
                p, result = self.held_run(LARGE, "openat", 4, lambda p, proc: after.append(change(p, proc)))
                self.assertEqual(result.stdout, report(len(LARGE), checksum(LARGE)) +
                                 text(f"\nTOLVAREN: file changed while stamping. ({p})\n"))
                self.assertEqual(result.returncode, 1)
                self.assertEqual(self.content(p), after[-1])
                if change == self.replace:
                    self.assertEqual(self.content(self.path("old")), LARGE)
                    os.remove(self.path("old"))
                os.remove(p)

    def test_shrinks_while_being_summed(self):
        p, result = self.held_run(LARGE, "pread64", 2, self.shrink)
        self.assertEqual(result.stdout, text(f"\n\n\nTOLVAREN: file changed while stamping. ({p})\n"))
        self.assertEqual(result.returncode, 1)
        self.assertEqual(self.content(p), LARGE[:len(LARGE) - BLOCK])

    def test_cut_short_at_several_moments_of_a_threaded_sum(self):
        # Cut to half its length from outside at moments from the start of the run to past its
        # end: the run never dies of a signal, and a run that did not stamp wrote nothing.
        # On one or two cores the body may be summed in place, through the probe's mapped
        # windows and one mapping of the whole body that both threads read, where a page cut off
        # raises SIGBUS in whichever thread touches it; on more it is copied out with pread.
        big = HEAD + THREADED[HEADER:] * 4
        half = len(big) // 2
        readers = [("every core", ())]
        for count, name in ((2, "two cores"), (1, "one core")):
            if (confine := on_cores(count)) is not None:
                readers.append((name, confine))
        # A file just written in 64 KiB writes is held by the page cache in small pieces, where
        # one or two cores read it with pread past the probe; one read back from disk in large
        # ones, where they read it mapped.
        states = [(reader, prefix, state) for reader, prefix in readers
                  for state in (("just written", "read back") if prefix else ("just written",))]
        for (reader, prefix, state), delay in [(r, d) for r in states for d in (0, 0.002, 0.005, 0.01, 0.02, 0.05)]:
            with self.subTest(reader, state=state, delay=delay):
                p = write_in_pieces(self.path(), big)
                if state == "read back":
                    read_back(p)
                with subprocess.Popen([*prefix, *self.command(p)], stdout=subprocess.PIPE,
                                      stdin=subprocess.DEVNULL) as proc:
                    time.sleep(delay)
                    os.truncate(p, half)
                    out, _ = proc.communicate(timeout=60)
                self.assertIn(proc.returncode, (0, 1), "the run died of a signal")
                if proc.returncode == 1:
                    self.assertTrue(out.endswith(text(f"file changed while stamping. ({p})\n")) or
                                    out.endswith(text(f"error reading file. ({p})\n")), out)
                    self.assertEqual(os.path.getsize(p), half)

    def test_interrupted_while_summing(self):
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(sig.name):
                p, result = self.held_run(LARGE, "pread64", 2, lambda _, proc: signal_tool(proc, sig))
                self.assertNotEqual(result.returncode, 0)
                self.assertNotIn(b"CHECKSUM", result.stdout)
                self.assertEqual(self.content(p), LARGE)
                os.remove(p)


class LateInterrupts(FaultTest):
    """Once the trailer is on its way, an interrupt waits for the run to end: a run that dies
    between its trailer and its exit would tell the caller it failed on a stamped file, which
    the caller would then stamp again."""

    def test_interrupt_while_the_trailer_lands(self):
        # The trailer's write, and the close after it that reports whether it landed (the third
        # close on the path, as in test_close_of_the_stamped_file_fails), under each of the four
        # interrupts the tool holds back (the launcher too): a terminal's, a kill's, a hang-up's
        # and a quit's.
        for (syscall, when), sig in [(c, s) for c in (("write", 1), ("close", 3))
                                     for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT)]:
            with self.subTest(syscall, signal=sig.name):
                original = HEAD + b"payload"
                p, result = self.held_run(original, syscall, when, lambda _, proc: signal_tool(proc, sig))
                self.assertEqual(result.stdout, report(len(original), checksum(original)))
                self.assertEqual(result.returncode, 0)
                self.assertEqual(self.content(p), original + trailer(checksum(original)))
                os.remove(p)


class ReportFaults(ToolTest):
    """A report that cannot reach its reader means no stamp."""

    def test_standard_output_full(self):
        self.require(os.path.exists("/dev/full"), "no /dev/full on this host")
        original = HEAD + b"payload"
        p = self.make(original)
        with open("/dev/full", "wb") as full:
            result = self.run_tool(p, stdout=full)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(self.content(p), original)

    def test_terminal_hung_up(self):
        # A terminal is line-buffered: each line is written, and fails, as it is printed.
        self.require(hasattr(os, "openpty"), "no pseudo-terminals on this host")
        original = HEAD + b"payload"
        p = self.make(original)
        controller, terminal = os.openpty()
        os.close(controller)  # from now on every write to the terminal fails with EIO
        try:
            result = self.run_tool(p, stdout=terminal)
        finally:
            os.close(terminal)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(self.content(p), original)

    def test_standard_output_closed(self):
        self.require(not harness.on_wasi_host(), "Node opens /dev/null in place of a closed standard output "
                                                 "before the module starts")
        original = HEAD + b"payload"
        p = self.make(original)
        result = self.run_tool(p, stdout=None, prefix=("sh", "-c", 'exec "$@" >&-', "sh"))
        self.assertEqual(result.returncode, 1)
        self.assertEqual(self.content(p), original)


if __name__ == "__main__":
    main()
