"""Runs of the tool on one file take turns: started together, N runs end as N runs one after
another would, and a run that finds the file locked waits for it."""

import os
import random
import signal
import subprocess
import time

from harness import HEADER, ToolTest, bytes_per_thread, checksum, have, main, on_posix_host, report, trailer

RANDOM = random.Random(9)

# Sizes that matter: no body at all, a header cut short, a body of a few bytes, a body that
# takes many reads, on two threads where the machine has the cores.
STARTS = {
    "empty": b"",
    "within_header": RANDOM.randbytes(30),
    "few_bytes": RANDOM.randbytes(HEADER + 5),
    "two_threads": RANDOM.randbytes(2 * bytes_per_thread() + 1_048_583),
}


def read_lines(path):
    with open(path) as f:
        return f.read().splitlines()


def blocked_on(line):
    """The file (major and minor device number, inode) that a line of /proc/locks shows a flock
    request waiting for, or None. A waiting request reads `N: -> FLOCK ADVISORY WRITE PID
    MAJOR:MINOR:INODE START END`, the numbers of the device in hexadecimal."""
    fields = line.split()
    if fields[1:3] != ["->", "FLOCK"] or len(fields) < 7:
        return None
    major, minor, inode = fields[6].split(":")
    return int(major, 16), int(minor, 16), int(inode)


class TogetherTest(ToolTest):
    def start_together(self, p, runs):
        """Starts `runs` runs of the tool on `p` held at one gate, opens the gate, and returns
        the finished runs. Each waits in its shell for one line of a pipe, and the lines are
        written all at once, so that the runs start within a moment of each other."""
        gate = self.path("gate")
        os.mkfifo(gate)
        # Held open for reading and writing, the gate never blocks a shell's open.
        keep = os.open(gate, os.O_RDWR)
        try:
            procs = [subprocess.Popen(["sh", "-c", 'read line < "$0"; exec "$@"', gate, *self.command(p)],
                                      stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
                     for _ in range(runs)]
            os.write(keep, b"\n" * runs)
            outcomes = [(proc.communicate(timeout=300)[0], proc.returncode) for proc in procs]
        finally:
            os.close(keep)
        os.remove(gate)
        return outcomes

    def assertChained(self, original, stamped, outcomes):
        """Every run exited 0 with a report of its own turn, and every trailer in the chain is
        the sum of the bytes before it."""
        runs = len(outcomes)
        self.assertEqual(len(stamped), len(original) + 2 * runs)
        expected = set()
        for k in range(runs):
            length = len(original) + 2 * k
            value = checksum(stamped[:length])
            self.assertEqual(stamped[length:length + 2], trailer(value), f"trailer {k}")
            expected.add(report(length, value))
        self.assertEqual([status for _, status in outcomes], [0] * runs)
        self.assertEqual({out for out, _ in outcomes}, expected)


class Together(TogetherTest):
    def test_runs_started_together_take_turns(self):
        runs = 24 if on_posix_host() else 6
        for name, original in STARTS.items():
            with self.subTest(name):
                p = self.make(original, name)
                outcomes = self.start_together(p, runs)
                self.assertChained(original, self.content(p), outcomes)


class Waits(ToolTest):
    """The test holds the lock itself, as an earlier run would."""

    def setUp(self):
        super().setUp()
        self.require(on_posix_host(), "the test takes its lock through POSIX flock")
        import fcntl  # pylint: disable=import-outside-toplevel
        self.fcntl = fcntl

    def held(self, content, name="file.bin"):
        p = self.make(content, name)
        holder = open(p, "rb")  # pylint: disable=consider-using-with
        self.addCleanup(holder.close)
        self.fcntl.flock(holder, self.fcntl.LOCK_EX)
        proc = subprocess.Popen(self.command(p), stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        self.addCleanup(proc.kill)
        self.wait_until_blocked(holder, proc)
        self.assertEqual(self.content(p), content)
        return p, holder, proc

    def wait_until_blocked(self, holder, proc):
        """Returns once the tool waits in flock for the lock that `holder` holds: it asks for
        the lock without waiting first and sets up its interrupt handlers before it waits, so
        from then on an interrupt meets the handlers. The kernel lists a waiting request in
        /proc/locks, marked `->`, on the file's device and inode; a tool under qemu-user asks
        the kernel itself, through the emulator. A busy machine or a slow emulator may take many
        seconds to get the tool there. Where there is no /proc/locks (macOS), a fixed wait."""
        if not os.path.exists("/proc/locks"):
            time.sleep(0.5)
            self.assertIsNone(proc.poll(), "the tool did not wait for the lock")
            return
        st = os.fstat(holder.fileno())
        file_id = (os.major(st.st_dev), os.minor(st.st_dev), st.st_ino)
        deadline = time.monotonic() + 60
        while not any(blocked_on(line) == file_id for line in read_lines("/proc/locks")):
            self.assertIsNone(proc.poll(), "the tool did not wait for the lock")
            if time.monotonic() > deadline:
                self.fail("after 60 s the tool still did not wait for the lock: /proc/locks shows "
                          f"no request waiting for the file's lock ({file_id[0]:02x}:{file_id[1]:02x}:{file_id[2]})")
            time.sleep(0.01)

    def test_waits_for_the_lock_then_stamps(self):
        original = HEADER * b"h" + b"waited"
        p, holder, proc = self.held(original)
        # What the tool finds once it has the lock is what it stamps, as after an earlier run.
        with open(p, "ab") as f:
            f.write(b"+")
        self.fcntl.flock(holder, self.fcntl.LOCK_UN)
        out, _ = proc.communicate(timeout=60)
        grown = original + b"+"
        self.assertEqual(out, report(len(grown), checksum(grown)))
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(self.content(p), grown + trailer(checksum(grown)))

    def test_interrupt_while_waiting(self):
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(sig.name):
                original = HEADER * b"h" + b"interrupted"
                p, _, proc = self.held(original, sig.name)
                proc.send_signal(sig)
                out, _ = proc.communicate(timeout=60)
                self.assertEqual(proc.returncode, 1)
                self.assertEqual(out, b"")
                self.assertEqual(self.content(p), original)

    def test_a_file_that_cannot_be_locked_is_stamped_unlocked(self):
        self.require(have("strace"), "strace is not installed")
        for error in ("ENOLCK", "EOPNOTSUPP", "EINVAL"):
            with self.subTest(error):
                original = HEADER * b"h" + error.encode()
                p = self.make(original, error)
                result = self.run_tool(p, prefix=("strace", "-qq", "-o", os.devnull, "-e", "trace=flock",
                                                  "-e", f"inject=flock:error={error}"))
                self.assertEqual(result.stdout, report(len(original), checksum(original)))
                self.assertEqual(result.returncode, 0)
                self.assertEqual(self.content(p), original + trailer(checksum(original)))


if __name__ == "__main__":
    main()
