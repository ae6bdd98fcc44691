#!/usr/bin/env bash
# Resident memory of the brisvale program with one connected session: a scripted telnet
# host on loopback sends a screenful of text every 50 ms for a few seconds; the program
# runs on a private Xvfb display and connects at start to that host (the configuration
# marked for the automatic connect). Prints the peak resident memory; fails above the
# goal of 200 MB.
#   bench/app/app_memory.sh [BUILD_DIR]     (KEEP=1 keeps its working directory)
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build}
program=$build/bin/brisvale
goal_kb=$((200 * 1024))
[ -x "$program" ] || { echo "app_memory: no $program (build the brisvale target)" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "app_memory: needs Xvfb (scripts/install-deps.sh)" >&2; exit 2; }

work=$(mktemp -d /tmp/brisvale-bench.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

# The host: 80 screens of numbered lines, 50 ms apart, then it waits and hangs up.
steps=$work/steps
for i in $(seq 80); do
  echo "sendtext $(printf 'line %04d of the bench host, some text to fill the row with characters\r\n' "$i")"
  echo "sleep 50"
done >"$steps"
echo "sleep 3000" >>"$steps"
echo "close" >>"$steps"
python3 "$here/tests/peers/telnet_peer.py" --script "$steps" --timeout 60 >"$work/peer.out" 2>"$work/peer.err" &
pids+=($!)
for _ in $(seq 100); do grep -q '^PORT' "$work/peer.out" 2>/dev/null && break; sleep 0.05; done
port=$(sed -n 's/^PORT //p' "$work/peer.out")
[ -n "$port" ] || { echo "app_memory: the host did not start" >&2; cat "$work/peer.err" >&2; exit 1; }

export BRISVALE_HOME=$work/home BRISVALE_SECRETS=set:file
mkdir -p "$BRISVALE_HOME/tpxfiles"
printf 'ConfigTitle=Bench\nconfigType=0\ncommtype=0\nnode=127.0.0.1\nport=%s\nemulate=10\n' "$port" \
  >"$BRISVALE_HOME/tpxfiles/bench.tpx"
printf '[General]\norg.brisvale.copiedTpxDefaults=true\norg.brisvale.currentConfig=bench.tpx\norg.brisvale.autoConnectFilename=bench.tpx\n' \
  >"$BRISVALE_HOME/settings.ini"

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
exec 3>&-
export DISPLAY=":$(head -n1 "$work/display")"

"$program" >"$work/app.log" 2>&1 &
app=$!
pids+=($app)
peak=0
connected=no
for _ in $(seq 60); do
  sleep 0.1
  rss=$(awk '/^VmHWM/ {print $2}' "/proc/$app/status" 2>/dev/null || echo 0)
  [ "${rss:-0}" -gt "$peak" ] && peak=$rss
  ss -tn state established 2>/dev/null | grep -q "127.0.0.1:$port" && connected=yes
done
echo "brisvale with one connected session ($connected): peak resident $((peak / 1024)) MB (goal: under 200 MB)"
[ "$connected" = yes ] || { echo "app_memory: the session did not connect" >&2; cat "$work/app.log" >&2; exit 1; }
[ "$peak" -lt "$goal_kb" ]
