"""tolvaren-check on files that tolvaren has just stamped, and on files whose stamp is damaged."""

import os
import random

import harness
from harness import (DATED_2041, HEADER, ToolTest, checksum, on_dos_host, on_posix_host, on_posix_system,
                     run_command, text)
from traced import run_past_4_gib

BLOCK = harness.read_block()
RANDOM = random.Random(66)


def verdict(size, stored, computed):
    word = "OK" if stored == computed else "MISMATCH"
    return text(f"\n\n\nTOLVAREN 1.0 FILESIZE={size}\nTOLVAREN 1.0 STORED=${stored:x}"
                f"\nTOLVAREN 1.0 COMPUTED=${computed:x}\nTOLVAREN 1.0 {word}\n")


class CheckTest(ToolTest):
    def check(self, *args, **kwargs):
        return run_command([*harness.CHECK, *args], **kwargs)

    def stamped(self, content, name="file.bin"):
        p = self.make(content, name)
        self.assertEqual(self.run_tool(p).returncode, 0)
        return p

    def assertVerdict(self, p, status):
        stamped = self.content(p)
        body, stored = stamped[:-2], stamped[-2] | stamped[-1] << 8
        result = self.check(p)
        self.assertEqual(result.stdout, verdict(len(stamped), stored, checksum(body)))
        self.assertEqual(result.returncode, status)


class FreshStamps(CheckTest):
    def test_every_fresh_stamp_verifies(self):
        lengths = (0, 1, 2, HEADER - 1, HEADER, HEADER + 1, HEADER + 2, HEADER + BLOCK - 1,
                   HEADER + BLOCK, HEADER + BLOCK + 1, HEADER + (9 << 20))
        if not on_dos_host():
            # Read on two threads, where the machine has the cores; DOS reads on one.
            lengths += (HEADER + 2 * harness.bytes_per_thread() + 4_321,)
        for length in lengths:
            with self.subTest(length=length):
                p = self.stamped(RANDOM.randbytes(length), f"f{length}")
                before = os.stat(p)
                self.assertVerdict(p, 0)
                after = os.stat(p)
                self.assertEqual((after.st_size, after.st_mtime_ns), (before.st_size, before.st_mtime_ns))

    def test_large_sparse_file_verifies(self):
        self.require(not on_dos_host(), "DOS seeks no further than 2 GiB - 1")
        p = self.path("sparse")
        tail = b"\x99\x01\xfe"
        with open(p, "wb") as f:
            f.write(b"H" * HEADER)
            f.seek(2**32 + 12345)
            f.write(tail)
        size = os.path.getsize(p)
        self.assertEqual(run_past_4_gib(self, self.command(), p, size).returncode, 0)
        # Too large to read into this process: the body is zeros but for its last bytes.
        value = sum(tail)
        result = run_past_4_gib(self, harness.CHECK, p, size)
        self.assertEqual(result.stdout, verdict(size + 2, value, value))
        self.assertEqual(result.returncode, 0)

    def test_file_dated_2041_verifies(self):
        p = self.stamped(b"H" * HEADER + RANDOM.randbytes(777))
        os.utime(p, (DATED_2041, DATED_2041))
        self.assertVerdict(p, 0)
        self.assertEqual(os.stat(p).st_mtime, DATED_2041)

    def test_stamped_twice_verifies(self):
        p = self.stamped(b"H" * HEADER + b"twice")
        self.assertEqual(self.run_tool(p).returncode, 0)
        self.assertVerdict(p, 0)

    def test_header_change_still_verifies(self):
        p = self.stamped(b"H" * HEADER + RANDOM.randbytes(300))
        content = bytearray(self.content(p))
        content[0:HEADER] = bytes(HEADER)
        self.make(bytes(content))
        self.assertVerdict(p, 0)


class DamagedStamps(CheckTest):
    def damaged(self, damage):
        original = b"H" * HEADER + bytes(range(1, 201))
        p = self.stamped(original)
        content = bytearray(self.content(p))
        damage(content)
        self.make(bytes(content))
        return p

    def test_damage_is_a_mismatch(self):
        def flip_body_bit(c): c[HEADER + 100] ^= 0x04
        def flip_trailer_bit(c): c[-1] ^= 0x80
        def truncate(c): del c[-1]

        for damage in (flip_body_bit, flip_trailer_bit, truncate):
            with self.subTest(damage.__name__):
                self.assertVerdict(self.damaged(damage), 1)

    def test_too_short_to_carry_a_stamp(self):
        for content in (b"", b"x"):
            with self.subTest(length=len(content)):
                p = self.make(content)
                result = self.check(p)
                self.assertEqual(result.stdout, text(f"\nTOLVAREN: file too short to carry a stamp. ({p})\n"))
                self.assertEqual(result.returncode, 1)


class Unreadable(CheckTest):
    def assertCannot(self, p, **kwargs):
        result = self.check(p, **kwargs)
        self.assertEqual(result.returncode, 2, result.stdout)
        self.assertIn(text(f"({p})\n"), result.stdout)

    def test_usage(self):
        result = self.check()
        self.assertEqual(result.returncode, 2)
        self.assertTrue(result.stdout.startswith(text("\nUsage is: ")))
        self.assertTrue(result.stdout.endswith(text(" <filename>...\n")))

    def test_missing_and_folder(self):
        self.assertCannot(self.path("missing"))
        os.mkdir(self.path("folder"))
        self.assertCannot(self.path("folder"))

    def test_fifo_does_not_block(self):
        self.require(on_posix_system(), "FIFOs exist only on a POSIX system")
        os.mkfifo(self.path("fifo"))
        self.assertCannot(self.path("fifo"), timeout=10)

    def test_unreadable_file(self):
        self.require(on_posix_system(), "permission bits do not bind this host's files")
        p = self.stamped(b"H" * HEADER + b"secret")
        os.chmod(p, 0)
        result = run_command(self.unprivileged([*harness.CHECK, p]))
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stdout, text(f"\nTOLVAREN: error opening file. open() ({p})\n"))


class ManyFiles(CheckTest):
    """Several files: a line each, in order, every file checked, the worst outcome the status."""

    def line(self, p):
        """The line the command must print for `p`, from the file's bytes, or None if missing."""
        if not os.path.exists(p):
            return f"{p}: error opening file.\n"
        content = self.content(p)
        if len(content) < 2:
            return f"{p}: file too short to carry a stamp.\n"
        stored, computed = content[-2] | content[-1] << 8, checksum(content[:-2])
        if stored == computed:
            return f"{p}: OK\n"
        return f"{p}: MISMATCH (stored ${stored:x}, computed ${computed:x})\n"

    def test_table(self):
        good = [self.stamped(b"H" * HEADER + RANDOM.randbytes(n), f"g{n}") for n in (0, 10, BLOCK + 3)]
        damaged = self.stamped(b"H" * HEADER + b"damaged", "damaged")
        with open(damaged, "r+b") as f:
            f.seek(HEADER)
            f.write(b"D")
        short = self.make(b"x", "short")
        missing = self.path("missing")
        cases = (
            ("all OK", good, 0),
            ("one damaged", [good[0], damaged, good[1]], 1),
            ("one too short", [short, *good], 1),
            ("one missing, the rest still checked", [good[0], missing, damaged, good[2]], 2),
            ("a name twice", [good[1], good[1]], 0),
        )
        for name, files, status in cases:
            with self.subTest(name):
                result = self.check(*files)
                self.assertEqual(result.stdout, text("".join(self.line(p) for p in files)))
                self.assertEqual(result.returncode, status)


class Names(CheckTest):
    """Names beyond ASCII and the old 260-character path limit stamp, check and show as they are."""

    NAMES = {
        "cyrillic": "прошивка.bin",
        "cjk": "固件.bin",
        "spaces": "ファーム ウェア.bin",
        "astral": "émoji-🙂.bin",
    }
    # Five folders of 60 characters put every path past 300 characters.
    DEEP = os.path.join(*["d" * 60] * 5)

    def setUp(self):
        super().setUp()
        self.require(not on_dos_host(), "DOS names are 8.3 names in the OEM code page")

    def assertStampsAndChecks(self, name, **kwargs):
        """Stamps `name` (a path from the folder that the commands run in) and checks it."""
        original = b"H" * HEADER + name.encode()
        p = os.path.join(kwargs.get("cwd", ""), name)
        self.make(original, p)
        value = checksum(original)
        result = self.run_tool(name, **kwargs)
        self.assertEqual(result.stdout, harness.report(len(original), value))
        self.assertEqual(result.returncode, 0)
        self.assertEqual(self.content(p), original + harness.trailer(value))
        result = self.check(name, **kwargs)
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_names_stamp_and_check(self):
        for label, name in self.NAMES.items():
            with self.subTest(label):
                self.assertStampsAndChecks(self.path(name))

    def test_paths_past_260_characters(self):
        os.makedirs(self.path(self.DEEP))
        with self.subTest("absolute"):
            self.assertStampsAndChecks(self.path(os.path.join(self.DEEP, "абсолютный.bin")))
        with self.subTest("relative"):
            self.assertStampsAndChecks(os.path.join(self.DEEP, "相对.bin"), cwd=self.dir)

    def test_missing_name_is_shown_as_it_is(self):
        for label, name in self.NAMES.items():
            with self.subTest(label):
                p = self.path("missing-" + name)
                message = f"\nTOLVAREN: error opening file. open() ({p})\n"
                for command, status in ((self.run_tool, 1), (self.check, 2)):
                    result = command(p)
                    self.assertEqual(result.stdout, text(message))
                    self.assertEqual(result.returncode, status)
                self.assertFalse(os.path.exists(p))


if __name__ == "__main__":
    harness.main(check=True)
