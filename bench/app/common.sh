# Shared by the application benchmarks (sourced, not run): the work folder and what is
# left running, waiting for a line, the private Xvfb display and a program home whose one
# configuration reaches a loopback host. Set `name` before sourcing it.
work=$(mktemp -d "/tmp/brisvale-$name.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

wait_for() {  # wait_for FILE PATTERN: until a line of FILE matches (at most 60 s)
  for _ in $(seq 1200); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.05; done
  echo "$name: '$2' did not come in $1" >&2
  return 1
}

stop() { kill "$1" 2>/dev/null || true; while kill -0 "$1" 2>/dev/null; do sleep 0.02; done; }

start_xvfb() {  # a private display of our own; exports DISPLAY
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
  exec 3>&-
  export DISPLAY=":$(head -n1 "$work/display")" BRISVALE_SECRETS=file
}

write_home() {  # write_home DIR [PORT]: the configuration connects at start when PORT is given
  mkdir -p "$1/tpxfiles"
  printf 'ConfigTitle=Bench\nconfigType=0\ncommtype=0\nnode=127.0.0.1\nport=%s\nemulate=10\n' "${2:-23}" \
    >"$1/tpxfiles/bench.tpx"
  printf '[General]\norg.brisvale.copiedTpxDefaults=true\norg.brisvale.currentConfig=bench.tpx\n' >"$1/settings.ini"
  [ -z "${2:-}" ] || printf 'org.brisvale.autoConnectFilename=bench.tpx\n' >>"$1/settings.ini"
}
