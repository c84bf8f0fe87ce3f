"""The npm package's launcher, which runs the WASI modules under Node as the commands: it must
pass each name on as the user typed it, with the folder it was run in, give the command its own
name, hand back its exit status and add nothing of its own to either output stream."""

import os
import subprocess

import harness
from harness import HEADER, ToolTest, checksum, main, report, run_command, trailer

HEAD = bytes(range(HEADER))


class Launcher(ToolTest):
    def run_in(self, folder, *args, command=None):
        return run_command([*(command or harness.TOOL), *args], cwd=folder, stderr=subprocess.PIPE)

    def assertStampedIn(self, folder, name, p):
        """A run in `folder` on `name` stamped the file at `p`, and wrote nothing on standard error."""
        original = HEAD + os.urandom(1000 + len(name))
        with open(p, "wb") as f:
            f.write(original)
        result = self.run_in(folder, name)
        self.assertEqual((result.stdout, result.stderr, result.returncode),
                         (report(len(original), checksum(original)), b"", 0))
        self.assertEqual(self.content(p), original + trailer(checksum(original)))

    def test_names_as_typed(self):
        inner = os.path.join(self.dir, "a b", "ünï")
        os.makedirs(inner)
        for name, where, folder in (
                ("plain.bin", os.path.join(inner, "plain.bin"), inner),
                ("with space ü.bin", os.path.join(inner, "with space ü.bin"), inner),
                ("../up.bin", os.path.join(self.dir, "a b", "up.bin"), inner),
                ("../../a b/./ünï/../twice.bin", os.path.join(self.dir, "a b", "twice.bin"), inner),
                ("ünï/down.bin", os.path.join(inner, "down.bin"), os.path.join(self.dir, "a b")),
                (os.path.join(inner, "absolute.bin"), os.path.join(inner, "absolute.bin"), "/")):
            with self.subTest(name, folder=folder):
                self.assertStampedIn(folder, name, where)

    def test_a_missing_name_is_reported_as_typed(self):
        result = self.run_in(self.dir, "../no such ü")
        self.assertEqual(result.stdout, b"\nTOLVAREN: error opening file. open() (../no such \xc3\xbc)\n")
        self.assertEqual((result.stderr, result.returncode), (b"", 1))

    def test_each_command_by_its_own_name_and_status(self):
        for command, usage, status in ((harness.TOOL, b"\nUsage is: tolvaren <filename>\n", 1),
                                       (harness.CHECK, b"\nUsage is: tolvaren-check <filename>...\n", 2)):
            with self.subTest(usage):
                result = self.run_in(self.dir, command=command)
                self.assertEqual((result.stdout, result.stderr, result.returncode), (usage, b"", status))

    def test_a_mismatch_is_the_checks_status(self):
        p = self.make(HEAD + b"body" + b"\x00\x00")
        result = self.run_in(self.dir, p, command=harness.CHECK)
        self.assertEqual((result.stderr, result.returncode), (b"", 1))
        self.assertTrue(result.stdout.endswith(b"TOLVAREN 1.0 MISMATCH\n"), result.stdout)


if __name__ == "__main__":
    main(check=True)
