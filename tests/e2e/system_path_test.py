"""The path that the Windows host hands to the system's wide calls, as printed by
tests/windows/system_path_check: one of 260 characters or more made whole, with the prefix that
lifts the old limit; a shorter one as it was given. wine opens a long path without the prefix,
so only the path itself shows whether a build on Windows would open it.
Run with the program as the tool: --tool "wine64 system_path_check.exe" --host windows."""

import os

import harness
from harness import ToolTest, main, run_command

MAX_PATH = 260
PREFIX = "\\\\?\\"
DEVICE = "\\\\.\\"


def units(path):
    """The length of `path` as Windows counts it, in UTF-16 code units."""
    return len(path.encode("utf-16-le")) // 2


class SystemPaths(ToolTest):
    def system_paths(self, *paths):
        """The folder the program ran in, as Windows names it, and what it made of each path.
        It runs in a folder of its own a few levels down, as a build's output folder lies."""
        folder = os.path.join(self.dir, *(f"level{k}" for k in range(6)))
        os.makedirs(folder, exist_ok=True)
        result = run_command([*harness.TOOL, *paths], cwd=folder)
        self.assertEqual(result.returncode, 0)
        lines = result.stdout.decode("utf-16-le").split("\n")
        self.assertEqual(lines[-1], "", "the output ends in a line break")
        return lines[0], lines[1:-1]

    def test_paths_against_the_limit(self):
        folder, _ = self.system_paths()
        self.assertEqual(folder[1:3], ":\\", "the program runs in a folder on a drive")
        self.require(units(folder) < 200, f"the scratch folder leaves no room below the limit: {folder}")
        drive = folder[:2]
        # Names that bring the whole path to one short of the limit, and to the limit itself.
        short_of = "s" * (MAX_PATH - 1 - units(f"{folder}\\.bin")) + ".bin"
        at = "t" * (MAX_PATH - units(f"{folder}\\.bin")) + ".bin"
        # Past the limit on its own, in folders of names that Windows allows (up to 255 each).
        parts = ("n" * 130, "m" * 130, "file.bin")
        slashed, long_name = "/".join(parts), "\\".join(parts)
        wide_name = "файл-" * 40 + "🙂.bin"  # the emoji takes two units
        cases = [
            ("file.bin", "file.bin"),
            ("NUL", "NUL"),
            (short_of, short_of),
            (at, f"{PREFIX}{folder}\\{at}"),
            (f"deep/er/{slashed}", f"{PREFIX}{folder}\\deep\\er\\{long_name}"),
            (f"gone/../{slashed}", f"{PREFIX}{folder}\\{long_name}"),
            (wide_name, f"{PREFIX}{folder}\\{wide_name}"),
            (f"{drive}/top/{slashed}", f"{PREFIX}{drive}\\top\\{long_name}"),
            (f"\\\\server\\share\\{long_name}", f"{PREFIX}UNC\\server\\share\\{long_name}"),
            (f"{PREFIX}{folder}\\{long_name}", f"{PREFIX}{folder}\\{long_name}"),
            # A device path names the system's namespace already: taken for a UNC path, it would
            # become \\?\UNC\.\..., a share on a server named ".".
            (f"{DEVICE}{folder}\\{long_name}", f"{DEVICE}{folder}\\{long_name}"),
        ]
        self.assertEqual(units(f"{folder}\\{short_of}"), MAX_PATH - 1)
        self.assertEqual(units(f"{folder}\\{at}"), MAX_PATH)
        _, got = self.system_paths(*(given for given, _ in cases))
        self.assertEqual(len(got), len(cases))
        for (given, expected), path in zip(cases, got):
            with self.subTest(given=given[:40]):
                self.assertEqual(path, expected)


if __name__ == "__main__":
    main()
