#!/usr/bin/env bash
# End-to-end output throughput, as a terminal's users measure it: each workload of the
# VT benchmark (bench_vt_throughput, repeated to MIB MiB) written into a connected
# session of the brisvale program on a private Xvfb display by a loopback telnet host
# (bench/app/echo_host.py), and into xterm by a writer running in its shell as `cat`
# would (bench/app/pty_writer.py), in the same run. Each time runs from the first byte to
# the later of the writer's last write accepted and the window's last drawing (drawing
# that goes on after the writer's end without a pause of a quarter of a second).
# Prints MiB/s of both and brisvale / xterm (above 1.00: brisvale ahead), and whether
# brisvale's final screen equals the reference engine's for the same bytes: the program
# writes the text of its screen when asked (brisvale --ui-map FILE: FILE.text once
# FILE.request exists), and libvterm's replay (vterm-replay, the reference the
# differential tests and bench_replay_process trust) takes the whole workload file at the
# same size, after the bytes that draw the screen the program showed before the first
# byte (its banner line, written at launch), with the characters the program's character
# set has no code for as "?" in their columns and combining marks joined as the program
# joins them (bench_vt_throughput --write-shown: the replacement the in-process
# benchmarks use). The table says "equal"
# or the number of differing rows; the first difference of each follows it.
#   bench/app/app_throughput.sh [BUILD_DIR]    (MIB=16 KEEP=1 keeps the work folder)
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build}
program=$build/bin/brisvale
timing=$build/bin/bench_x_timing
reference=$build/bin/vterm-replay
mib=${MIB:-16}
for f in "$program" "$timing" "$build/bin/bench_vt_throughput" "$reference"; do
  [ -x "$f" ] || { echo "app_throughput: no $f (build it; scripts/install-deps.sh for bench_x_timing)" >&2; exit 2; }
done
for tool in Xvfb xterm; do
  command -v $tool >/dev/null || { echo "app_throughput: needs $tool (scripts/install-deps.sh)" >&2; exit 2; }
done

# The session's screen: the configuration asks for this size, and the reference engine
# replays at the size the program shows.
rows=${ROWS:-24}
cols=${COLS:-80}

name=app_throughput
. "$here/bench/app/common.sh"
mkdir -p "$work/workloads"
"$build/bin/bench_vt_throughput" --write "$work/workloads" "$mib"
mkdir -p "$work/shown"
"$build/bin/bench_vt_throughput" --write-shown "$work/shown" "$mib"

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

# screen_of DIR: the program's screen text, written at our request to DIR/ui.text
screen_of() {
  rm -f "$1/ui.text"
  touch "$1/ui.request"
  for _ in $(seq 600); do [ ! -e "$1/ui.request" ] && [ -s "$1/ui.text" ] && return 0; sleep 0.05; done
  echo "app_throughput: the program did not write its screen in $1" >&2
  return 1
}

# compare_screens WORKLOAD DIR: the reference engine's screen of the whole workload (as
# the program's character set shows it: $work/shown/NAME) at the
# program's size, from the screen the program showed before it (DIR/ui.before), against
# the program's final screen (DIR/ui.text); prints "equal" or "N rows differ|first
# difference"
compare_screens() {
  python3 - "$reference" "$1" "$2" "$cols" <<'PY'
import subprocess, sys
reference, workload, d, cols = sys.argv[1:5]
def screen(path):  # rows of text, then the line "cursor ROW COL"
    return open(path, encoding="utf-8", errors="replace").read().split("\n")[:-1]
before, ours = screen(d + "/ui.before"), screen(d + "/ui.text")
rows = len(ours) - 1
# The screen before the first byte, drawn with cursor moves, then the workload.
start = "\x1b[H\x1b[2J" + "".join("\x1b[%d;1H%s" % (i + 1, line) for i, line in enumerate(before[:-1]) if line)
_, row, col = before[-1].split()
start += "\x1b[%d;%dH" % (int(row) + 1, int(col) + 1)
with open(d + "/reference.in", "wb") as out, open(workload, "rb") as w:
    out.write(start.encode("utf-8"))
    out.write(w.read())
ref = subprocess.run([reference, "--rows", str(rows), "--cols", cols, d + "/reference.in"], capture_output=True,
                     check=True).stdout.decode("utf-8", "replace").replace("\uff1f", "?").split("\n")[:-1]
differ = [i for i in range(max(len(ref), len(ours))) if i >= len(ref) or i >= len(ours) or ref[i] != ours[i]]
if not differ:
    print("equal")
else:
    i = differ[0]
    name = "cursor" if i == rows else "row %d" % i
    print("%d rows differ|%s: reference '%s', brisvale '%s'" % (
        len(differ), name, ref[i] if i < len(ref) else "", ours[i] if i < len(ours) else ""))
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
  for key in lines pflines llines lflines; do printf '%s=%s\n' $key "$rows"; done >>"$d/home/tpxfiles/bench.tpx"
  for key in col pfcol lcol lfcol; do printf '%s=%s\n' $key "$cols"; done >>"$d/home/tpxfiles/bench.tpx"
  BRISVALE_HOME=$d/home "$program" --ui-map "$d/ui" >"$d/app.log" 2>&1 &
  app=$!
  pids+=($app)
  wait_for "$d/host.out" '^CONNECTED'
  "$timing" quiet --pid "$app" --done "$d/times" >"$d/quiet.out" 2>"$d/quiet.err" &
  watcher=$!
  wait_for "$d/quiet.out" '^watching'
  screen_of "$d" && mv "$d/ui.text" "$d/ui.before"
  touch "$d/go"
  wait "$watcher" || { cat "$d/quiet.err" >&2; exit 1; }
  screen_of "$d"
  stop "$app"
  stop "$host"
  b=$(seconds "$d")
  compare_screens "$work/shown/$name" "$d" >"$d/screens"
  rm -f "$d/reference.in"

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
  printf '%s %s %s %s\n' "$name" "$b" "$x" "$(cat "$work/b-$name/screens")" >>"$work/results.txt"
done

python3 - "$work/results.txt" "$mib" <<'PY'
import sys
mib = float(sys.argv[2])
print("End-to-end output throughput, %g MiB per workload (MiB/s; b/x above 1.00: brisvale ahead)" % mib)
print("%-13s %10s %10s %7s  %s" % ("workload", "brisvale", "xterm", "b/x", "screen (brisvale against libvterm)"))
notes = []
for line in open(sys.argv[1], encoding="utf-8"):
    name, b, x, screens = line.rstrip("\n").split(" ", 3)
    verdict, _, first = screens.partition("|")
    b, x = float(b), float(x)
    print("%-13s %10.1f %10.1f %7.2f  %s" % (name, mib / b, mib / x, x / b, verdict))
    if first:
        notes.append("  %s, first difference: %s" % (name, first))
print("goals: brisvale ahead of xterm on every workload; its final screen equal to libvterm's")
for n in notes:
    print(n)
PY
