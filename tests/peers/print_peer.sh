#!/usr/bin/env bash
# A real IPP Everywhere printer on loopback (ippeveprinter, every job kept as a file)
# behind a private CUPS server whose default queue sends to it, so a client that prints
# to "the default printer" with CUPS_SERVER set reaches it.
#   print_peer.sh start DIR OWNER_PID [duplex] [nojobfiles]
#     duplex: the printer prints two-sided; nojobfiles: the CUPS server keeps no document
#     once its job is done (PreserveJobFiles No, as many servers are set up)
#     prints "PORT n" (the CUPS server's), "CUPS_SERVER 127.0.0.1:n", "PRINTER_URI ipp://localhost:n/ipp/print",
#     "SPOOL DIR/spool" (one file per job: N-NAME.pdf)
#   print_peer.sh stop DIR
# ippeveprinter's DNS-SD client needs a system bus: it gets a private one here (nothing
# is advertised: -r off). It listens by host name (localhost), not by address.
# Exit status 77 when root or a package is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
py=$([ -x /usr/bin/python3 ] && echo /usr/bin/python3 || echo python3)
dir=${2:?dir}

listening() { "$py" - "$1" <<'PY'
import socket, sys
s = socket.socket()
s.settimeout(0.2)
try:
    s.connect(("127.0.0.1", int(sys.argv[1])))
except OSError:
    sys.exit(1)
PY
}

case "${1:-}" in
start)
  owner=${3:?owner pid}
  duplex= jobfiles=Yes
  for option in "${@:4}"; do
    case "$option" in
      duplex) duplex=duplex ;;
      nojobfiles) jobfiles=No ;;
      *) echo "print_peer.sh: unknown option $option" >&2; exit 2 ;;
    esac
  done
  [ "$(id -u)" = 0 ] || { echo "print_peer.sh: needs root" >&2; exit 77; }
  for f in ippeveprinter cupsd dbus-daemon; do
    command -v "$f" >/dev/null || [ -x "/usr/sbin/$f" ] || { echo "print_peer.sh: $f missing" >&2; exit 77; }
  done
  rm -rf "$dir"
  mkdir -p "$dir"/{spool,cups/root,cups/requests,cups/cache,cups/state,cups/tmp,cups/log}
  chmod -R a+rwX "$dir/cups"  # the server's helpers run as lp
  dbus-daemon --session --nofork --address="unix:path=$dir/bus" >"$dir/dbus.log" 2>&1 &
  echo $! >"$dir/dbus.pid"
  bash "$here/watchdog.sh" "$owner" "$(cat "$dir/dbus.pid")"
  for _ in $(seq 100); do [ -S "$dir/bus" ] && break; sleep 0.05; done

  pport=$("$py" "$here/free_port.py")
  # A job is done once the command has seen it (without one the printer acts out
  # printing for seconds a job and answers busy meanwhile).
  args=(-p "$pport" -d "$dir/spool" -k -f application/pdf,image/jpeg,image/pwg-raster -r off -n localhost -c /bin/true)
  [ "$duplex" = duplex ] && args+=(-2)
  DBUS_SYSTEM_BUS_ADDRESS="unix:path=$dir/bus" ippeveprinter "${args[@]}" "Brisvale Test Printer" \
    >"$dir/printer.log" 2>&1 </dev/null &
  echo $! >"$dir/printer.pid"
  bash "$here/watchdog.sh" "$owner" "$(cat "$dir/printer.pid")"
  for _ in $(seq 200); do listening "$pport" && break; sleep 0.05; done
  listening "$pport" || { echo "print_peer.sh: ippeveprinter did not start" >&2; cat "$dir/printer.log" >&2; exit 1; }

  cport=$("$py" "$here/free_port.py")
  cat >"$dir/cups/root/cupsd.conf" <<CONF
Listen 127.0.0.1:$cport
Browsing No
BrowseLocalProtocols none
DefaultAuthType None
WebInterface No
LogLevel warn
AccessLogLevel all
JobRetryInterval 1
PreserveJobFiles $jobfiles
<Location />
  Order allow,deny
  Allow all
</Location>
# Tests pause and resume the queue (CUPS-Reject-Jobs, CUPS-Accept-Jobs) without logging in.
DefaultPolicy open
<Policy open>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
  cat >"$dir/cups/root/cups-files.conf" <<CONF
ServerRoot $dir/cups/root
RequestRoot $dir/cups/requests
CacheDir $dir/cups/cache
StateDir $dir/cups/state
TempDir $dir/cups/tmp
ErrorLog $dir/cups/log/error_log
AccessLog $dir/cups/log/access_log
PageLog $dir/cups/log/page_log
User lp
Group lp
CONF
  # A raw queue: the document goes to the printer as the client sent it.
  cat >"$dir/cups/root/printers.conf" <<CONF
<DefaultPrinter bvtest>
Info Brisvale test printer
DeviceURI ipp://localhost:$pport/ipp/print?waitjob=false&waitprinter=false
State Idle
Accepting Yes
Shared No
</DefaultPrinter>
CONF
  chmod 600 "$dir/cups/root/printers.conf"
  DBUS_SYSTEM_BUS_ADDRESS="unix:path=$dir/bus" cupsd -f -c "$dir/cups/root/cupsd.conf" \
    -s "$dir/cups/root/cups-files.conf" >"$dir/cupsd.log" 2>&1 </dev/null &
  echo $! >"$dir/cupsd.pid"
  bash "$here/watchdog.sh" "$owner" "$(cat "$dir/cupsd.pid")"
  for _ in $(seq 200); do listening "$cport" && break; sleep 0.05; done
  listening "$cport" || { echo "print_peer.sh: cupsd did not start" >&2; cat "$dir/cupsd.log" "$dir/cups/log/error_log" >&2; exit 1; }
  echo "PORT $cport"
  echo "CUPS_SERVER 127.0.0.1:$cport"
  echo "PRINTER_URI ipp://localhost:$pport/ipp/print"
  echo "SPOOL $dir/spool"
  ;;
stop)
  for p in cupsd printer dbus; do
    [ -f "$dir/$p.pid" ] && kill "$(cat "$dir/$p.pid")" 2>/dev/null || true
    rm -f "$dir/$p.pid"
  done
  ;;
*)
  echo "usage: print_peer.sh start DIR OWNER_PID [duplex] [nojobfiles] | stop DIR" >&2; exit 2 ;;
esac
