#!/usr/bin/env bash
# telnetd behind inetutils-inetd on 127.0.0.1, with its own configuration file and a
# throw-away user.
#   telnetd_peer.sh start DIR OWNER_PID   prints "PORT n", "USER name", "PASSWORD secret"
#   telnetd_peer.sh stop DIR
# Exit status 77 when root or a package is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
py=$([ -x /usr/bin/python3 ] && echo /usr/bin/python3 || echo python3)  # Debian's interpreter starts at once
dir=${2:?dir}

case "${1:-}" in
start)
  owner=${3:?owner pid}
  [ "$(id -u)" = 0 ] || { echo "telnetd_peer.sh: needs root" >&2; exit 77; }
  for f in /usr/sbin/inetutils-inetd /usr/sbin/telnetd; do
    [ -x "$f" ] || { echo "telnetd_peer.sh: $f missing" >&2; exit 77; }
  done
  mkdir -p "$dir"
  bash "$here/test_user.sh" create "$owner" "$dir/home" >"$dir/user"
  for attempt in 1 2 3 4 5; do
    port=$("$py" "$here/free_port.py")
    echo "127.0.0.1:$port stream tcp nowait root /usr/sbin/telnetd telnetd -h" >"$dir/inetd.conf"
    inetutils-inetd -d --pidfile="$dir/inetd.pid" "$dir/inetd.conf" >"$dir/inetd.log" 2>&1 &
    echo $! >"$dir/inetd.child"
    # Until it listens, or has ended (a port taken meanwhile), however busy the machine.
    for _ in $(seq 600); do
      grep -q "registered" "$dir/inetd.log" 2>/dev/null && break
      kill -0 "$(cat "$dir/inetd.child")" 2>/dev/null || break
      sleep 0.05
    done
    if grep -q "registered" "$dir/inetd.log"; then
      bash "$here/watchdog.sh" "$owner" "$(cat "$dir/inetd.child")"
      echo "PORT $port"
      cat "$dir/user"
      exit 0
    fi
    kill "$(cat "$dir/inetd.child")" 2>/dev/null || true
  done
  echo "telnetd_peer.sh: inetd did not start" >&2
  cat "$dir/inetd.log" >&2
  exit 1
  ;;
stop)
  [ -f "$dir/inetd.child" ] && kill "$(cat "$dir/inetd.child")" 2>/dev/null || true
  if [ -f "$dir/user" ]; then
    bash "$here/test_user.sh" remove "$(sed -n 's/^USER //p' "$dir/user")"
  fi
  rm -f "$dir/inetd.child"
  ;;
*)
  echo "usage: telnetd_peer.sh start DIR OWNER_PID | stop DIR" >&2; exit 2 ;;
esac
