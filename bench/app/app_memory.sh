#!/usr/bin/env bash
# Memory of the brisvale program with connected sessions: each session is a program on a
# private Xvfb display, connected at start (the configuration marked for the automatic
# connect) to a loopback telnet host (bench/app/echo_host.py) that writes LINES lines of
# text (10,000 by default: the history fills). Once the program is idle, prints the first
# session's proportional (PSS) and resident (RSS) memory, then the cost of each further
# session (SESSIONS in all) as the growth of the programs' summed PSS, and where the first
# session's memory goes by kind of mapping. The program holds one session (one window per
# program, and a second start on the same documents hands over to the running one), so a
# further session is a further program on documents of its own. Fails when the first
# session's peak resident memory passes 200 MB.
#   bench/app/app_memory.sh [BUILD_DIR]     (LINES=10000 SESSIONS=4 KEEP=1 keeps the work folder)
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build}
program=$build/bin/brisvale
lines=${LINES:-10000}
sessions=${SESSIONS:-4}
goal_kb=$((200 * 1024))
[ -x "$program" ] || { echo "app_memory: no $program (build the brisvale target)" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "app_memory: needs Xvfb (scripts/install-deps.sh)" >&2; exit 2; }

name=app_memory
. "$here/bench/app/common.sh"
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
wait_idle() {  # until the process used no processor time for 300 ms (at most 60 s)
  local last now
  last=$(cpu_ticks "$1")
  for _ in $(seq 200); do
    sleep 0.3
    now=$(cpu_ticks "$1")
    [ "$now" = "$last" ] && return 0
    last=$now
  done
}
rollup() { awk -v k="$2:" '$1 == k {print $2}' "/proc/$1/smaps_rollup"; }  # kB

# The host's text: numbered lines that fill the row.
for i in $(seq "$lines"); do
  printf 'line %05d of the bench host, some text to fill the row with characters....\r\n' "$i"
done >"$work/lines.txt"

start_xvfb

apps=()
start_session() {  # start_session N: a host and a program connected to it, idle at the end
  local dir=$work/s$1
  mkdir -p "$dir"
  python3 "$here/bench/app/echo_host.py" --send "$work/lines.txt" --timeout 600 >"$dir/host.out" 2>"$dir/host.err" &
  pids+=($!)
  wait_for "$dir/host.out" '^PORT'
  write_home "$dir/home" "$(sed -n 's/^PORT //p' "$dir/host.out")"
  BRISVALE_HOME=$dir/home "$program" >"$dir/app.log" 2>&1 &
  local app=$!
  pids+=($app)
  apps+=($app)
  wait_for "$dir/host.out" '^SENT' || { cat "$dir/app.log" >&2; exit 1; }
  wait_idle "$app"
}

total_pss() { local sum=0; for a in "${apps[@]}"; do sum=$((sum + $(rollup "$a" Pss))); done; echo $sum; }

# The first program's mappings by kind: PSS and RSS in kB.
breakdown() {
  python3 - "$1" <<'PY'
import collections, sys
kinds = collections.defaultdict(lambda: [0, 0])
objects = set()
name = None
for line in open("/proc/%s/smaps" % sys.argv[1]):
    f = line.split()
    if not f[0].endswith(":"):
        path = f[5] if len(f) > 5 else ""
        base = path.rsplit("/", 1)[-1]
        if ".so" in base:
            objects.add(path)
        if path == "[heap]" or path == "":
            name = "heap and anonymous (malloc, the framebuffer)"
        elif path.startswith("/memfd:") or path.startswith("/SYSV"):
            name = "shared with the X server (window pixels)"
        elif base.startswith("libQt6"):
            name = "Qt libraries"
        elif ".so" in base:
            name = "other libraries"
        elif path.endswith((".ttf", ".otf", ".pcf.gz")) or "fontconfig" in path:
            name = "fonts and font caches"
        elif "/brisvale" in path:
            name = "the program"
        else:
            name = "other (stacks, files)"
    elif f[0] in ("Pss:", "Rss:"):
        kinds[name][0 if f[0] == "Pss:" else 1] += int(f[1])
print("  mapped shared objects: %d" % len(objects))
for k, (pss, rss) in sorted(kinds.items(), key=lambda kv: -kv[1][0]):
    print("  %-46s PSS %7.1f MiB  RSS %7.1f MiB" % (k, pss / 1024, rss / 1024))
PY
}

start_session 1
first_pss=$(rollup "${apps[0]}" Pss)
first_rss=$(rollup "${apps[0]}" Rss)
peak=$(awk '/^VmHWM/ {print $2}' "/proc/${apps[0]}/status")
first_breakdown=$(breakdown "${apps[0]}")
for n in $(seq 2 "$sessions"); do start_session "$n"; done
all_pss=$(total_pss)
further=$(( sessions > 1 ? (all_pss - first_pss) / (sessions - 1) : 0 ))
# Once every program runs, the first one's PSS shrinks: its shared pages are shared more.
printf 'brisvale, one connected session after %d lines: PSS %.1f MiB, RSS %.1f MiB, peak RSS %.1f MiB\n' \
  "$lines" "$(echo "$first_pss/1024" | bc -l)" "$(echo "$first_rss/1024" | bc -l)" "$(echo "$peak/1024" | bc -l)"
printf '%d sessions (one program each): PSS %.1f MiB in all, each further session %.1f MiB\n' \
  "$sessions" "$(echo "$all_pss/1024" | bc -l)" "$(echo "$further/1024" | bc -l)"
echo "the first session's memory by kind of mapping:"
echo "$first_breakdown"
echo "goals: first session PSS <= 25 MiB, each further <= 3 MiB; peak RSS under 200 MB"
[ "$peak" -lt "$goal_kb" ]
