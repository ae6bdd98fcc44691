#!/usr/bin/env bash
# What a person feels of the brisvale program, against xterm on the same private Xvfb
# display in the same run:
#   first window   from the start of the program to the first drawing of its first
#                  window (ROUNDS starts of each, interleaved)
#   key to echo    a letter typed with XTest until the echoed character is drawn (the
#                  window's first damage after the key): brisvale connected to a loopback
#                  telnet host that echoes (bench/app/echo_host.py), xterm running a shell
#                  (the terminal's line discipline echoes); KEYS letters after a warm-up
# Prints median, p95 and p99 of both and their ratios (brisvale / xterm: below 1.00 is
# ahead of xterm).
#   bench/app/app_latency.sh [BUILD_DIR]    (KEYS=500 ROUNDS=10 KEEP=1 keeps the work folder)
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build}
program=$build/bin/brisvale
timing=$build/bin/bench_x_timing
keys=${KEYS:-500}
rounds=${ROUNDS:-10}
[ -x "$program" ] || { echo "app_latency: no $program (build the brisvale target)" >&2; exit 2; }
[ -x "$timing" ] || { echo "app_latency: no $timing (scripts/install-deps.sh, then build bench_x_timing)" >&2; exit 2; }
for tool in Xvfb xterm; do
  command -v $tool >/dev/null || { echo "app_latency: needs $tool (scripts/install-deps.sh)" >&2; exit 2; }
done

work=$(mktemp -d /tmp/brisvale-latency.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

wait_for() {  # wait_for FILE PATTERN: until a line of FILE matches (at most 30 s)
  for _ in $(seq 600); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.05; done
  echo "app_latency: '$2' did not come in $1" >&2
  return 1
}

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
exec 3>&-
export DISPLAY=":$(head -n1 "$work/display")"

# A home of the program's own; the configuration connects at start when a port is given.
home() {  # home DIR [PORT]
  mkdir -p "$1/tpxfiles"
  printf 'ConfigTitle=Bench\nconfigType=0\ncommtype=0\nnode=127.0.0.1\nport=%s\nemulate=10\n' "${2:-23}" \
    >"$1/tpxfiles/bench.tpx"
  printf '[General]\norg.brisvale.copiedTpxDefaults=true\norg.brisvale.currentConfig=bench.tpx\n' >"$1/settings.ini"
  [ -z "${2:-}" ] || printf 'org.brisvale.autoConnectFilename=bench.tpx\n' >>"$1/settings.ini"
}
export BRISVALE_SECRETS=set:file
xterm_cmd=(xterm -geometry 80x24 -e env PS1='$ ' sh)

# ---- first window -------------------------------------------------------------------
home "$work/home-first"
for r in $(seq "$rounds"); do
  for who in brisvale xterm; do
    if [ $who = brisvale ]; then cmd=(env BRISVALE_HOME="$work/home-first" "$program"); else cmd=("${xterm_cmd[@]}"); fi
    "$timing" first-window -- "${cmd[@]}" >"$work/first.out" 2>>"$work/first.err" || true
    pid=$(sed -n 's/^pid //p' "$work/first.out")
    sed -n "s/^first-window /$who /p" "$work/first.out" >>"$work/first.txt"
    [ -z "$pid" ] || { kill "$pid" 2>/dev/null || true; while kill -0 "$pid" 2>/dev/null; do sleep 0.02; done; }
  done
done

# ---- key to echo --------------------------------------------------------------------
python3 "$here/bench/app/echo_host.py" --timeout 600 >"$work/host.out" 2>"$work/host.err" &
pids+=($!)
wait_for "$work/host.out" '^PORT'
port=$(sed -n 's/^PORT //p' "$work/host.out")
home "$work/home-echo" "$port"
BRISVALE_HOME="$work/home-echo" "$program" >"$work/app.log" 2>&1 &
app=$!
pids+=($app)
wait_for "$work/host.out" '^CONNECTED'
"$timing" keys --pid "$app" --keys "$keys" >"$work/keys-brisvale.out" 2>>"$work/keys.err" || true
kill "$app" 2>/dev/null || true

"${xterm_cmd[@]}" 2>"$work/xterm.log" &
xt=$!
pids+=($xt)
"$timing" keys --pid "$xt" --keys "$keys" >"$work/keys-xterm.out" 2>>"$work/keys.err" || true
kill "$xt" 2>/dev/null || true
# The tool's own complaints; the programs' chatter stays in the files.
grep -h -E '^(first-window|keys|bench_x_timing):' "$work/first.err" "$work/keys.err" >&2 || true

python3 - "$work" "$keys" <<'PY'
import sys, statistics
work, keys = sys.argv[1], sys.argv[2]
def pct(v, p):
    v = sorted(v)
    return v[min(len(v) - 1, int(round(p / 100 * (len(v) - 1))))] if v else float("nan")
def row(name, b, x):
    cells = []
    for p in (50, 95, 99):
        bb, xx = pct(b, p), pct(x, p)
        cells.append("%8.2f %8.2f %6.2f" % (bb, xx, bb / xx if xx else float("nan")))
    print("%-13s %4d %4d  %s" % (name, len(b), len(x), "   ".join(cells)))
first = {"brisvale": [], "xterm": []}
for line in open(work + "/first.txt"):
    who, ms = line.split()
    first[who].append(float(ms))
def echo(who):
    try:
        return [float(l.split()[1]) for l in open("%s/keys-%s.out" % (work, who)) if l.startswith("echo ")]
    except OSError:
        return []
print("Times in ms; b/x = brisvale / xterm (below 1.00: brisvale ahead)")
print("%-13s %4s %4s  %8s %8s %6s   %8s %8s %6s   %8s %8s %6s" % ("", "n(b)", "n(x)", "med b", "med x", "b/x",
      "p95 b", "p95 x", "b/x", "p99 b", "p99 x", "b/x"))
row("first window", first["brisvale"], first["xterm"])
row("key to echo", echo("brisvale"), echo("xterm"))
print("goals: first window median <= xterm's; key to echo median <= xterm's, p95 <= 3 ms")
PY
