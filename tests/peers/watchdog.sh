#!/usr/bin/env bash
# watchdog.sh OWNER_PID DAEMON_PID: ends the daemon once the test process that owns it
# has ended (a test that crashed or was killed never leaves a server running). Detached
# from the caller's output so the start script can return.
owner=${1:?owner}; daemon=${2:?daemon}
(
  while kill -0 "$owner" 2>/dev/null && kill -0 "$daemon" 2>/dev/null; do sleep 2; done
  kill "$daemon" 2>/dev/null
) </dev/null >/dev/null 2>&1 &
disown
