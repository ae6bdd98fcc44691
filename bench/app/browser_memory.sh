#!/usr/bin/env bash
# What a browser session costs: the brisvale program on a private Xvfb display, once
# with a terminal configuration (no web engine: the engine's library must not even be
# mapped) and once with a browser configuration on the bundled demo application. Prints
# the proportional set size (PSS) of the program and of the engine's helper processes,
# and the browser session's extra memory.
#   bench/app/browser_memory.sh [BUILD_DIR]     (KEEP=1 keeps its working directory)
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build}
program=$build/bin/brisvale
[ -x "$program" ] || { echo "browser_memory: no $program (build the brisvale target)" >&2; exit 2; }
[ -f "$build/bin/libbrisvale-web.so" ] || { echo "browser_memory: no web engine library (brisvale-web target)" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "browser_memory: needs Xvfb (scripts/install-deps.sh)" >&2; exit 2; }

name=browser_memory
source "$here/bench/app/common.sh"
start_xvfb
# The engine's sandbox does not run as root.
[ "$(id -u)" = 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1

pss() { awk '/^Pss:/ {print $2}' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0; }
# The program's PSS and its descendants' (the engine's helper processes), in kB.
measure() {  # name configuration-line
  local name=$1 tpx=$2 home=$work/$1
  mkdir -p "$home/tpxfiles"
  printf '%s\n' "$tpx" | tr '|' '\n' >"$home/tpxfiles/bench.tpx"
  printf '[General]\norg.brisvale.copiedTpxDefaults=true\norg.brisvale.currentConfig=bench.tpx\norg.brisvale.autoConnectFilename=bench.tpx\n' \
    >"$home/settings.ini"
  BRISVALE_HOME=$home "$program" >"$work/$name.log" 2>&1 &
  local app=$!
  pids+=($app)
  sleep 8  # start-up, the page's load and the first paints
  [ -n "${SHOT:-}" ] && import -window root "$work/$name.png" 2>/dev/null || true
  local own children=0 p
  own=$(pss "$app")
  for p in $(pgrep -P "$app" || true) $(for c in $(pgrep -P "$app" || true); do pgrep -P "$c" || true; done); do
    children=$((children + $(pss "$p")))
  done
  local engine=no
  grep -q libQt6WebEngineCore "/proc/$app/maps" && engine=yes
  kill "$app"
  wait "$app" 2>/dev/null || true
  echo "$name $own $children $engine"
}

read -r _ t_own t_children t_engine < <(measure terminal "ConfigTitle=Bench|configType=0|commtype=0|node=127.0.0.1|port=9|emulate=10")
read -r _ b_own b_children b_engine < <(measure browser "ConfigTitle=Web|configType=1|node=file://$build/bundle/demo/index.html|emulate=10")
printf '%-34s %10s %14s %8s\n' "" "program" "helpers" "engine"
printf '%-34s %7d MB %11d MB %8s\n' "terminal configuration" $((t_own / 1024)) $((t_children / 1024)) "$t_engine"
printf '%-34s %7d MB %11d MB %8s\n' "browser configuration (demo page)" $((b_own / 1024)) $((b_children / 1024)) "$b_engine"
echo "a browser session's extra memory: $(((b_own + b_children - t_own - t_children) / 1024)) MB PSS"
[ "$t_engine" = no ] || { echo "browser_memory: the engine was loaded without a browser session" >&2; exit 1; }
