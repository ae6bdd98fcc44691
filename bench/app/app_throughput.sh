#!/usr/bin/env bash
# End-to-end output throughput, as a terminal's users measure it: each workload of the
# VT benchmark (bench_vt_throughput, repeated to MIB MiB) written into a connected
# session of the brisvale program on a private Xvfb display by a loopback telnet host
# (bench/app/echo_host.py), and into xterm by a writer running in its shell as `cat`
# would (bench/app/pty_writer.py), in the same run. Each time runs from the first byte to
# the later of the writer's last write accepted and the window's last drawing (drawing
# that goes on after the writer's end without a pause of a quarter of a second).
# Prints MiB/s of both and brisvale / xterm (above 1.00: brisvale ahead).
#   bench/app/app_throughput.sh [BUILD_DIR]    (MIB=16 KEEP=1 keeps the work folder)
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build}
program=$build/bin/brisvale
timing=$build/bin/bench_x_timing
mib=${MIB:-16}
for f in "$program" "$timing" "$build/bin/bench_vt_throughput"; do
  [ -x "$f" ] || { echo "app_throughput: no $f (build it; scripts/install-deps.sh for bench_x_timing)" >&2; exit 2; }
done
for tool in Xvfb xterm; do
  command -v $tool >/dev/null || { echo "app_throughput: needs $tool (scripts/install-deps.sh)" >&2; exit 2; }
done

work=$(mktemp -d /tmp/brisvale-throughput.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
wait_for() {  # wait_for FILE PATTERN: until a line of FILE matches (at most 60 s)
  for _ in $(seq 1200); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.05; done
  echo "app_throughput: '$2' did not come in $1" >&2
  return 1
}
stop() { kill "$1" 2>/dev/null || true; while kill -0 "$1" 2>/dev/null; do sleep 0.02; done; }

mkdir -p "$work/workloads"
"$build/bin/bench_vt_throughput" --write "$work/workloads" "$mib"

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
exec 3>&-
export DISPLAY=":$(head -n1 "$work/display")" BRISVALE_SECRETS=set:file

# seconds WORKDIR: from the writer's first byte to the later of its end and the last drawing
seconds() {
  python3 - "$1" <<'PY'
import sys
d = sys.argv[1]
t = open(d + "/times").read().split()
start, end = float(t[1]), float(t[3])
last = float(open(d + "/quiet.out").read().split("last-damage")[1].split()[0])
print("%.6f" % (max(end, last) - start))
PY
}

for path in "$work"/workloads/*; do
  name=$(basename "$path")
  # brisvale, connected to the host that writes the workload
  d=$work/b-$name
  mkdir -p "$d/home/tpxfiles"
  python3 "$here/bench/app/echo_host.py" --send "$path" --go "$d/go" --times "$d/times" --timeout 600 \
    >"$d/host.out" 2>"$d/host.err" &
  host=$!
  pids+=($host)
  wait_for "$d/host.out" '^PORT'
  printf 'ConfigTitle=Bench\nconfigType=0\ncommtype=0\nnode=127.0.0.1\nport=%s\nemulate=10\n' \
    "$(sed -n 's/^PORT //p' "$d/host.out")" >"$d/home/tpxfiles/bench.tpx"
  printf '[General]\norg.brisvale.copiedTpxDefaults=true\norg.brisvale.currentConfig=bench.tpx\norg.brisvale.autoConnectFilename=bench.tpx\n' \
    >"$d/home/settings.ini"
  BRISVALE_HOME=$d/home "$program" >"$d/app.log" 2>&1 &
  app=$!
  pids+=($app)
  wait_for "$d/host.out" '^CONNECTED'
  "$timing" quiet --pid "$app" --done "$d/times" >"$d/quiet.out" 2>"$d/quiet.err" &
  watcher=$!
  wait_for "$d/quiet.out" '^watching'
  touch "$d/go"
  wait "$watcher" || { cat "$d/quiet.err" >&2; exit 1; }
  stop "$app"
  stop "$host"
  b=$(seconds "$d")

  # xterm, the writer in its shell
  d=$work/x-$name
  mkdir -p "$d"
  xterm -geometry 80x24 -hold -e python3 "$here/bench/app/pty_writer.py" "$path" "$d/go" "$d/times" 2>"$d/xterm.log" &
  xt=$!
  pids+=($xt)
  "$timing" quiet --pid "$xt" --done "$d/times" >"$d/quiet.out" 2>"$d/quiet.err" &
  watcher=$!
  wait_for "$d/quiet.out" '^watching'
  touch "$d/go"
  wait "$watcher" || { cat "$d/quiet.err" >&2; exit 1; }
  stop "$xt"
  x=$(seconds "$d")
  echo "$name $b $x" >>"$work/results.txt"
done

python3 - "$work/results.txt" "$mib" <<'PY'
import sys
mib = float(sys.argv[2])
print("End-to-end output throughput, %g MiB per workload (MiB/s; b/x above 1.00: brisvale ahead)" % mib)
print("%-13s %10s %10s %7s" % ("workload", "brisvale", "xterm", "b/x"))
for line in open(sys.argv[1]):
    name, b, x = line.split()
    b, x = float(b), float(x)
    print("%-13s %10.1f %10.1f %7.2f" % (name, mib / b, mib / x, x / b))
print("goal: brisvale ahead of xterm on every workload")
PY
