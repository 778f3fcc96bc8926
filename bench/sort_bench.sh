#!/usr/bin/env bash
# Benchmark of `ravelin-cli sort -R` (open + sort + save + close) on a FAT32 image with 50,000
# files: wall time, peak memory, and the I/O it does (bytes read and written through pread /
# pwrite, counted with strace in a separate run so the timing run is not slowed down).
#
#   bench/sort_bench.sh [BUILD_DIR]     (default: build)
#
# The image is made once with mkfs.fat and mtools (500 folders of 100 empty files with long
# names, in reverse name order) and kept in $BENCH_DIR (default build/bench).
set -euo pipefail

BUILD_DIR=${1:-build}
CLI="$BUILD_DIR/cli/ravelin-cli"
BENCH_DIR=${BENCH_DIR:-$BUILD_DIR/bench}
IMAGE="$BENCH_DIR/fat32-50k.img"
WORK="$BENCH_DIR/sort-work.img"
FOLDERS=500
PER_FOLDER=100
export MTOOLS_SKIP_CHECK=1

[ -x "$CLI" ] || { echo "missing $CLI: build first" >&2; exit 1; }
mkdir -p "$BENCH_DIR"

make_image() {
    local staging="$BENCH_DIR/staging"
    rm -rf "$staging" "$IMAGE.tmp"
    mkdir -p "$staging"
    local -a names=()
    for ((i = PER_FOLDER; i > 0; i--)); do
        names+=("$staging/$(printf 'Track %03d - a rather long song title.mp3' "$i")")
        : > "${names[-1]}"
    done
    mkfs.fat -C -F 32 -i 1234ABCD -n BENCH "$IMAGE.tmp" $((512 * 1024)) > /dev/null
    for ((f = FOLDERS; f > 0; f--)); do
        local folder
        folder=$(printf 'Album %03d' "$f")
        mmd -i "$IMAGE.tmp" "::/$folder"
        mcopy -i "$IMAGE.tmp" "${names[@]}" "::/$folder/" # in reverse name order
    done
    rm -rf "$staging"
    mv "$IMAGE.tmp" "$IMAGE"
}

if [ ! -f "$IMAGE" ]; then
    echo "making $IMAGE ($((FOLDERS * PER_FOLDER)) files)..." >&2
    make_image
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

echo "ravelin-cli sort -R on $((FOLDERS * PER_FOLDER)) files in $FOLDERS folders (FAT32, 512 MiB image)"
echo "  result:        $summary"
echo "  wall time:     ${wall} s"
echo "  peak memory:   $((peak / 1024)) MiB (${peak} KiB max RSS)"
echo "  read:          $readBytes bytes in $readCalls pread calls"
echo "  written:       $writeBytes bytes in $writeCalls pwrite calls"
echo "  second sort:   $second"
echo "  folders:       $folders (each table written at most once)"
