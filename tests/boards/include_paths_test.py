#!/usr/bin/env python3
"""Passes only when no firmware's compile line reaches a header it should not.

    include_paths_test.py --installed ROOT... -- COMPILE_COMMANDS_JSON...

A cross compiler given the host's include folder takes the host's headers: avr-g++ then reads
glibc's <stdint.h>, where uint32_t is 16 bits, and the firmware still builds. So every include
folder of every compile line (-I, -isystem, -iquote, -idirafter) must lie outside /usr/include
and /usr/local/include, and inside an installed tree (each ROOT: a prefix, or /usr as staged
with DESTDIR) only under its share/tolvaren-verify, the library's own folder: the tree's
include folder is the host's /usr/include once the package is installed there."""
import argparse
import json
import os
import shlex
import sys

HOST_FOLDERS = ("/usr/include", "/usr/local/include")
INCLUDE_OPTIONS = ("-I", "-isystem", "-iquote", "-idirafter")


def include_folders(arguments, directory):
    """The include folders that ARGUMENTS, run in DIRECTORY, name: "-I dir" and "-Idir" alike."""
    folders = []
    arguments = iter(arguments)
    for argument in arguments:
        option = next((option for option in INCLUDE_OPTIONS if argument.startswith(option)), None)
        if option == argument:
            folders.append(next(arguments, ""))
        elif option:
            folders.append(argument[len(option):])
    return [os.path.normpath(os.path.join(directory, folder)) for folder in folders]


def within(path, folder):
    return path == folder or path.startswith(folder.rstrip("/") + "/")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--installed", nargs="+", required=True)
    parser.add_argument("databases", nargs="+")
    args = parser.parse_args()
    installed = [os.path.normpath(root) for root in args.installed]
    failures = 0
    lines = 0
    for database in args.databases:
        with open(database) as commands:
            entries = json.load(commands)
        for entry in entries:
            arguments = entry.get("arguments") or shlex.split(entry["command"])
            lines += 1
            for folder in include_folders(arguments, entry["directory"]):
                host = any(within(folder, host) for host in HOST_FOLDERS)
                stray = any(within(folder, root) and not within(folder, os.path.join(root, "share", "tolvaren-verify"))
                            for root in installed)
                if host or stray:
                    failures += 1
                    print(f"FAIL {entry['file']} ({database}): {folder}")
    print(f"{lines} compile lines in {len(args.databases)} builds, {failures} folders they should not reach")
    if not lines:
        sys.exit("FAILED: no compile line to check")
    if failures:
        sys.exit(f"FAILED: {failures} include folders above")


if __name__ == "__main__":
    main()
