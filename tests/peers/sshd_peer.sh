#!/usr/bin/env bash
# OpenSSH's sshd on 127.0.0.1 with its own configuration, host key, authorized keys and
# a throw-away user.
#   sshd_peer.sh start DIR OWNER_PID METHODS HOSTKEYTYPE
#     METHODS: sshd's AuthenticationMethods ("any", "password", "keyboard-interactive",
#     "publickey"); HOSTKEYTYPE: ed25519 or rsa. A second start in the same DIR keeps the
#     port, the user and the client keys; the host key is kept when its type is the same
#     and "newkey" is not given as a sixth argument.
#     Prints "PORT n", "USER name", "PASSWORD secret", "PASSPHRASE phrase", "KEYS dir".
#     KEYS holds client keys, all authorized: id_rsa and id_ed25519 without pass phrase,
#     rsa_pp (PEM) and ed25519_pp with the pass phrase. The client keys and the first host
#     key of each type are made once and copied from a cache ($BV_PEER_CACHE, else a
#     folder below /tmp): making RSA keys costs seconds on a loaded machine. A "newkey"
#     host key is always made fresh.
#   sshd_peer.sh stop DIR     stops the server (the user and keys stay for a restart)
#   sshd_peer.sh remove DIR   stops the server and removes the user
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
py=$([ -x /usr/bin/python3 ] && echo /usr/bin/python3 || echo python3)  # Debian's interpreter starts at once
dir=${2:?dir}

stop_server() {
  local pid
  pid=$(cat "$dir/sshd.pid" 2>/dev/null || true)
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    # Gone before the port is used again (a restart keeps it), however busy the machine.
    for _ in $(seq 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  fi
  rm -f "$dir/sshd.pid"
}

# The key cache: made once, under a lock, by whichever start comes first.
cache=${BV_PEER_CACHE:-/tmp/brisvale-peer-keys-$(id -u)}
cached_keys() {  # fills $cache/client (with the pass phrase) and $cache/host-TYPE
  mkdir -p "$cache"
  chmod 700 "$cache"
  (
    flock -w 300 9
    if [ ! -f "$cache/client/done" ]; then
      rm -rf "$cache/client"
      mkdir -p "$cache/client"
      openssl rand -hex 8 >"$cache/client/passphrase"
      pp=$(cat "$cache/client/passphrase")
      ssh-keygen -q -t rsa -b 2048 -N '' -f "$cache/client/id_rsa"
      ssh-keygen -q -t ed25519 -N '' -f "$cache/client/id_ed25519"
      ssh-keygen -q -t rsa -b 2048 -m PEM -N "$pp" -f "$cache/client/rsa_pp"
      ssh-keygen -q -t ed25519 -N "$pp" -f "$cache/client/ed25519_pp"
      touch "$cache/client/done"
    fi
    for type in "$@"; do
      if [ ! -f "$cache/host-$type/done" ]; then
        rm -rf "$cache/host-$type"
        mkdir -p "$cache/host-$type"
        ssh-keygen -q -t "$type" -N '' -f "$cache/host-$type/host_key"
        touch "$cache/host-$type/done"
      fi
    done
  ) 9>"$cache.lock"
}

case "${1:-}" in
start)
  owner=${3:?owner pid}; methods=${4:-any}; keytype=${5:-ed25519}; fresh=${6:-}
  [ "$(id -u)" = 0 ] || { echo "sshd_peer.sh: needs root" >&2; exit 77; }
  [ -x /usr/sbin/sshd ] || { echo "sshd_peer.sh: openssh-server missing" >&2; exit 77; }
  command -v ssh-keygen >/dev/null || { echo "sshd_peer.sh: ssh-keygen missing" >&2; exit 77; }
  mkdir -p "$dir" /run/sshd
  chmod 755 "$dir"
  stop_server
  if [ ! -f "$dir/user" ]; then
    bash "$here/test_user.sh" create "$owner" "$dir/home" >"$dir/user"
  fi
  if [ ! -d "$dir/keys" ]; then
    cached_keys "$keytype"
    mkdir -p "$dir/keys"
    cp -p "$cache"/client/id_* "$cache"/client/*_pp "$cache"/client/*_pp.pub "$dir/keys/"
    cp "$cache/client/passphrase" "$dir/passphrase"
    cat "$dir"/keys/*.pub >"$dir/authorized_keys"
    chmod 644 "$dir/authorized_keys"
  fi
  if [ -n "$fresh" ] && [ -f "$dir/host_key" ]; then
    # A new host key where there was one: made here, never the cached one again.
    rm -f "$dir/host_key" "$dir/host_key.pub"
    ssh-keygen -q -t "$keytype" -N '' -f "$dir/host_key"
    echo "$keytype" >"$dir/host_key.type"
  elif [ ! -f "$dir/host_key" ] || [ "$(cat "$dir/host_key.type" 2>/dev/null)" != "$keytype" ]; then
    cached_keys "$keytype"
    rm -f "$dir/host_key" "$dir/host_key.pub"
    cp -p "$cache/host-$keytype/host_key" "$cache/host-$keytype/host_key.pub" "$dir/"
    echo "$keytype" >"$dir/host_key.type"
  fi
  user=$(sed -n 's/^USER //p' "$dir/user")
  [ "$methods" = any ] && auth="" || auth="AuthenticationMethods $methods"
  for attempt in 1 2 3 4 5; do
    port=$(cat "$dir/port" 2>/dev/null || "$py" "$here/free_port.py")
    cat >"$dir/sshd_config" <<CONF
Port $port
ListenAddress 127.0.0.1
HostKey $dir/host_key
PidFile $dir/sshd.pid
AuthorizedKeysFile $dir/authorized_keys
StrictModes no
UsePAM yes
PasswordAuthentication yes
KbdInteractiveAuthentication yes
PubkeyAuthentication yes
PermitRootLogin no
AllowUsers $user
$auth
LogLevel VERBOSE
CONF
    : >"$dir/sshd.log"
    /usr/sbin/sshd -f "$dir/sshd_config" -E "$dir/sshd.log"
    # Until it listens (its pid file) or has given up (a port taken meanwhile).
    for _ in $(seq 600); do
      [ -s "$dir/sshd.pid" ] && break
      grep -qE 'Cannot bind|fatal' "$dir/sshd.log" 2>/dev/null && break
      sleep 0.05
    done
    if [ -s "$dir/sshd.pid" ]; then
      bash "$here/watchdog.sh" "$owner" "$(cat "$dir/sshd.pid")"
      echo "$port" >"$dir/port"
      echo "PORT $port"
      cat "$dir/user"
      echo "PASSPHRASE $(cat "$dir/passphrase")"
      echo "KEYS $dir/keys"
      exit 0
    fi
    rm -f "$dir/port"
  done
  echo "sshd_peer.sh: sshd did not start" >&2
  tail -20 "$dir/sshd.log" >&2 || true
  exit 1
  ;;
stop)
  stop_server
  ;;
remove)
  stop_server
  if [ -f "$dir/user" ]; then
    bash "$here/test_user.sh" remove "$(sed -n 's/^USER //p' "$dir/user")"
    rm -f "$dir/user"
  fi
  ;;
*)
  echo "usage: sshd_peer.sh start DIR OWNER_PID METHODS HOSTKEYTYPE [newkey] | stop DIR | remove DIR" >&2; exit 2 ;;
esac
