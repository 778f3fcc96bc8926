#!/usr/bin/env bash
# Benchmark: wall time, peak memory and bytes read of `ravelin-cli list -R` on a FAT32 volume
# with 52,000 files in 2,050+ folders. The image is built once and kept in build/bench/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cli="${RAVELIN_CLI:-$root/build/cli/ravelin-cli}"
out="${BENCH_OUT:-$root/build/bench}"
image="$out/bench.img"
mkdir -p "$out"
[ -f "$image" ] || { echo "building $image (a few minutes)..."; "$root/bench/make_image.sh" "$image"; }

echo "image: $(du -h --apparent-size "$image" | cut -f1)"
# Drop the page cache when allowed, so the first run reads from the disk.
sync; echo 3 >/proc/sys/vm/drop_caches 2>/dev/null || true
for run in 1 2 3; do
  /usr/bin/time -v "$cli" list "$image" -R >/dev/null 2>"$out/time.txt"
  wall=$(grep 'Elapsed (wall clock)' "$out/time.txt" | awk '{print $NF}')
  rss=$(grep 'Maximum resident set size' "$out/time.txt" | awk '{print $NF}')
  echo "run $run: wall $wall, peak RSS ${rss} KiB"
done
# Bytes read and read calls (pread64) of one run.
if command -v strace >/dev/null; then
  strace -f -e trace=pread64 -o "$out/strace.txt" "$cli" list "$image" -R >/dev/null
  awk -F'= ' '/pread64/ {n++; s+=$NF} END {printf "pread64: %d calls, %d bytes\n", n, s}' "$out/strace.txt"
fi
"$cli" list "$image" -R | grep -c 'namespace' | xargs echo "folders listed:"

# Sorting the same volume: open + sort + save + close, and the I/O it does.
BENCH_DIR="$out" "$root/bench/sort_bench.sh" "$(dirname "$(dirname "$cli")")"

# The desktop program: open, list fill and debug text on a folder of 20,000 entries.
viewbench="$(dirname "$(dirname "$cli")")/bench/view_fill_bench"
if [ -x "$viewbench" ]; then
  [ -f "$out/big-folder.img" ] || "$root/bench/make_big_folder.sh" "$out/big-folder.img" 20000
  QT_QPA_PLATFORM=offscreen "$viewbench" "$out/big-folder.img" Big 2>/dev/null
  # Sort and Save of that folder write it: on a copy.
  cp "$out/big-folder.img" "$out/big-folder-sorted.img"
  QT_QPA_PLATFORM=offscreen XDG_STATE_HOME="$out/state" \
    "$(dirname "$viewbench")/view_sort_bench" "$out/big-folder-sorted.img" Big 2>/dev/null
  # The command line's open + sort + save + close of the same folder, for comparison.
  cp "$out/big-folder.img" "$out/big-folder-cli.img"
  XDG_STATE_HOME="$out/state" /usr/bin/time -f "ravelin-cli sort of Big: %e s wall" \
    "$cli" sort "$out/big-folder-cli.img" Big --order desc | tail -1
fi
