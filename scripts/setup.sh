#!/usr/bin/env bash
# Installs every Debian package Vorneth needs to build, test, package
# (scripts/package-check.sh) and run its demo.
# Safe to run again: packages already present are left alone.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libgl-dev
  libsqlite3-dev sqlite3 libpq-dev postgresql
  openssl python3-dbus
  libxcb1-dev
  dbus dbus-bin dbus-daemon
  xvfb xdotool x11-utils imagemagick fonts-wqy-microhei
  libbenchmark-dev
  debhelper lintian # building and checking the Debian packages
  clang libclang-rt-14-dev # the fuzz targets (libFuzzer)
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
echo "setup: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
