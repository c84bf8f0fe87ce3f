"""Runs of the tool under strace: its calls on the file made to fail, and what its log tells
about the way the tool read a body."""

import glob
import os
import re
import shutil
import subprocess

from harness import run_command


def mapping_call(command):
    """The system call that maps a file, as strace sees it in the program that `command` starts:
    32-bit Linux maps with mmap2, which takes its offset in pages, 64-bit with mmap. A tool run
    under qemu-user is mapped by the emulator, a program of this machine, with this machine's
    call."""
    return "mmap2" if elf_class(command[0]) == 32 else "mmap"


def truncate_call(command):
    """The system call that cuts a file to a length, as strace sees it in the program that
    `command` starts: 32-bit Linux cuts with ftruncate64, which takes its length in two words,
    64-bit with ftruncate."""
    return "ftruncate64" if elf_class(command[0]) == 32 else "ftruncate"


def elf_class(program):
    """32 or 64 for a Linux program, as its ELF identification says; None for anything else."""
    with open(shutil.which(program) or program, "rb") as f:
        ident = f.read(5)
    # The magic number, then the class: 1 for 32-bit objects, 2 for 64-bit ones.
    return {1: 32, 2: 64}.get(ident[4]) if ident[:4] == b"\x7fELF" and len(ident) == 5 else None


def strace_prefix(path, log, *filters):
    # -f follows the tool's reading threads too.
    return ("strace", "-f", "-qq", "-o", log, "-P", path, *[a for f in filters for a in ("-e", f)])


def tampered_calls(log, call, result):
    """The lines of strace's `log` that end a call of `call` with a result that matches the
    pattern `result`, such as strace's own note that it injected the error (INJECTED) or held
    the call up (DELAYED). A call that another thread's split in two ends on the line that
    resumes it."""
    ended = re.compile(rf"^(\d+ +)?({call}\(|<\.\.\. {call} resumed>).*\) += {result}$")
    with open(log) as f:
        return [line for line in f.read().split("\n") if ended.match(line)]


def bytes_read_each_way(log, call, begin, end):
    """How many bytes of [begin, end) were copied out with pread and how many taken in through
    mappings (made by `call`), from the logs of a run under strace -ff, one a thread."""
    # pread64(fd, buffer, count, offset) = bytes read; mmap(address, length, protection, flags,
    # fd, offset) = the address, where it succeeded.
    patterns = (("pread", re.compile(r"pread64\([^,]*, [^,]*, \d+, (?P<offset>\d+)\) += (?P<length>\d+)")),
                ("mapped", re.compile(rf"{call}\([^,]*, (?P<length>\d+), [^,]*, [^,]*, [^,]*, "
                                      r"(?P<offset>\w+)\) += 0x")))
    ways = {way: 0 for way, _ in patterns}
    for name in glob.glob(f"{log}.*"):
        with open(name) as f:
            for line in f:
                for way, pattern in patterns:
                    if m := pattern.match(line):
                        offset = int(m["offset"], 0)
                        ways[way] += max(0, min(end, offset + int(m["length"])) - max(begin, offset))
    return ways


FOUR_GIB = 2**32


def maps_wrong_past_4_gib(command):
    """Whether `command` runs a 32-bit program under a qemu-user older than 8.1. Such a qemu
    hands a 32-bit program's mapping on to this machine's mmap with the offset cut to 32 bits:
    a window of a file past 4 GiB is mapped from the file's start, and the bytes summed there are
    the wrong ones through no fault of the program."""
    emulator, program = command[0], command[-1]
    if not os.path.basename(emulator).startswith("qemu-") or elf_class(program) != 32:
        return False
    version = subprocess.run([emulator, "--version"], stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                             text=True, timeout=60, check=False).stdout
    m = re.search(r"version (\d+)\.(\d+)", version)
    return m is not None and (int(m[1]), int(m[2])) < (8, 1)


def run_past_4_gib(test, command, p, end):
    """Runs `command` on `p`, whose body it reads up to `end`. Under an emulator that maps past
    4 GiB wrong (maps_wrong_past_4_gib), with every mapping of the file refused under strace, so
    that the tool reads with pread, and the log must show that pread read every byte of the body
    past 4 GiB: the run then still sums the file there, the way the tool takes on most machines."""
    if end <= FOUR_GIB or not maps_wrong_past_4_gib(command):
        return run_command([*command, p])
    test.require(shutil.which("strace") is not None,
                 f"{command[0]} maps a 32-bit program's file past 4 GiB from the wrong offset, and strace, "
                 "which would keep the tool to pread there, is not installed")
    log = os.path.join(test.dir, "past-4-gib")
    call = mapping_call(command)
    prefix = strace_prefix(p, log, f"trace=pread64,{call}", f"inject={call}:error=ENOMEM")
    # -ff: a log for each thread, so that no call's line is split by another's.
    result = run_command([*prefix, "-ff", "-s0", *command, p], timeout=600)
    ways = bytes_read_each_way(log, call, FOUR_GIB, end)
    for name in glob.glob(f"{log}.*"):
        os.remove(name)
    test.assertEqual(ways, {"pread": end - FOUR_GIB, "mapped": 0},
                     "the tool did not read the body past 4 GiB with pread, though its mappings were refused")
    return result
