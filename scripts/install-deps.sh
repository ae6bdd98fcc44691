#!/usr/bin/env bash
# Installs every Debian package (and the npm reference engine) that Brisvale and its
# tests need. Idempotent: packages already present are skipped, and apt is not touched
# when nothing is missing. Run as root on Debian 12.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  # tool chain
  build-essential cmake ninja-build pkg-config ccache mold clang libclang-rt-14-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev python3
  time  # a whole program's peak memory, in the tests and the benchmarks
  strace  # what a real run asks of the system, counted by the tests (a burst's looks at file names)
  # libraries
  libssl-dev libssh-dev libfreetype-dev zlib1g-dev libminizip-dev libplist-dev libzbar-dev libpng-dev
  qt6-base-dev libxcb1-dev qt6-webengine-dev qt6-multimedia-dev qt6-serialport-dev libsecret-1-dev
  # printing: the CUPS destination API, and Qt's print support for the dialog and PDF output
  libcups2-dev libqt6printsupport6 xdg-utils
  # fonts copied into the bundle at build time
  fonts-dejavu-core fonts-3270 fonts-droid-fallback
  # real peers and reference engines for the tests
  openssh-server openssh-client inetutils-telnetd inetutils-inetd stunnel4 s3270 hercules
  vttest ncurses-term ncurses-bin socat libvterm-dev zip unzip
  # a real IPP Everywhere printer on loopback behind a private CUPS server (tests start
  # their own; the package's service is not started), and the tools that read jobs back
  cups-ipp-utils cups-daemon poppler-utils
  less vim dialog nano htop  # full-screen programs of the VT corpus (tests/reference/record_programs.py)
  mc man-db manpages  # and of its UTF-8 recordings
  # the windowed application without a display (run.sh) and its tests under a real X server
  xvfb x11vnc xdotool x11-apps imagemagick xclip xterm libxtst-dev libxdamage-dev
  # barcode pictures for the camera reader's tests
  qrencode zint
  # the test CA trusted by the web engine in the browser tests (certutil, an NSS database)
  libnss3-tools
  # a real Secret Service for the secret-store test
  gnome-keyring dbus-daemon dbus-bin libsecret-tools
  # the accessibility bus and a client that walks the real program's accessibility tree
  at-spi2-core python3-pyatspi
)
# Node.js and npm may come from another source than Debian's packages; only add
# Debian's when the commands are missing.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # Packages that ship daemons (sshd, inetd, stunnel, cupsd) must not start them on this
  # machine: the tests start their own copies on loopback with their own settings.
  policy=/usr/sbin/policy-rc.d
  made_policy=0
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' >"$policy"; chmod 755 "$policy"; made_policy=1
  fi
  trap '[ "$made_policy" = 1 ] && rm -f "$policy"' EXIT
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The second reference VT engine for the differential tests (pinned by the lock file).
if [ -f "$here/tests/reference/package.json" ] && [ ! -d "$here/tests/reference/node_modules/@xterm/headless" ]; then
  (cd "$here/tests/reference" && npm ci --no-audit --no-fund --silent)
fi
echo "install-deps: all dependencies present"
