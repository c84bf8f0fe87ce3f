"""Ctrl+C on DOS once the trailer is on its way: tests/dos/break_check raises it through int 23h,
as DOS does for the key, after the host has deferred interrupts. It must go on and end with its
own status, read through the runner's ERRORLEVEL ladder; DOS's own handler would end it at the
interrupt, before it printed anything, with another status.
Run with the runner and the program as the tool: --tool "dosbox_run.py BRKCHECK.COM" --host dos."""

import harness
from harness import ToolTest, main, run_command, text


class CtrlC(ToolTest):
    def test_deferred_ctrl_c_lets_the_run_go_on(self):
        # DOSBox, once its own handler has ended the program at a Ctrl+C, does not come back
        # from the batch file: the runner gives up well before the harness would.
        result = run_command([harness.TOOL[0], "--deadline", "30", *harness.TOOL[1:]], timeout=90)
        self.assertEqual(result.stdout, text("went on after Ctrl+C\n"))
        self.assertEqual(result.returncode, 42)


if __name__ == "__main__":
    main()
