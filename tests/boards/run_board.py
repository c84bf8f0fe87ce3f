#!/usr/bin/env python3
"""Runs a program on an emulated board and passes only when it ends as a finished run does.

    run_board.py [--timeout S] [--stops] -- QEMU ARGUMENT...

An emulator reports success whatever the program did: qemu exits 0 when a board stops for any
reason, prints nothing when the program never reached its output, and runs on forever when the
program is lost. So the run passes only when its last line is "N passed, 0 failed" with N > 0,
printed within the time allowed, and (but for --stops) qemu's own status is 0, which a
Cortex-M board's semihosting exit sets from the program's. --stops is for a board that cannot
end qemu (the AVR, which stops with interrupts off): qemu is ended once that line is in.
Everything the board printed is shown."""
import argparse
import re
import subprocess
import sys
import threading

FINAL_LINE = re.compile(r"^(\d+) passed, (\d+) failed$")


def run(command, timeout, stops, until=FINAL_LINE):
    """Runs COMMAND, returning (lines, status, ended in time): the lines it printed up to the
    first that matches UNTIL (which ends it, with --stops), qemu's status (None where it was
    ended), and whether it finished or printed that line before TIMEOUT seconds."""
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True, errors="replace")
    lines = []
    seen = threading.Event()

    def read():
        for line in process.stdout:
            line = line.rstrip("\r\n")
            lines.append(line)
            print(line, flush=True)
            if until.match(line):
                seen.set()
                if stops:
                    process.kill()
        seen.set()

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    in_time = seen.wait(timeout)
    if not in_time or stops:
        process.kill()
    status = process.wait()
    reader.join(5)
    return lines, (None if stops else status), in_time


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--timeout", type=float, default=300)
    parser.add_argument("--stops", action="store_true", help="the board cannot end qemu: end it after the last line")
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()
    lines, status, in_time = run(args.command, args.timeout, args.stops)
    if not in_time:
        sys.exit(f"FAILED: no end within {args.timeout:g} s (the last line must be 'N passed, 0 failed')")
    final = FINAL_LINE.match(lines[-1]) if lines else None
    if not final:
        sys.exit("FAILED: the program's last line is not 'N passed, M failed'" if lines else
                 "FAILED: the board printed nothing")
    passed, failed = int(final.group(1)), int(final.group(2))
    if failed or not passed:
        sys.exit(f"FAILED: {failed} checks failed, {passed} passed")
    if status not in (None, 0):
        sys.exit(f"FAILED: qemu exited with status {status}")


if __name__ == "__main__":
    main()
