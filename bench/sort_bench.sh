#!/usr/bin/env bash
# Benchmark of `ravelin-cli sort -R` (open + sort + save + close) on a FAT32 image with 50,000
# files: wall time, peak memory, and the I/O it does (bytes read and written through pread /
# pwrite, counted with strace in a separate run so the timing run is not slowed down).
#
#   bench/sort_bench.sh [BUILD_DIR]     (default: build)
#
# It sorts a copy of the list benchmark's image (bench/make_image.sh: FAT32, 52,000 files in
# 2,108 folders, some of 1,200 entries with fragmented chains), made once and kept in
# $BENCH_DIR (default build/bench).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR=${1:-$ROOT/build}
CLI="$BUILD_DIR/cli/ravelin-cli"
BENCH_DIR=${BENCH_DIR:-$BUILD_DIR/bench}
IMAGE="$BENCH_DIR/bench.img"
WORK="$BENCH_DIR/sort-work.img"
export MTOOLS_SKIP_CHECK=1

[ -x "$CLI" ] || { echo "missing $CLI: build first" >&2; exit 1; }
mkdir -p "$BENCH_DIR"
if [ ! -f "$IMAGE" ]; then
    echo "building $IMAGE (a few minutes)..." >&2
    "$ROOT/bench/make_image.sh" "$IMAGE"
fi

# Folders of the volume (each has one directory table).
folders=$("$CLI" list "$IMAGE" -R | grep -c '^/' || true)

cp --sparse=always "$IMAGE" "$WORK"
/usr/bin/time -f '%e %M' -o "$BENCH_DIR/time.txt" "$CLI" sort "$WORK" -R > "$BENCH_DIR/sort.out"
read -r wall peak < "$BENCH_DIR/time.txt"
summary=$(tail -n 1 "$BENCH_DIR/sort.out")
fsck.fat -n "$WORK" > /dev/null

# Second run on a fresh copy under strace: bytes moved by pread64/pwrite64.
cp --sparse=always "$IMAGE" "$WORK"
strace -f -qq -e trace=openat,pread64,pwrite64 -e signal=none -o "$BENCH_DIR/io.trace" \
    "$CLI" sort "$WORK" -R > /dev/null
# Only transfers on the image's descriptor count (not the loader reading libraries).
awk -v img="$WORK" '
    function fdOf(call,    rest, parts) { rest = $0; sub(".*" call "\\(", "", rest); split(rest, parts, ","); return parts[1] }
    index($0, "\"" img "\"") && /openat\(/ && $NF >= 0 { fds[$NF] = 1 }
    /pread64\(/  && (fdOf("pread64") in fds)  { n = $NF; if (n > 0) { reads += n; readCalls++ } }
    /pwrite64\(/ && (fdOf("pwrite64") in fds) { n = $NF; if (n > 0) { writes += n; writeCalls++ } }
    END { printf "%d %d %d %d\n", reads, readCalls, writes, writeCalls }' \
    "$BENCH_DIR/io.trace" > "$BENCH_DIR/io.txt"
read -r readBytes readCalls writeBytes writeCalls < "$BENCH_DIR/io.txt"

# A second sort of the sorted copy must write nothing.
second=$("$CLI" sort "$WORK" -R | tail -n 1)
rm -f "$WORK"

echo "ravelin-cli sort -R on the benchmark image (FAT32, 512 MiB, 52,000 files)"
echo "  result:        $summary"
echo "  wall time:     ${wall} s"
echo "  peak memory:   $((peak / 1024)) MiB (${peak} KiB max RSS)"
echo "  read:          $readBytes bytes in $readCalls pread calls"
echo "  written:       $writeBytes bytes in $writeCalls pwrite calls"
echo "  second sort:   $second"
echo "  folders:       $folders (each table written at most once)"
