"""Runs the tool as a user would and looks at what it printed, its exit status and the file."""

import argparse
import contextlib
import datetime
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

HEADER = 55
# A modification time past January 2038, beyond what a signed 32-bit time can hold.
DATED_2041 = int(datetime.datetime(2041, 3, 1, 12, 34, 56, tzinfo=datetime.timezone.utc).timestamp())

# Set from the command line by main(): the words that run the tool and, for the suites that run
# it too, tolvaren-check, the host they are built for (posix, windows, dos or wasi), and the line
# break their standard output uses there (CR LF on the Windows console and on DOS, LF elsewhere).
TOOL = []
CHECK = []
HOST = "posix"
NEWLINE = "\n"
# The runs that run_command made for the test or subtest in progress, which a failure's message
# lists: an emulator (wine above all) may end a run, or lose its output, without a word on
# standard output.
RUNS = []


def _reader_size_options(parser):
    parser.add_argument("--read-block", type=int, help="the block the tool reads a body through, in bytes")
    parser.add_argument("--bytes-per-thread", type=int,
                        help="the least body, in bytes, that the tool gives each of its threads")


def _given_reader_sizes():
    parser = argparse.ArgumentParser(add_help=False)
    _reader_size_options(parser)
    return parser.parse_known_args()[0]


# The sizes the tool's reader works in, which CMake reads out of the reader's own sources and
# passes on the command line, so that the bodies that straddle them move with them. Taken when
# a suite is loaded, since the suites make their tables then.
READER_SIZES = _given_reader_sizes()


def _reader_size(value, option):
    if value is None:
        sys.exit(f"{option} BYTES is needed: a size of the tool's reader (CMake passes it)")
    return value


def read_block():
    """The block the tool reads a body of one thread through; the suite stops without it."""
    return _reader_size(READER_SIZES.read_block, "--read-block")


def bytes_per_thread():
    """The least body the tool gives each thread: a body of twice that is read on two threads
    where there are two cores. The suite stops without it."""
    return _reader_size(READER_SIZES.bytes_per_thread, "--bytes-per-thread")


def checksum(content):
    return sum(content[HEADER:]) & 0xFFFF


def trailer(value):
    return bytes([value & 0xFF, value >> 8])


def report(size, value):
    return text(f"\n\n\nTOLVAREN 1.0 FILESIZE={size}\nTOLVAREN 1.0 CHECKSUM=${value:x}\n")


def text(s):
    return s.replace("\n", NEWLINE).encode()


def on_posix_host():
    return HOST == "posix"


def on_dos_host():
    return HOST == "dos"


def on_wasi_host():
    return HOST == "wasi"


def on_posix_system():
    """True where the tool's files are a POSIX system's: a native build's, or a WASI module's,
    which its runtime (Node) opens, reads and writes through the system's own calls."""
    return HOST in ("posix", "wasi")


class FailureAfterRuns(AssertionError):
    """A test's failure, its message followed by the runs that led to it (runs_told)."""

    def __init__(self, message=None):
        super().__init__(f"{message}{runs_told()}")


class ToolTest(unittest.TestCase):
    """Each test gets a scratch folder of its own."""

    # What every assertion raises: a failure tells the exit status and standard error of the
    # case's runs too.
    failureException = FailureAfterRuns

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tolvaren-e2e-")
        os.chmod(self.dir, 0o755)
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def path(self, name="file.bin"):
        return os.path.join(self.dir, name)

    def make(self, content, name="file.bin"):
        p = self.path(name)
        with open(p, "wb") as f:
            f.write(content)
        return p

    def content(self, p):
        with open(p, "rb") as f:
            return f.read()

    def command(self, *args):
        return [*TOOL, *args]

    def run_tool(self, *args, prefix=(), **kwargs):
        return run_command([*prefix, *self.command(*args)], **kwargs)

    def assertStamped(self, p, original):
        self.assertStampedBy(self.run_tool(p), p, original)

    def assertStampedBy(self, result, p, original):
        """`result`, a run on `p` that held `original`, reported it and gained its trailer."""
        value = checksum(original)
        self.assertEqual(result.stdout, report(len(original), value))
        self.assertEqual(result.returncode, 0)
        self.assertEqual(self.content(p), original + trailer(value))

    def unprivileged(self, argv):
        """`argv` as run by an unprivileged user, when this process is root. The binary is
        copied into the scratch folder first: the build folder may lie where that user cannot
        reach it."""
        if not is_root():
            return list(argv)
        self.require(have("setpriv"), "running as root and setpriv is missing")
        binary = os.path.join(self.dir, os.path.basename(argv[0]))
        shutil.copy2(argv[0], binary)
        return ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", binary, *argv[1:]]

    def require(self, condition, reason):
        if not condition:
            self.skipTest(reason)

    def run(self, result=None):
        RUNS.clear()
        return super().run(result)

    @contextlib.contextmanager
    def subTest(self, *args, **params):
        RUNS.clear()
        with super().subTest(*args, **params):
            yield


# The most runs a failure's message lists, the last ones made.
RUNS_TOLD = 8


def runs_told():
    """The runs of the test in progress, each with its exit status and its standard error, for
    a failure's message."""
    if not RUNS:
        return ""
    told = [f"\n{len(RUNS)} runs in this case" + (f", the last {RUNS_TOLD}:" if len(RUNS) > RUNS_TOLD else ":")]
    for run in RUNS[-RUNS_TOLD:]:
        words = " ".join(shlex.quote(str(w)) for w in run.args)
        told.append(f"  {words}\n    exit status {run.returncode}; standard error " +
                    (repr(run.stderr) if isinstance(run.stderr, bytes) else "not captured"))
        if (why := not_started_by_wine(run)) is not None:
            told.append(f"    wine's failure, not the tool's: wine never started the program ({why})")
    return "\n".join(told)


# How wine says, on standard error (its errors on, as the Windows build's tests run it), that
# it could not set up a Windows process, before the program's first instruction. Not any line
# of wine's: "wine: Unhandled page fault" and its like tell of the program itself.
WINE_DID_NOT_START = re.compile(rb"^err:virtual:\w+ (wine: failed to map the shared user data: \w+)$", re.M)


def not_started_by_wine(result):
    """What wine said, where `result` is a run under wine that never reached the program: it
    printed nothing, and wine's loader said why on standard error. None for any other run.

    wine without its preloader (Debian's wine64) reserves the fixed addresses a Windows process
    needs only once the system has placed the loader's own heap, at random, in the gigabyte
    above the loader, where those addresses lie. Now and then they are taken, and wine ends with
    "failed to map the shared user data" and status 1, before the program's first instruction
    (tests/README.md)."""
    if HOST != "windows" or result.stdout or not isinstance(result.stderr, bytes):
        return None
    m = WINE_DID_NOT_START.search(result.stderr)
    return m[1].decode(errors="replace") if m else None


def run_command(argv, **kwargs):
    """Runs a command with no input, its standard output captured and a deadline. Its standard
    error is kept too, unless the caller sends it elsewhere, for a failure's message. It goes
    through a file, not a pipe: a service of wine's that the run starts holds it open as long as
    the wineserver lives, and reading a pipe to its end would wait for that. A run that wine
    never started is made again, once, and said so: it tells nothing of the tool."""
    kwargs.setdefault("stdout", subprocess.PIPE)
    kwargs.setdefault("stdin", subprocess.DEVNULL)
    kwargs.setdefault("timeout", 120)
    result = _run_keeping_errors(argv, kwargs)
    if (why := not_started_by_wine(result)) is not None:
        print(f"wine never started {shlex.join(map(str, argv))} ({why}): made again", file=sys.stderr)
        result = _run_keeping_errors(argv, kwargs)
    return result


def _run_keeping_errors(argv, kwargs):
    kept = "stderr" not in kwargs and "capture_output" not in kwargs
    with tempfile.TemporaryFile() as error:
        result = subprocess.run(argv, **({**kwargs, "stderr": error} if kept else kwargs))
        if kept:
            error.seek(0)
            result.stderr = error.read()
    RUNS.append(result)
    return result


def main(check=False):
    """Runs the suite of __main__ on the command line's tool; with `check`, the suite runs
    tolvaren-check too, which --check names (CHECK)."""
    global TOOL, CHECK, HOST, NEWLINE
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True, help="command that runs the tool")
    if check:
        parser.add_argument("--check", required=True, help="command that runs tolvaren-check")
    parser.add_argument("--host", choices=("posix", "windows", "dos", "wasi"), default="posix",
                        help="the host the tool is built for")
    _reader_size_options(parser)
    args, rest = parser.parse_known_args()
    TOOL = shlex.split(args.tool)
    CHECK = shlex.split(args.check) if check else []
    HOST = args.host
    NEWLINE = "\r\n" if HOST in ("windows", "dos") else "\n"
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


def have(command):
    return shutil.which(command) is not None


def is_root():
    return hasattr(os, "geteuid") and os.geteuid() == 0
