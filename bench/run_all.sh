#!/usr/bin/env bash
# Every figure of the performance page (docs/performance.md) in the page's order: each
# benchmark's table and the counts beside it (bench/counts.sh: instructions and page
# faults); the whole output also goes to build/bench-results.txt.
#   bench/run_all.sh [BUILD_DIR]     (CPU=2 pins the in-process benchmarks to that core)
# Builds what it runs first. Not part of scripts/test.sh: benchmarks are never tests.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
cpu=${CPU:-2}
out=$build/bench-results.txt
targets=(brisvale brisvale-replay vterm-replay vterm-stream bench_vt_throughput bench_replay_process bench_resize_drag
         bench_ite_fws_paint bench_ite_te3270_screen bench_ite_te5250_screen bench_session bench_echo_host)
export CCACHE_BASEDIR=$here CCACHE_NOHASHDIR=1
cmake --build "$build" --parallel 4 --target "${targets[@]}" >/dev/null || { echo "run_all: build failed" >&2; exit 1; }
# Only where the X test and damage libraries are installed; the application benchmarks
# say so when it is missing.
cmake --build "$build" --parallel 4 --target bench_x_timing >/dev/null 2>&1 || true
pin=(taskset -c "$cpu")
status=0
run() {  # run TITLE COMMAND...
  echo
  echo "==== $1"
  shift
  "$@" || { echo "(exit status $?)"; status=1; }
}
{
  echo "Brisvale benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), $(git -C "$here" rev-parse --short HEAD)"
  echo "machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
  run "VT engine in-process (bench_vt_throughput)" "${pin[@]}" "$build/bin/bench_vt_throughput"
  run "Instructions of one feed (bench/counts.sh feed)" "$here/bench/counts.sh" feed "$build"
  run "VT engine as a whole process (bench_replay_process)" "${pin[@]}" "$build/bin/bench_replay_process"
  run "brisvale-replay's start (bench/counts.sh start)" "$here/bench/counts.sh" start "$build"
  run "A window drag's resizes with a history (bench_resize_drag)" "${pin[@]}" "$build/bin/bench_resize_drag"
  for b in bench_ite_fws_paint bench_ite_te3270_screen bench_ite_te5250_screen; do
    run "IBM screens ($b)" "${pin[@]}" "$build/bin/$b" --benchmark_color=false
  done
  run "Telnet line coding through a session (bench_session, LineCoding)" \
    "$build/bin/bench_session" --benchmark_filter=LineCoding --benchmark_color=false
  run "Telnet reader and IBM screens (bench_session, TelnetReader, IbmRecords)" \
    "$build/bin/bench_session" "--benchmark_filter=TelnetReader|IbmRecords" --benchmark_color=false
  run "First window and key to echo (bench/app/app_latency.sh)" "$here/bench/app/app_latency.sh" "$build"
  run "The program's start (bench/counts.sh first-window)" "$here/bench/counts.sh" first-window "$build"
  run "Memory (bench/app/app_memory.sh)" "$here/bench/app/app_memory.sh" "$build"
  run "End-to-end output throughput (bench/app/app_throughput.sh)" "$here/bench/app/app_throughput.sh" "$build"
} 2>&1 | tee "$out"
echo "(all of it in $out)"
exit "$status"
