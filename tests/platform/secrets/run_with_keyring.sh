#!/bin/sh
# Runs a test program against a real Secret Service: a D-Bus session bus of its own and
# a gnome-keyring-daemon with a new, unlocked login keyring, all inside a temporary home
# that is removed afterwards. Exits 77 (skipped) with a message when this machine cannot
# start them.
#   run_with_keyring.sh PROGRAM [ARGS...]
set -u

skip() {
  echo "SKIPPED: $*" >&2
  exit 77
}

[ $# -ge 1 ] || { echo "usage: $0 PROGRAM [ARGS...]" >&2; exit 2; }
command -v dbus-run-session >/dev/null 2>&1 || skip "dbus-run-session is not installed (Debian: dbus-daemon dbus-bin)"
command -v gnome-keyring-daemon >/dev/null 2>&1 || skip "gnome-keyring-daemon is not installed (Debian: gnome-keyring)"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/bv-keyring.XXXXXX") || skip "cannot make a temporary directory"
trap 'rm -rf "$tmp"' EXIT INT TERM
mkdir -m 700 "$tmp/home" "$tmp/data" "$tmp/config" "$tmp/cache" "$tmp/run" "$tmp/documents"

# Nothing of the user's own keyring, bus or documents is touched.
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" \
  XDG_CACHE_HOME="$tmp/cache" XDG_RUNTIME_DIR="$tmp/run" BRISVALE_HOME="$tmp/documents"
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY GNOME_KEYRING_CONTROL BRISVALE_SECRETS

# Inside the session: start the daemon in the foreground (so its process id is ours to
# end), unlocking a new login keyring with the password on its standard input, wait
# until the service answers on the bus, then run the program.
dbus-run-session -- sh -c '
  tmp=$1; shift
  printf "test-password" | gnome-keyring-daemon --foreground --unlock --components=secrets \
    >"$tmp/keyring.out" 2>"$tmp/keyring.err" &
  daemon=$!
  ready=0
  for i in $(seq 1 100); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
         org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; then
      ready=1; break
    fi
    kill -0 "$daemon" 2>/dev/null || break
    sleep 0.1
  done
  if [ "$ready" != 1 ]; then
    kill "$daemon" 2>/dev/null
    echo "SKIPPED: gnome-keyring-daemon did not come up on the session bus:" >&2
    cat "$tmp/keyring.err" >&2
    exit 77
  fi
  "$@"
  rc=$?
  kill "$daemon" 2>/dev/null
  wait "$daemon" 2>/dev/null
  exit $rc
' sh "$tmp" "$@"
exit $?
