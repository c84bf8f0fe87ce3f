"""What only the DOS build meets: reads of DOS's 16-bit counts through a block that fits the
program's segment, the command tail as DOS hands it over, and a disk that DOS itself finds full.
Run with the DOSBox runner as the tool: --tool "dosbox_run.py TOLVAREN.COM"."""

import os
import random
import shutil
import subprocess

import harness
from harness import HEADER, ToolTest, checksum, main, report, run_command, text, trailer

RANDOM = random.Random(16)
BLOCK = harness.read_block()
CLUSTER = 512  # a 1.44 MB floppy's FAT12 cluster


class Reads(ToolTest):
    def test_bodies_around_the_block_and_the_16_bit_count(self):
        for body in (BLOCK - 1, BLOCK, BLOCK + 1, 0xFFFF, 0x10000, 0x10001, 3 << 20):
            with self.subTest(body=body):
                content = RANDOM.randbytes(HEADER + body)
                self.assertStamped(self.make(content, f"b{body}"), content)


class CommandTail(ToolTest):
    """The tail is the text typed after the program's name, spaces and all."""

    def run_tail(self, tail, p):
        # The runner's own option goes before the program; the path still mounts D:.
        return run_command([harness.TOOL[0], "--tail", tail, *harness.TOOL[1:], p])

    def test_words_between_spaces_and_tabs(self):
        for tail in ("  D:\\file.bin", "D:\\file.bin   ", "\tD:\\file.bin\t "):
            with self.subTest(tail=tail):
                original = b"H" * HEADER + b"tail"
                p = self.make(original)
                result = self.run_tail(tail, p)
                self.assertEqual(result.stdout, report(len(original), checksum(original)))
                self.assertEqual(result.returncode, 0)
                self.assertEqual(self.content(p), original + trailer(checksum(original)))

    def test_no_word_or_two_is_usage(self):
        for tail in ("", "   ", "D:\\file.bin D:\\file.bin", "D:\\file.bin\tx"):
            with self.subTest(tail=tail):
                original = b"H" * HEADER + b"tail"
                p = self.make(original)
                result = self.run_tail(tail, p)
                # DOS names the program by the full path it was started from.
                self.assertEqual(result.stdout, text("\nUsage is: C:\\TOLVAREN.COM <filename>\n"))
                self.assertEqual(result.returncode, 1)
                self.assertEqual(self.content(p), original)


class Floppy(ToolTest):
    """Files on a floppy image, through DOSBox's own FAT driver (imgmount) rather than a folder
    of this machine: its sectors, its clusters, and a disk that it finds full, where, as DOS
    does, it writes what fits and reports the rest unwritten. (A folder mounted with -freesize
    only reports that space: DOSBox writes past it.)"""

    def setUp(self):
        super().setUp()
        for tool in ("mkfs.fat", "mcopy", "mdir"):
            self.require(shutil.which(tool) is not None, f"{tool} is missing (dosfstools, mtools)")

    def mtools(self, *argv):
        return subprocess.run(argv, check=True, stdout=subprocess.PIPE, text=True).stdout

    def floppy(self, content, full=False):
        """A fresh floppy image holding `content` as F.BIN and, if `full`, a file that takes
        every cluster left."""
        image = self.path("floppy.img")
        if os.path.exists(image):
            os.remove(image)
        subprocess.run(["mkfs.fat", "-C", image, "1440"], check=True, stdout=subprocess.DEVNULL)
        self.mtools("mcopy", "-o", "-i", image, self.make(content, "f.bin"), "::F.BIN")
        if full:
            listing = self.mtools("mdir", "-i", image, "::").split("bytes free")[0].splitlines()[-1]
            free = int("".join(c for c in listing if c.isdigit()))
            self.mtools("mcopy", "-o", "-i", image, self.make(bytes(free), "fill.bin"), "::FILL.BIN")
            self.assertIn(" 0 bytes free", self.mtools("mdir", "-i", image, "::"))
        return image

    def run_on(self, image):
        return run_command([harness.TOOL[0], "--floppy", image, *harness.TOOL[1:], "A:\\F.BIN"])

    def on_floppy(self, image):
        after = self.path("after.bin")
        self.mtools("mcopy", "-o", "-n", "-i", image, "::F.BIN", after)
        return self.content(after)

    def test_stamps(self):
        # Within the first sector, short of a cluster's end, filling its last cluster (where
        # DOSBox's driver loses its place after a seek to the end), and across many clusters.
        for length in (300, 2000, 4 * CLUSTER, 70_000):
            with self.subTest(length=length):
                original = bytes(range(HEADER)) + RANDOM.randbytes(length - HEADER)
                image = self.floppy(original)
                result = self.run_on(image)
                self.assertEqual(result.stdout, report(length, checksum(original)))
                self.assertEqual(result.returncode, 0)
                self.assertEqual(self.on_floppy(image), original + trailer(checksum(original)))

    def test_the_trailer_does_not_fit(self):
        # The last cluster full, so that no new one can be had for the trailer.
        original = bytes(range(HEADER)) + RANDOM.randbytes(4 * CLUSTER - HEADER)
        image = self.floppy(original, full=True)
        result = self.run_on(image)
        self.assertEqual(result.stdout, report(len(original), checksum(original)) +
                         text("\nTOLVAREN: error writing file. (A:\\F.BIN)\n"))
        self.assertEqual(result.returncode, 255)
        self.assertEqual(self.on_floppy(image), original)


if __name__ == "__main__":
    main()
