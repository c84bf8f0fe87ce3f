"""The command line of a test suite that runs as a program of its own, outside the end-to-end
harness: its own words first, then unittest's; and the status 77, which CTest takes for a suite
skipped, where a program it needs is missing."""

import shutil
import sys

SKIP = 77


def take_arguments(count, needed):
    """The suite's own `count` words, taken off the front of the command line so that unittest
    reads the rest. Where a program in `needed` is missing, says so and exits with SKIP."""
    words = [sys.argv.pop(1) for _ in range(count)]
    for tool in needed:
        if not shutil.which(tool):
            print(f"SKIPPED: {tool} is not installed")
            raise SystemExit(SKIP)
    return words
