#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need. Does nothing when all
# of them are already there, so it is cheap to call before every build.
set -euo pipefail
packages=(
  cmake g++ make clang libclang-rt-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  qt6-base-dev qt6-charts-dev qt6-serialport-dev qt6-svg-dev libqt6opengl6-dev libvterm-dev
  lrzsz socat strace xvfb xauth fonts-dejavu-core tzdata ghostscript
  libnetcdf-dev netcdf-bin pkg-config
  desktop-file-utils appstream help2man lintian dpkg-dev file
  libtcd-dev xtide-data
  mosquitto mosquitto-clients libmosquitto-dev libssl-dev openssl
  qt6-httpserver-dev qt6-websockets-dev libcurl4-openssl-dev postgresql libpq-dev
  chromium python3-aiosmtpd libxml2-utils python3-jsonschema clang-format clang-tidy
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -o DPkg::Lock::Timeout=600
"${sudo_cmd[@]}" apt-get install -y -o DPkg::Lock::Timeout=600 --no-install-recommends "${missing[@]}"
