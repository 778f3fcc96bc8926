#!/usr/bin/env bash
# Installs the Debian packages Ravelin needs to build, test and run its demo.
# Does nothing when everything is already present; needs root (or sudo) otherwise.
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang-format
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6
  libcurl4-openssl-dev libudev-dev libblkid-dev libsystemd-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libicu-dev
  dosfstools mtools util-linux exfatprogs exfat-fuse fuse3 fusefat
  udisks2 polkitd dbus udev
  xvfb xauth python3 time strace openssl
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
