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

name=app_throughput
. "$here/bench/app/common.sh"
mkdir -p "$work/workloads"
"$build/bin/bench_vt_throughput" --write "$work/workloads" "$mib"

start_xvfb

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
  mkdir -p "$d"
  python3 "$here/bench/app/echo_host.py" --send "$path" --go "$d/go" --times "$d/times" --timeout 600 \
    >"$d/host.out" 2>"$d/host.err" &
  host=$!
  pids+=($host)
  wait_for "$d/host.out" '^PORT'
  write_home "$d/home" "$(sed -n 's/^PORT //p' "$d/host.out")"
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
