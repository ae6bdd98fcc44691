#!/usr/bin/env bash
# Installs what is missing, builds Brisvale and starts it. Arguments go to the program.
#
# Without a graphical display (no DISPLAY and no WAYLAND_DISPLAY) the program runs on a
# private virtual display (Xvfb), served to a VNC viewer on 127.0.0.1 only with a
# password made for this run, which is printed with the port to connect to.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh normal
program=build/bin/brisvale
if [ ! -x "$program" ]; then
  echo "run.sh: the build holds no brisvale program" >&2
  exit 1
fi
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$program" "$@"
fi

private=$(mktemp -d /tmp/brisvale-display.XXXXXX)
chmod 700 "$private"
children=()
cleanup() {
  for pid in "${children[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$private"
}
trap cleanup EXIT INT TERM

# Xvfb picks a free display number and writes it to the descriptor given.
exec 3>"$private/display"
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp >"$private/xvfb.log" 2>&1 &
children+=($!)
for _ in $(seq 100); do [ -s "$private/display" ] && break; sleep 0.05; done
exec 3>&-
[ -s "$private/display" ] || { echo "run.sh: Xvfb did not start:" >&2; cat "$private/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$private/display")"

password=$(head -c 64 /dev/urandom | tr -dc 'A-Za-z0-9' | head -c 8)
x11vnc -storepasswd "$password" "$private/vnc.pass" >/dev/null 2>&1
port=$(python3 tests/peers/free_port.py)
x11vnc -display "$DISPLAY" -rfbauth "$private/vnc.pass" -rfbport "$port" -listen 127.0.0.1 -localhost \
  -forever -shared -quiet >"$private/x11vnc.log" 2>&1 &
children+=($!)
echo "Brisvale runs on a private display: connect a VNC viewer to 127.0.0.1:$port with the password $password"
"$program" "$@"
