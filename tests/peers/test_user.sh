#!/usr/bin/env bash
# A throw-away local user for the login tests.
#   test_user.sh create OWNER_PID HOME_DIR   prints "USER name" and "PASSWORD secret"
#   test_user.sh remove NAME
# Names are "bvt<owner pid>x<random>"; users left behind by a test process that no longer
# runs are removed on the next create. User database changes are serialised with flock.
set -euo pipefail
lock=/run/lock/brisvale-test-users.lock
[ "$(id -u)" = 0 ] || { echo "test_user.sh: needs root" >&2; exit 77; }
command -v useradd >/dev/null || { echo "test_user.sh: useradd missing" >&2; exit 77; }

case "${1:-}" in
create)
  owner=${2:?owner pid}
  home=${3:?home dir}
  name="bvt${owner}x$(openssl rand -hex 3)"
  password=$(openssl rand -hex 16)
  (
    flock -w 60 9
    # Users of test processes that have ended.
    for stale in $(getent passwd | cut -d: -f1 | grep -E '^bvt[0-9]+x[0-9a-f]+$' || true); do
      pid=${stale#bvt}; pid=${pid%%x*}
      kill -0 "$pid" 2>/dev/null || userdel -f "$stale" 2>/dev/null || true
    done
    useradd -M -d "$home" -s /bin/sh "$name"
    echo "$name:$password" | chpasswd
  ) 9>"$lock"
  mkdir -p "$home"
  printf 'PS1="bvpeer$ "\nexport PS1\n' >"$home/.profile"
  chown -R "$name" "$home"
  echo "USER $name"
  echo "PASSWORD $password"
  ;;
remove)
  name=${2:?name}
  [[ "$name" =~ ^bvt[0-9]+x[0-9a-f]+$ ]] || { echo "test_user.sh: not a test user: $name" >&2; exit 2; }
  ( flock -w 60 9; userdel -f "$name" 2>/dev/null || true ) 9>"$lock"
  ;;
*)
  echo "usage: test_user.sh create OWNER_PID HOME | remove NAME" >&2; exit 2 ;;
esac
