#!/bin/sh
# Stands in for kalmot ($KALMOT_REAL) in the workflow's test; on a file
# whose name holds $KALMOT_KILL_ON it kills the whole job that runs it, as a
# cluster kills a job past its time or memory: the shell of the job, found
# among its ancestors by the status line the kalmot rule writes.
case "$*" in
  *"$KALMOT_KILL_ON"*)
    pid=$$
    while [ "$pid" -gt 1 ]; do
      pid=$(ps -o ppid= -p "$pid" | tr -d ' ')
      if tr '\0' ' ' < "/proc/$pid/cmdline" | grep -q 'echo \$status'; then
        kill -9 "$pid"
        exit 9
      fi
    done
    ;;
esac
exec "$KALMOT_REAL" "$@"
