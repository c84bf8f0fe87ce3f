"""What the tool does with ordinary files, and how it refuses what it cannot stamp."""

import os
import random
import socket
import stat
import subprocess
import tempfile

from harness import (DATED_2041, HEADER, ToolTest, bytes_per_thread, checksum, have, is_root, main, on_dos_host,
                     on_posix_host, on_posix_system, on_wasi_host, read_block, report, run_command, text, trailer)
from traced import run_past_4_gib


def body_summing_to(value):
    """A body whose bytes add up to `value`."""
    return bytes([0xFF] * (value // 0xFF) + ([value % 0xFF] if value % 0xFF else []))


HEAD = bytes(range(HEADER))
RANDOM = random.Random(2026)

# Files that stamp normally: what the report says and what lands behind the last byte follow
# from the content by the file format's own definition.
STAMPS = {
    "worked_example": b"H" * HEADER + b"\x41" * 245,
    "empty": b"",
    "shorter_than_header": HEAD[:30],
    "header_only": HEAD,
    "one_body_byte": HEAD + b"\xc8",
    "sum_ffff": HEAD + b"\xff" * 257,
    "sum_wraps": HEAD + b"\xff" * 258,
    "high_bytes": HEAD + bytes(range(0x80, 0x100)),
    "trailer_bytes_0d_0a": HEAD + body_summing_to(0x0D0A),
    "trailer_bytes_0a_0d": HEAD + body_summing_to(0x0A0D),
    "over_64k": HEAD + RANDOM.randbytes(70_000),
    "over_block": HEAD + RANDOM.randbytes(read_block() * 3 + 5),
    # Long enough to be read on two threads after the probe that times both ways of reading, and
    # of a length that is a multiple of nothing: the probe's windows end inside a stripe.
    "odd_length_on_two_threads": HEAD + RANDOM.randbytes(2 * bytes_per_thread() + 3_222_787),
}


class Stamps(ToolTest):
    def test_table(self):
        for k, (name, content) in enumerate(STAMPS.items()):
            with self.subTest(name):
                self.assertStamped(self.make(content, f"stamp{k}"), content)

    def test_worked_example(self):
        p = self.make(b"H" * HEADER + b"\x41" * 245)
        result = self.run_tool(p)
        self.assertEqual(result.stdout, text("\n\n\nTOLVAREN 1.0 FILESIZE=300\nTOLVAREN 1.0 CHECKSUM=$3e35\n"))
        self.assertEqual(result.returncode, 0)
        self.assertEqual(self.content(p)[-2:], b"\x35\x3e")
        self.assertEqual(len(self.content(p)), 302)

    def test_header_is_not_summed(self):
        body = RANDOM.randbytes(500)
        a = self.run_tool(self.make(b"\x00" * HEADER + body, "a")).stdout
        b = self.run_tool(self.make(b"\xff" * HEADER + body, "b")).stdout
        self.assertEqual(a, b)

    def test_second_run_sums_the_first_trailer(self):
        original = HEAD + b"\x10\x20\x30"
        p = self.make(original)
        self.assertStamped(p, original)
        once = self.content(p)
        self.assertStamped(p, once)
        self.assertEqual(len(self.content(p)), len(original) + 4)

    def test_file_dated_2041(self):
        original = HEAD + RANDOM.randbytes(1001)
        p = self.make(original)
        os.utime(p, (DATED_2041, DATED_2041))
        self.assertStamped(p, original)

    def test_sparse_files_past_2_and_4_gib(self):
        self.require(not on_dos_host(), "DOS seeks no further than 2 GiB - 1")
        for size in (2**31 + 10, 2**32 + 100, 2**32 + 2**20 + 7):
            with self.subTest(size=size):
                p = self.path(f"sparse-{size}")
                tail = bytes([0x80, 0xFF, 0x01, 0x7F])
                with open(p, "wb") as f:
                    f.write(HEAD)
                    f.seek(size - len(tail))
                    f.write(tail)
                result = run_past_4_gib(self, self.command(), p, size)
                value = sum(tail) & 0xFFFF
                self.assertEqual(result.stdout, report(size, value))
                self.assertEqual(result.returncode, 0)
                self.assertEqual(os.path.getsize(p), size + 2)
                with open(p, "rb") as f:
                    f.seek(size - len(tail))
                    self.assertEqual(f.read(), tail + trailer(value))
                os.remove(p)


class Refusals(ToolTest):
    """Every run that ends early says why, exits 1 and writes nothing."""

    def assertRefused(self, result, message):
        self.assertEqual(result.stdout, text(message))
        self.assertEqual(result.returncode, 1)

    def test_usage(self):
        for args in ((), ("a", "b")):
            with self.subTest(args=args):
                result = self.run_tool(*args)
                self.assertEqual(result.returncode, 1)
                out = result.stdout
                self.assertTrue(out.startswith(text("\nUsage is: ")), out)
                self.assertTrue(out.endswith(text(" <filename>\n")), out)
                # DOS gives the name in capitals.
                self.assertIn(b"tolvaren", out.lower())
        self.assertEqual(os.listdir(self.dir), [])

    def test_missing_file_is_not_created(self):
        p = self.path("missing")
        self.assertRefused(self.run_tool(p), f"\nTOLVAREN: error opening file. open() ({p})\n")
        self.assertFalse(os.path.exists(p))

    def test_directory(self):
        p = self.path("folder")
        os.mkdir(p)
        self.assertRefused(self.run_tool(p), f"\nTOLVAREN: error opening file. open() ({p})\n")

    def test_body_too_long_to_number_its_stripes(self):
        # The readers number a body's 4 MiB stripes in 32 bits: a body past 16 PiB is refused at
        # once, not summed wrong after days. It takes a file system that holds so large a sparse
        # file: tmpfs does, ext4 stops at 16 TiB.
        self.require(not on_wasi_host(), "the WASI reader reads on one thread, in no stripes: it would sum all 17 PiB")
        self.require(on_posix_system(), "needs a tmpfs folder, /dev/shm, for a sparse file past 16 PiB")
        size = 17 * 2**50 + 3
        try:
            folder = tempfile.TemporaryDirectory(dir="/dev/shm")
        except OSError as e:
            self.skipTest(f"no folder in /dev/shm: {e}")
        with folder as where:
            p = os.path.join(where, "huge.bin")
            with open(p, "wb") as f:
                f.write(HEAD + b"\x01")
                try:
                    f.truncate(size)
                except OSError as e:
                    self.skipTest(f"/dev/shm holds no file of 17 PiB: {e}")
            self.assertRefused(self.run_tool(p), f"\n\n\nTOLVAREN: error reading file. ({p})\n")
            self.assertEqual(os.path.getsize(p), size)

    def test_fifo_socket_and_device_are_not_regular_files(self):
        self.require(on_posix_system(), "FIFOs, sockets and /dev exist only on a POSIX system")
        fifo = self.path("fifo")
        os.mkfifo(fifo)
        sock_path = self.path("socket")
        sock = socket.socket(socket.AF_UNIX)
        sock.bind(sock_path)
        self.addCleanup(sock.close)
        for p in (fifo, sock_path, "/dev/null", "/dev/zero"):
            with self.subTest(p):
                # A blocked open would hang here, so the run has a short deadline.
                result = self.run_tool(p, timeout=10)
                self.assertRefused(result, f"\nTOLVAREN: error opening file. open() ({p})\n")
        self.assertTrue(stat.S_ISFIFO(os.stat(fifo).st_mode))

    def test_dos_devices_are_not_regular_files(self):
        self.require(not on_posix_system(), "NUL and CON are devices only on Windows and DOS")
        for device in ("NUL", "CON"):
            with self.subTest(device):
                self.assertRefused(self.run_tool(device, timeout=30),
                                   f"\nTOLVAREN: error opening file. open() ({device})\n")

    def test_readable_but_not_writable(self):
        original = HEAD + b"body"
        p = self.make(original)
        os.chmod(p, 0o444)
        if is_root() and not on_posix_system():
            self.skipTest("running as root: a read-only mode does not stop this host from writing")
        result = run_command(self.unprivileged(self.command(p)))
        self.assertRefused(result, "\n\n\n error opening file.\n")
        self.assertEqual(self.content(p), original)

    def test_not_writable_is_refused_before_the_body_is_read(self):
        # A body of several read blocks, on every core: traced, no call may read, map or copy
        # a byte of the file before the open for writing is refused.
        self.require(on_posix_host(), "needs strace, which follows the file by its path: a WASI runtime "
                                     "opens it by another, relative to a preopened folder")
        self.require(have("strace"), "strace is not installed")
        original = HEAD + RANDOM.randbytes(read_block() * 5 + 4321)
        p = self.make(original)
        os.chmod(p, 0o444)
        log = self.path("strace.log")
        strace = ("strace", "-f", "-qq", "-o", log, "-P", p)
        result = run_command([*strace, *self.unprivileged(self.command(p))])
        self.assertRefused(result, "\n\n\n error opening file.\n")
        self.assertEqual(self.content(p), original)
        with open(log) as f:
            calls = [line.split(None, 1)[1] for line in f.read().splitlines() if "(" in line]
        refused = [k for k, call in enumerate(calls) if call.startswith("openat(") and "O_WRONLY" in call]
        self.assertEqual(len(refused), 1, calls)
        self.assertIn("EACCES", calls[refused[0]])
        reads = [call for call in calls if call.startswith(("read", "pread", "mmap", "sendfile", "copy_file_range"))]
        self.assertEqual(reads, [])

    def test_read_stream_cannot_be_opened(self):
        self.require(on_posix_host(), "needs strace, which follows the file by its path: a WASI runtime "
                                     "opens it by another, relative to a preopened folder")
        self.require(have("strace"), "strace is not installed")
        original = HEAD + b"body"
        p = self.make(original)
        # The second open of the path is made to fail; the first, which measures it, succeeds.
        strace = ("strace", "-qq", "-o", os.devnull, "-P", p, "-e", "trace=openat",
                  "-e", "inject=openat:error=EACCES:when=2")
        result = self.run_tool(p, prefix=strace)
        self.assertRefused(result, f"\nChecksum: error opening file. ({p})\n")
        self.assertEqual(self.content(p), original)


if __name__ == "__main__":
    main()
