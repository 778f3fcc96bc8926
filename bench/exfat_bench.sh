#!/usr/bin/env bash
# Benchmark of `ravelin-cli sort -R` on an exFAT volume of 50,000 files: wall time and peak
# memory of the sort, fsck.exfat afterwards, and a second sort that must write nothing.
#
#   bench/exfat_bench.sh [BUILD_DIR]     (default: build; needs root, mkfs.exfat and exfat-fuse)
#
# The image (512 MiB, 4 KiB clusters: 50,000 empty files in 2,005 folders, 5 of 1,200 entries
# and 2,000 albums of 22, created in a shuffled order through exfat-fuse on a loop device) is
# made once and kept in $BENCH_DIR (default build/bench) as exfat.img.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR=${1:-$ROOT/build}
CLI="$BUILD_DIR/cli/ravelin-cli"
BENCH_DIR=${BENCH_DIR:-$BUILD_DIR/bench}
IMAGE="$BENCH_DIR/exfat.img"
WORK="$BENCH_DIR/exfat-work.img"
export PATH="$PATH:/sbin:/usr/sbin"

[ -x "$CLI" ] || { echo "missing $CLI: build first" >&2; exit 1; }
mkdir -p "$BENCH_DIR"
if [ ! -f "$IMAGE" ]; then
    echo "building $IMAGE (about a minute)..." >&2
    mnt="$(mktemp -d)"
    truncate -s 512M "$IMAGE.new"
    mkfs.exfat -c 4K -L BENCH "$IMAGE.new" > /dev/null
    loop=$(losetup --find --show "$IMAGE.new")
    trap 'umount "$mnt" 2>/dev/null || true; losetup -d "$loop" 2>/dev/null || true; rmdir "$mnt"' EXIT
    mount -t exfat-fuse "$loop" "$mnt"
    python3 - "$mnt" <<'PY'
import os, random, sys
root = sys.argv[1]
random.seed(42)
track = "%04d - Track title number %d.mp3"
files = 0
def make(path, count):
    global files
    os.makedirs(path)
    for i in random.sample(range(count), count):
        open(os.path.join(path, track % (i + 1, i)), "wb").close()
        files += 1
for c in range(5):
    make(os.path.join(root, "Big Collections", "Collection %d" % c), 1200)
for artist in random.sample(range(100), 100):
    for album in random.sample(range(20), 20):
        make(os.path.join(root, "Artists", "Artist %03d" % artist, "Album %02d (live)" % album), 22)
assert files == 50000, files
PY
    umount "$mnt"
    losetup -d "$loop"
    trap - EXIT
    rmdir "$mnt"
    fsck.exfat -n "$IMAGE.new" > /dev/null
    mv "$IMAGE.new" "$IMAGE"
fi

cp --sparse=always "$IMAGE" "$WORK"
/usr/bin/time -f '%e %M' -o "$BENCH_DIR/exfat-time.txt" "$CLI" sort "$WORK" -R > "$BENCH_DIR/exfat-sort.out"
read -r wall peak < "$BENCH_DIR/exfat-time.txt"
fsck.exfat -n "$WORK" > /dev/null
/usr/bin/time -f '%e %M' -o "$BENCH_DIR/exfat-list-time.txt" "$CLI" list "$WORK" -R > /dev/null
read -r listWall listPeak < "$BENCH_DIR/exfat-list-time.txt"
again=$("$CLI" sort "$WORK" -R | tail -n 1)
echo "exFAT sort -R: $(tail -n 1 "$BENCH_DIR/exfat-sort.out")"
echo "  wall ${wall} s, peak ${peak} KiB; list -R: ${listWall} s, ${listPeak} KiB"
echo "  fsck.exfat -n: clean; second sort: $again"
