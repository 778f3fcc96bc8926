#!/usr/bin/env bash
# The extra time of an open through UDisks2 against a direct open of the same loop device (as
# root): makes a 64 MiB FAT32 image on a loop device, starts the system bus, udevd, polkitd and
# udisksd where none run (tests/support/udisks_services.sh, with a user polkit lets open it),
# runs build/bench/udisks_open and takes everything down again.
#   bench/udisks_open.sh [ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
program=${UDISKS_OPEN:-$here/build/bench/udisks_open}
[ -x "$program" ] || { echo "build first: cmake --build build --target udisks_open" >&2; exit 1; }
work=$(mktemp -d /tmp/ravelin-udisks-bench-XXXXXX)
loop=""
cleanup() {
  [ -n "$loop" ] && losetup -d "$loop"
  bash "$here/tests/support/udisks_services.sh" stop "$work/services"
  rm -rf "$work"
}
trap cleanup EXIT
truncate -s 64M "$work/bench.img"
mkfs.fat -F 32 "$work/bench.img" >/dev/null
loop=$(losetup --find --show "$work/bench.img")
line=$(bash "$here/tests/support/udisks_services.sh" start "$work/services")
user=$(sed -n 's/.*allowed=\([^ ]*\).*/\1/p' <<<"$line")
udevadm settle --timeout=5
for _ in $(seq 50); do
  busctl --system get-property org.freedesktop.UDisks2 \
    "/org/freedesktop/UDisks2/block_devices/$(basename "$loop")" \
    org.freedesktop.UDisks2.Block DeviceNumber >/dev/null 2>&1 && break
  sleep 0.1
done
"$program" "$loop" "$user" "${1:-100}"
