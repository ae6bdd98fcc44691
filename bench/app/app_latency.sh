#!/usr/bin/env bash
# What a person feels of the brisvale program, against xterm on the same private Xvfb
# display in the same run:
#   first window   from the start of the program to the first drawing of its first
#                  window (ROUNDS starts of each, interleaved), and the processor time
#                  the program had used by then ("its cpu")
#   key to echo    a letter typed with XTest until the echoed character is drawn (the
#                  window's first damage after the key): brisvale connected to a loopback
#                  telnet host that echoes (bench_echo_host, bench/app/echo_host.cpp;
#                  HOST=python takes bench/app/echo_host.py instead), xterm running a
#                  shell (the terminal's line discipline echoes); KEYS letters of each
#                  after a warm-up, in KEY_ROUNDS rounds that take turns between the two
#   host round trip  each echo host alone, no terminal: a letter sent on loopback until
#                  its echo is read (bench_echo_host round-trip), the part of brisvale's
#                  key to echo that xterm has not
# Prints median, p95 and p99 of both and their ratios (brisvale / xterm: below 1.00 is
# ahead of xterm).
#   bench/app/app_latency.sh [BUILD_DIR]    (KEYS=500 KEY_ROUNDS=5 ROUNDS=10 HOST=cpp; KEEP=1 keeps the work folder)
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build}
program=$build/bin/brisvale
timing=$build/bin/bench_x_timing
echo_host=$build/bin/bench_echo_host
keys=${KEYS:-500}
rounds=${ROUNDS:-10}
[ -x "$program" ] || { echo "app_latency: no $program (build the brisvale target)" >&2; exit 2; }
[ -x "$timing" ] || { echo "app_latency: no $timing (scripts/install-deps.sh, then build bench_x_timing)" >&2; exit 2; }
[ -x "$echo_host" ] || { echo "app_latency: no $echo_host (build bench_echo_host)" >&2; exit 2; }
case ${HOST:-cpp} in
  cpp) host_cmd=("$echo_host") ;;
  python) host_cmd=(python3 "$here/bench/app/echo_host.py") ;;
  *) echo "app_latency: HOST is cpp or python" >&2; exit 2 ;;
esac
for tool in Xvfb xterm; do
  command -v $tool >/dev/null || { echo "app_latency: needs $tool (scripts/install-deps.sh)" >&2; exit 2; }
done

name=app_latency
. "$here/bench/app/common.sh"
start_xvfb
xterm_cmd=(xterm -geometry 80x24 -e env PS1='$ ' sh)

# ---- first window -------------------------------------------------------------------
write_home "$work/home-first"
: >"$work/first.txt"
for r in $(seq "$rounds"); do
  for who in brisvale xterm; do
    if [ $who = brisvale ]; then cmd=(env BRISVALE_HOME="$work/home-first" "$program"); else cmd=("${xterm_cmd[@]}"); fi
    "$timing" first-window -- "${cmd[@]}" >"$work/first.out" 2>>"$work/first.err" || true
    pid=$(sed -n 's/^pid //p' "$work/first.out")
    sed -n "s/^first-window /$who /p" "$work/first.out" >>"$work/first.txt"
    sed -n "s/^first-window-cpu /$who /p" "$work/first.out" >>"$work/first-cpu.txt"
    [ -z "$pid" ] || stop "$pid"
  done
done

# ---- key to echo --------------------------------------------------------------------
# Both programs run side by side; KEY_ROUNDS rounds take turns (brisvale, then xterm), so
# the machine's load of the moment falls on both alike.
"${host_cmd[@]}" --timeout 1200 >"$work/host.out" 2>"$work/host.err" &
pids+=($!)
wait_for "$work/host.out" '^PORT'
port=$(sed -n 's/^PORT //p' "$work/host.out")
write_home "$work/home-echo" "$port"
BRISVALE_HOME="$work/home-echo" "$program" >"$work/app.log" 2>&1 &
app=$!
pids+=($app)
wait_for "$work/host.out" '^CONNECTED'
"${xterm_cmd[@]}" 2>"$work/xterm.log" &
xt=$!
pids+=($xt)
key_rounds=${KEY_ROUNDS:-5}
per_round=$(( (keys + key_rounds - 1) / key_rounds ))
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for r in $(seq "$key_rounds"); do
  warmup=10
  [ "$r" -gt 1 ] || warmup=50
  "$timing" keys --pid "$app" --keys "$per_round" --warmup "$warmup" >>"$work/keys-brisvale.out" 2>>"$work/keys.err" || true
  "$timing" keys --pid "$xt" --keys "$per_round" --warmup "$warmup" >>"$work/keys-xterm.out" 2>>"$work/keys.err" || true
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
kill "$app" "$xt" 2>/dev/null || true

# ---- each echo host's own round trip ------------------------------------------------
for h in cpp python; do
  if [ $h = cpp ]; then cmd=("$echo_host"); else cmd=(python3 "$here/bench/app/echo_host.py"); fi
  "${cmd[@]}" --timeout 120 >"$work/rtt-$h.host" 2>>"$work/host.err" &
  rtt_host=$!
  pids+=($rtt_host)
  wait_for "$work/rtt-$h.host" '^PORT'
  "$echo_host" round-trip --port "$(sed -n 's/^PORT //p' "$work/rtt-$h.host")" --count 2000 \
    >"$work/rtt-$h.out" 2>>"$work/host.err" || true
  stop "$rtt_host"
done
# The tool's own complaints; the programs' chatter stays in the files.
grep -s -h -E '^(first-window|keys|bench_x_timing):' "$work/first.err" "$work/keys.err" >&2 || true

python3 - "$work" "$keys" "$load_before" "$load_after" "${HOST:-cpp}" <<'PY'
import sys, statistics
work, keys, load_before, load_after, host = sys.argv[1:6]
def pct(v, p):
    v = sorted(v)
    return v[min(len(v) - 1, int(round(p / 100 * (len(v) - 1))))] if v else float("nan")
def row(name, b, x):
    cells = []
    for p in (50, 95, 99):
        bb, xx = pct(b, p), pct(x, p)
        cells.append("%8.2f %8.2f %6.2f" % (bb, xx, bb / xx if xx else float("nan")))
    print("%-13s %4d %4d  %s" % (name, len(b), len(x), "   ".join(cells)))
def firsts(name):
    got = {"brisvale": [], "xterm": []}
    try:
        for line in open(work + "/" + name):
            who, ms = line.split()
            got[who].append(float(ms))
    except OSError:
        pass
    return got
first, first_cpu = firsts("first.txt"), firsts("first-cpu.txt")
def echo(who):
    try:
        return [float(l.split()[1]) for l in open("%s/keys-%s.out" % (work, who)) if l.startswith("echo ")]
    except OSError:
        return []
print("Times in ms; b/x = brisvale / xterm (below 1.00: brisvale ahead)")
print("%-13s %4s %4s  %8s %8s %6s   %8s %8s %6s   %8s %8s %6s" % ("", "n(b)", "n(x)", "med b", "med x", "b/x",
      "p95 b", "p95 x", "b/x", "p99 b", "p99 x", "b/x"))
if first["brisvale"] or first["xterm"]:  # ROUNDS=0 times the keys alone
    row("first window", first["brisvale"], first["xterm"])
    row("  its cpu", first_cpu["brisvale"], first_cpu["xterm"])
row("key to echo", echo("brisvale"), echo("xterm"))
print("brisvale's echo host: %s" % ("bench_echo_host (C++)" if host == "cpp" else "echo_host.py"))
for h, title in (("cpp", "bench_echo_host (C++)"), ("python", "echo_host.py")):
    try:
        f = open("%s/rtt-%s.out" % (work, h)).read().split()
        print("host round trip alone, %-22s n %s  median %s  p95 %s  p99 %s ms" % (title, f[1][2:], f[3], f[5], f[7]))
    except (OSError, IndexError):
        print("host round trip alone, %-22s not measured" % title)
print("load average (1, 5, 15 min) before the keys %s, after %s" % (load_before, load_after))
print("goals: first window median <= xterm's; key to echo median <= xterm's, p95 <= 3 ms")
PY
