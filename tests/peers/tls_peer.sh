#!/usr/bin/env bash
# stunnel on 127.0.0.1 in front of telnetd (behind inetd): TLS from the start.
#   tls_peer.sh start DIR OWNER_PID CERTS NAME [requireclient]
#     CERTS is a directory made by make_test_ca.sh; NAME picks NAME.pem/NAME.key as the
#     server certificate; with "requireclient" the client must present a certificate of
#     the test CA. Prints "PORT n" (stunnel), "USER name", "PASSWORD secret".
#   tls_peer.sh stop DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
py=$([ -x /usr/bin/python3 ] && echo /usr/bin/python3 || echo python3)  # Debian's interpreter starts at once
dir=${2:?dir}

case "${1:-}" in
start)
  owner=${3:?owner pid}; certs=${4:?certs}; name=${5:?certificate name}; mode=${6:-}
  command -v stunnel4 >/dev/null || { echo "tls_peer.sh: stunnel4 missing" >&2; exit 77; }
  mkdir -p "$dir"
  bash "$here/telnetd_peer.sh" start "$dir/telnetd" "$owner" >"$dir/telnetd.out"
  inner=$(sed -n 's/^PORT //p' "$dir/telnetd.out")
  for attempt in 1 2 3 4 5; do
    port=$("$py" "$here/free_port.py")
    {
      echo "foreground = yes"
      echo "pid ="
      echo "debug = 5"
      echo "[telnets]"
      echo "accept = 127.0.0.1:$port"
      echo "connect = 127.0.0.1:$inner"
      echo "cert = $certs/$name.pem"
      echo "key = $certs/$name.key"
      if [ "$mode" = requireclient ]; then
        echo "CAfile = $certs/ca.pem"
        echo "verifyChain = yes"
        echo "requireCert = yes"
      fi
    } >"$dir/stunnel.conf"
    stunnel4 "$dir/stunnel.conf" >"$dir/stunnel.log" 2>&1 &
    echo $! >"$dir/stunnel.child"
    # Until it listens, or has ended (a port taken meanwhile), however busy the machine.
    for _ in $(seq 600); do
      grep -q "Configuration successful" "$dir/stunnel.log" 2>/dev/null && break
      kill -0 "$(cat "$dir/stunnel.child")" 2>/dev/null || break
      sleep 0.05
    done
    if grep -q "Configuration successful" "$dir/stunnel.log" && kill -0 "$(cat "$dir/stunnel.child")" 2>/dev/null; then
      bash "$here/watchdog.sh" "$owner" "$(cat "$dir/stunnel.child")"
      echo "PORT $port"
      grep -E '^(USER|PASSWORD) ' "$dir/telnetd.out"
      exit 0
    fi
    kill "$(cat "$dir/stunnel.child")" 2>/dev/null || true
  done
  echo "tls_peer.sh: stunnel did not start" >&2
  cat "$dir/stunnel.log" >&2
  exit 1
  ;;
stop)
  [ -f "$dir/stunnel.child" ] && kill "$(cat "$dir/stunnel.child")" 2>/dev/null || true
  bash "$here/telnetd_peer.sh" stop "$dir/telnetd"
  rm -f "$dir/stunnel.child"
  ;;
*)
  echo "usage: tls_peer.sh start DIR OWNER_PID CERTS NAME [requireclient] | stop DIR" >&2; exit 2 ;;
esac
