#!/usr/bin/env bash
# Runs a Windows program under Wine (the arguments: Wine's loader, the program, its
# arguments) and ends when the program ends, with its exit code.
#
# Wine hands its own Unix standard error to every process it starts, whatever the Windows
# handles say, and some of those outlive the program: the desktop's explorer.exe and
# services started on demand, a console host that stays on. A caller that reads the stream
# to its end, as CTest does, would wait for them until its time limit. So standard error
# goes to a file, passed on while the program runs and to the last byte once it has ended.
# Standard output stays the caller's: only processes handed it on purpose hold it.
set -u
# The file is gone from its folder at once: a killed run leaves nothing behind.
errors=$(mktemp)
exec 3>"$errors" 4<"$errors"
rm -f "$errors"
"$@" 2>&3 3>&- 4<&- &
program=$!
exec 3>&-
trap 'kill -KILL "$program" 2>/dev/null' TERM INT HUP
tail -q -n +1 -s 0.2 -f --pid="$program" <&4 >&2 &
forwarder=$!
exec 4<&-
wait "$program"
status=$?
wait "$forwarder"
exit "$status"
