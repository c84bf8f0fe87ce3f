#!/bin/sh
# output_through_file.sh COMMAND...: runs COMMAND with its output going to a file, then shows the
# file and exits with COMMAND's status.
#
# A run under wine may start one of wine's own services afresh (services.exe, when the one the
# prefix was filled with has gone), and the service keeps that run's standard error open for as
# long as the wineserver lives. CTest waits for a test's output pipes to close, so it would wait
# until the test's deadline; a file held open by a service holds nobody up.
log=$(mktemp) || exit
"$@" >"$log" 2>&1
status=$?
cat "$log"
rm -f "$log"
exit "$status"
