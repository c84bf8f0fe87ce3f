"""Makes the files that the loader's check is tested on (tests/verify_test.cpp), stamped by the
built tool and judged by the built tolvaren-check, so that the library is held to the commands'
own answers and not to a sum of its own test's.

    stamped_files.py --tool TOOL --check CHECK FOLDER

For every length from 0 to 300 bytes and a few large ones that line up with nothing, FOLDER gets
LENGTH.bin, random bytes, and LENGTH.stamped, a copy that the tool stamped; then one run of
tolvaren-check judges them all. Last comes FOLDER/stamped_files.txt, a line a length:

    LENGTH CHECKSUM BIN_VERDICT STAMPED_VERDICT

CHECKSUM is the one the tool reported for LENGTH.bin, in hexadecimal; a verdict is 1 where
tolvaren-check said OK, else 0 (a mismatch, or a file too short to carry a stamp).
"""

import argparse
import concurrent.futures
import os
import random
import re
import shlex
import shutil
import subprocess
import sys

LENGTHS = [*range(301), 70_056, 1_048_631, 5_000_011]
MANIFEST = "stamped_files.txt"


def stamp(tool, folder, length):
    """Writes LENGTH.bin and LENGTH.stamped; returns the checksum the tool reported."""
    content = random.Random(length).randbytes(length)
    for suffix in ("bin", "stamped"):
        with open(os.path.join(folder, f"{length}.{suffix}"), "wb") as f:
            f.write(content)
    result = subprocess.run([*tool, f"{length}.stamped"], cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            stdin=subprocess.DEVNULL, timeout=300)
    found = re.search(rb"CHECKSUM=\$([0-9a-f]+)", result.stdout)
    if result.returncode != 0 or not found:
        sys.exit(f"the tool did not stamp {length}.stamped (status {result.returncode}): {result.stdout!r}")
    return int(found.group(1), 16)


def verdicts(check, folder, names):
    """tolvaren-check's verdict on each of `names`, from one run: True where it said OK."""
    result = subprocess.run([*check, *names], cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            stdin=subprocess.DEVNULL, timeout=600, text=True)
    lines = dict(line.split(": ", 1) for line in result.stdout.splitlines() if ": " in line)
    missing = [name for name in names if name not in lines]
    if result.returncode not in (0, 1) or missing:
        sys.exit(f"tolvaren-check (status {result.returncode}) judged none of {missing[:5]}: {result.stdout[-2000:]}")
    return {name: lines[name].strip() == "OK" for name in names}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True, help="command that runs the tool")
    parser.add_argument("--check", required=True, help="command that runs tolvaren-check")
    parser.add_argument("folder")
    args = parser.parse_args()
    folder = os.path.abspath(args.folder)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    tool = shlex.split(args.tool)
    # An emulator starts slowly and runs on one core: a few runs at once.
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        checksums = list(pool.map(lambda length: stamp(tool, folder, length), LENGTHS))
    names = [f"{length}.{suffix}" for length in LENGTHS for suffix in ("bin", "stamped")]
    judged = verdicts(shlex.split(args.check), folder, names)
    with open(os.path.join(folder, MANIFEST + ".part"), "w") as f:
        for length, value in zip(LENGTHS, checksums):
            f.write(f"{length} {value:x} {int(judged[f'{length}.bin'])} {int(judged[f'{length}.stamped'])}\n")
    os.replace(os.path.join(folder, MANIFEST + ".part"), os.path.join(folder, MANIFEST))


if __name__ == "__main__":
    main()
