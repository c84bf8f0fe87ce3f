#!/usr/bin/env python3
"""Runs a DOS .COM program in DOSBox as a command of this machine would run: its arguments in,
what it printed on standard output and its exit status out.

    dosbox_run.py PROGRAM.COM [ARG...]
    dosbox_run.py --tail TEXT PROGRAM.COM [ARG...]     the command tail exactly as TEXT
    dosbox_run.py --floppy IMAGE PROGRAM.COM [ARG...]  a FAT floppy image as drive A:
    dosbox_run.py --deadline SECONDS PROGRAM.COM ...   gives up sooner than after 120 s

An argument that names a path of this machine (it holds a slash) is given to the program as a
path on drive D:, which is the folder of the first such argument; every such argument must lie
in that folder and have an 8.3 name. The program's own folder is drive C:. What the program
prints has those DOS paths turned back into the paths given, so that the same expectations
hold as for a native run; nothing else in it is touched.

DOSBox itself exits 0 whatever the program did, so the status is read from a file that a batch
ladder writes after the program ends; a run that leaves no such file (the program hung or
DOSBox failed) exits 125 and says why on standard error."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

NAME_83 = re.compile(r"^[A-Za-z0-9_~!#$%&'()@^{}-]{1,8}(\.[A-Za-z0-9_~!#$%&'()@^{}-]{1,3})?$")
# A DOSBox start takes most of a second; a run of a few MiB a few more.
DEADLINE = 120

CONFIG = """\
[dosbox]
memsize=16
[cpu]
core=dynamic
cycles=max
[mixer]
nosound=true
[midi]
mpu401=none
mididevice=none
[sblaster]
sbtype=none
[gus]
gus=false
[speaker]
pcspeaker=false
tandy=off
[dos]
keyboardlayout=none
"""


def fail(message):
    print(f"dosbox_run: {message}", file=sys.stderr)
    raise SystemExit(125)


def dos_arguments(args):
    """The arguments as the program gets them, the folder behind D: (or None), and the pairs of
    (DOS path, path given) to turn back in the output."""
    folder = None
    shown = []
    words = []
    for arg in args:
        if "/" not in arg:
            words.append(arg)
            continue
        parent, name = os.path.split(os.path.abspath(arg))
        folder = folder or parent
        if parent != folder:
            fail(f"{arg}: every path must lie in {folder}")
        if not NAME_83.match(name):
            fail(f"{arg}: {name} is not an 8.3 name")
        dos = f"D:\\{name}"
        words.append(dos)
        shown.append((dos.encode(), arg.encode()))
    return words, folder, shown


def ladder(status):
    """Batch lines that write the exit status, 0 to 255, to `status`. ERRORLEVEL n is true for
    every status of n or more, so the tests go down from 255 and jump at the first that holds.
    The ECHO runs only where the jump lands: DOSBox opens a line's redirection even when its IF
    does not hold, which would empty the file."""
    lines = [f"IF ERRORLEVEL {n} GOTO S{n}" for n in range(255, -1, -1)]
    for n in range(256):
        lines += [f":S{n}", f"ECHO {n}> {status}", "GOTO END"]
    return [*lines, ":END"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tail", help="the command tail, as it is; the arguments still mount D:")
    parser.add_argument("--floppy", help="a FAT floppy image to mount as A:, through DOSBox's own "
                        "FAT driver, which refuses a write that the disk has no room for")
    parser.add_argument("--deadline", type=float, default=DEADLINE,
                        help="seconds after which DOSBox is stopped and the run fails")
    parser.add_argument("program")
    parser.add_argument("args", nargs="*")
    options = parser.parse_args()
    dosbox = shutil.which("dosbox")
    if dosbox is None:
        fail("dosbox is not installed")
    program = os.path.abspath(options.program)
    words, folder, shown = dos_arguments(options.args)
    tail = options.tail if options.tail is not None else " ".join(words)

    with tempfile.TemporaryDirectory(prefix="tolvaren-dosbox-") as work:
        run = ["@ECHO OFF", "D:" if folder else "E:",
               f"C:\\{os.path.basename(program)}{' ' if tail else ''}{tail} > E:\\OUT.TXT",
               *ladder("E:\\STATUS.TXT"), "EXIT"]
        with open(os.path.join(work, "RUN.BAT"), "w", newline="\r\n") as f:
            f.write("\n".join(run) + "\n")
        with open(os.path.join(work, "dosbox.conf"), "w") as f:
            f.write(CONFIG)
        mounts = ["-c", f"mount c \"{os.path.dirname(program)}\"", "-c", f"mount e \"{work}\""]
        if folder:
            mounts += ["-c", f"mount d \"{folder}\""]
        if options.floppy:
            mounts += ["-c", f"imgmount a \"{os.path.abspath(options.floppy)}\" -t floppy"]
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=work)
        try:
            log = subprocess.run([dosbox, "-conf", os.path.join(work, "dosbox.conf"), *mounts,
                                  "-c", "E:\\RUN.BAT"], env=env, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=options.deadline)
        except subprocess.TimeoutExpired:
            fail(f"DOSBox did not finish within {options.deadline:g} s")
        try:
            with open(os.path.join(work, "STATUS.TXT")) as f:
                status = int(f.read().strip())
            with open(os.path.join(work, "OUT.TXT"), "rb") as f:
                out = f.read()
        except (OSError, ValueError):
            said = log.stdout.decode(errors="replace").splitlines()
            fail("the program left no exit status; DOSBox's last words:\n" + "\n".join(said[-10:]))

    # The longest first, so that D:\F1 cannot match inside D:\F10.
    for dos, given in sorted(shown, key=lambda pair: -len(pair[0])):
        out = out.replace(dos, given)
    sys.stdout.buffer.write(out)
    sys.stdout.flush()
    raise SystemExit(status)


if __name__ == "__main__":
    main()
