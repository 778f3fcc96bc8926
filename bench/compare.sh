#!/usr/bin/env bash
# `ravelin-cli sort -R` against the I/O floor (bench/io_floor: pread every directory extent,
# pwrite it back unchanged, fsync), side by side in one run, on three volumes:
#   bench.img     FAT32, 52,000 files, 512-byte clusters (every big folder fragmented)
#   bench4k.img   the same tree with 4 KiB clusters
#   card.img      a sparse 256 GB FAT32 card, 32 KiB clusters, 105,903 files in 2,008 folders
# Each of ROUNDS rounds (default 5) resets the image's directory bytes to the shuffled state
# (io_floor restore, untimed) before each timed program, and runs the programs in turn: sort,
# floor, and bench/bare_sort (the engine's sort and save without the CLI) when it is built. Then
# `list -R`. Prints the medians and the ratios of medians as a markdown table.
# The page cache is warm for every program alike: each starts right after a reset (below). Two
# floors: io_floor's own timing of its reads, writes and fsync (no start-up, no walk), and the
# floor program (io_floor pass: start-up, FAT, the walk reading each extent once and writing it
# back at once, fsync) timed as a whole process, as the other programs are.
#
#   bench/compare.sh [BUILD_DIR]     (default: build; images kept in BUILD_DIR/bench)
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR=$(cd "${1:-$ROOT/build}" && pwd)
CLI="$BUILD_DIR/cli/ravelin-cli"
FLOOR="$BUILD_DIR/bench/io_floor"
BARE="$BUILD_DIR/bench/bare_sort"
BENCH_DIR=${BENCH_DIR:-$BUILD_DIR/bench}
ROUNDS=${ROUNDS:-5}
export MTOOLS_SKIP_CHECK=1 PATH="$PATH:/sbin:/usr/sbin"

for tool in "$CLI" "$FLOOR"; do
    [ -x "$tool" ] || { echo "missing $tool: build ravelin-cli and io_floor first" >&2; exit 1; }
done
mkdir -p "$BENCH_DIR"
samples="$BENCH_DIR/compare-samples.txt"
: > "$samples"

median() { tr ' ' '\n' | grep . | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.1f", a / b}'; }
mib() { awk -v k="$1" 'BEGIN {printf "%.1f MiB", k / 1024}'; }

# timed OUTPUT COMMAND...: runs COMMAND with its output into OUTPUT; sets $wall and $cpu (user +
# system) in seconds and $rss (peak resident KiB). CPU time tells more than wall time on a
# loaded machine.
timed() {
    local start=$EPOCHREALTIME output=$1
    shift
    /usr/bin/time -f '%M %U %S' -o "$BENCH_DIR/rss.txt" "$@" > "$output"
    wall=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN {printf "%.4f", b - a}')
    read -r rss cpu < <(tail -n 1 "$BENCH_DIR/rss.txt" | awk '{printf "%d %.2f\n", $1, $2 + $3}')
}

# Builds the image once (BUILDER IMAGE ARGS...), and saves its shuffled directory bytes beside it.
prepare() {
    local image=$1 saved=$2 builder=$3
    shift 3
    if [ ! -f "$image" ]; then
        echo "building $image (a few minutes)..." >&2
        "$builder" "$image" "$@" >&2
        rm -f "$saved"
    fi
    [ -f "$saved" ] || "$FLOOR" save "$image" "$saved" > /dev/null
    "$FLOOR" restore "$image" "$saved"
}

# reset IMAGE SAVED: the shuffled directory bytes back, then the boot sector, FAT and tables read
# once, so every timed program starts from the same page cache (this VM pages out idle memory,
# page cache included, which made the first reads of a run hit the disk at random).
reset() {
    "$FLOOR" restore "$1" "$2"
    "$FLOOR" warm "$1"
}

header="| volume | directory bytes | floor | floor program | \`sort -R\` | sort / floor | sort / floor program |"
header+=" sort CPU | \`sort -R\` peak | bare sort | bare / floor | bare / floor program | bare peak |"
header+=" \`list -R\` | \`list -R\` peak |"
rows=()
# An interrupted run leaves the image it was on shuffled again, as the other benches expect.
current=""
trap '[ -z "$current" ] || "$FLOOR" restore "$current" "$current.dirs" || true' EXIT

compare() {
    local name=$1 image=$2 saved="$2.dirs"
    shift 2
    prepare "$image" "$saved" "$@"
    current=$image
    "$ROOT/bench/check_extents.sh" "$image" "$BUILD_DIR" >&2
    local bytes sorts="" passes="" sortCpu="" sortRss="" floors="" bares="" bareRss="" lists="" listRss="" written
    bytes=$("$FLOOR" extents "$image" | tail -n 1 | sed 's/.* \([0-9]*\) bytes.*/\1/')
    for round in $(seq "$ROUNDS"); do
        reset "$image" "$saved"
        timed "$BENCH_DIR/out.txt" "$CLI" sort "$image" -R
        written=$(tail -n 1 "$BENCH_DIR/out.txt")
        if [[ "$written" == "0 folders written"* ]]; then
            echo "$image was saved sorted: delete it and $saved to build it again" >&2
            exit 1
        fi
        sorts+=" $wall" sortCpu+=" $cpu" sortRss+=" $rss"
        echo "$name round $round: sort $wall s, CPU $cpu s, $rss KiB ($written)" >> "$samples"
        reset "$image" "$saved"
        floors+=" $("$FLOOR" floor "$image" | cut -d' ' -f1)"
        reset "$image" "$saved"
        timed /dev/null "$FLOOR" pass "$image"
        passes+=" $wall"
        if [ -x "$BARE" ]; then
            reset "$image" "$saved"
            timed /dev/null "$BARE" "$image"
            bares+=" $wall" bareRss+=" $rss"
            echo "$name round $round: bare $wall s, CPU $cpu s, $rss KiB" >> "$samples"
        fi
    done
    echo "$name floors:$floors" >> "$samples"
    echo "$name whole-program floors:$passes" >> "$samples"
    "$FLOOR" restore "$image" "$saved"
    for round in $(seq "$ROUNDS"); do
        "$FLOOR" warm "$image"
        timed /dev/null "$CLI" list "$image" -R
        lists+=" $wall" listRss+=" $rss"
    done
    echo "$name lists:$lists" >> "$samples"
    fsck.fat -n "$image" > /dev/null || { echo "fsck.fat -n failed on $image" >&2; exit 1; }

    local floor pass sort bare="-" bareRatio="-" barePassRatio="-" barePeak="-"
    floor=$(median <<< "$floors") pass=$(median <<< "$passes") sort=$(median <<< "$sorts")
    if [ -n "$bares" ]; then
        bare=$(median <<< "$bares")
        bareRatio=$(ratio "$bare" "$floor") barePassRatio=$(ratio "$bare" "$pass")
        barePeak=$(mib "$(median <<< "$bareRss")") bare="$bare s"
    fi
    rows+=("| $name | $(mib "$((bytes / 1024))") | $floor s | $pass s | $sort s | $(ratio "$sort" "$floor") |\
 $(ratio "$sort" "$pass") | $(median <<< "$sortCpu") s | $(mib "$(median <<< "$sortRss")") | $bare | $bareRatio |\
 $barePassRatio | $barePeak | $(median <<< "$lists") s | $(mib "$(median <<< "$listRss")") |")
    echo "${rows[-1]}" >&2
}

load=$(cut -d' ' -f1 /proc/loadavg)
compare "52,000 files, 512 B clusters" "$BENCH_DIR/bench.img" "$ROOT/bench/make_image.sh"
compare "52,000 files, 4 KiB clusters" "$BENCH_DIR/bench4k.img" "$ROOT/bench/make_image.sh" 4096
compare "256 GB card, 105,903 files, 32 KiB clusters" "$BENCH_DIR/card.img" "$ROOT/bench/make_card_image.sh"

echo
echo "Medians of $ROUNDS rounds (samples in $samples); bare sort: ${BARE#"$ROOT/"}$([ -x "$BARE" ] || echo ' (not built)')."
echo "Load average $load at the start, $(cut -d' ' -f1 /proc/loadavg) at the end, on $(nproc) cores."
echo
echo "$header"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
