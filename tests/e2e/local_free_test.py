"""Each command's own calls to LocalFree, read from wine's relay trace: every one must return
NULL, which is how LocalFree says it freed the block. wine refuses a pointer its heap did not hand
out and goes on, so the output and the exit status stay right; Windows may end the process for it
once the stamp has landed. Only the call's own answer shows the fault here.
Run with --tool "wine64 tolvaren.exe" --check "wine64 tolvaren-check.exe" --host windows."""

import os
import re
import struct

import harness
from harness import HEADER, ToolTest, run_command


# +pid puts the process before each line's thread: a run may start a service of wine's, whose
# lines land in the same trace, and wine's own programs load at the address the tool's does.
TRACE = "+pid,+loaddll,+relay"
LOADED = re.compile(r'(?P<pid>[0-9a-f]+):[0-9a-f]+:trace:loaddll:\w+ Loaded L"(?P<path>[^"]*)" '
                    r"at (?P<base>[0-9A-Fa-f]+): native")
CALL = re.compile(r"(?P<pid>[0-9a-f]+):(?P<tid>[0-9a-f]+):Call KERNEL32\.LocalFree\((?P<block>[0-9a-f]+)\) "
                  r"ret=(?P<caller>[0-9a-f]+)")
RET = re.compile(r"(?P<pid>[0-9a-f]+):(?P<tid>[0-9a-f]+):Ret  KERNEL32\.LocalFree\(\) "
                 r"retval=(?P<value>[0-9a-f]+) ret=(?P<caller>[0-9a-f]+)")


def image_size(program):
    """How much of the address space the executable at `program` takes once loaded (SizeOfImage)."""
    with open(program, "rb") as f:
        data = f.read(4096)
    (pe,) = struct.unpack_from("<I", data, 0x3C)
    (size,) = struct.unpack_from("<I", data, pe + 24 + 56)
    return size


def own_frees(trace, program):
    """The calls to LocalFree that the code of `program` made, as (block, value returned) in the
    order made, and the blocks of the calls that never returned, from the trace of its run."""
    name = os.path.basename(program).lower()
    size = image_size(program)
    pid, base = None, None
    pending, frees = {}, []
    with open(trace, errors="replace") as f:
        for line in f:
            if pid is None:
                if (m := LOADED.match(line)) and m["path"].replace("\\\\", "\\").lower().endswith("\\" + name):
                    pid, base = m["pid"], int(m["base"], 16)
                continue
            if not line.startswith(f"{pid}:") or "KERNEL32.LocalFree" not in line:
                continue
            # Calls from wine's own DLLs, which free blocks of their own, answer to others.
            if (m := CALL.match(line)) and base <= int(m["caller"], 16) < base + size:
                pending[m["tid"]] = m["block"]
            elif (m := RET.match(line)) and m["tid"] in pending:
                frees.append((pending.pop(m["tid"]), int(m["value"], 16)))
    return frees, sorted(pending.values())


class LocalFrees(ToolTest):
    def test_every_free_of_either_command_succeeds(self):
        p = self.make(b"H" * HEADER + os.urandom(1_289))
        # tolvaren stamps the file and tolvaren-check then finds the stamp right: each did its work.
        for command in (harness.TOOL, harness.CHECK):
            program = command[-1]
            with self.subTest(program=os.path.basename(program)):
                trace = self.path("trace")
                with open(trace, "wb") as log:
                    result = run_command([*command, p], stderr=log, env={**os.environ, "WINEDEBUG": TRACE})
                self.assertEqual(result.returncode, 0)
                frees, unanswered = own_frees(trace, program)
                self.assertEqual(unanswered, [], "calls to LocalFree that never returned")
                self.assertNotEqual(frees, [], f"no call to LocalFree from {program} in wine's trace")
                failed = [f"LocalFree({block}) returned {value:#x}" for block, value in frees if value != 0]
                self.assertEqual(failed, [], "frees the heap refused")


if __name__ == "__main__":
    harness.main(check=True)
