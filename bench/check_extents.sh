#!/usr/bin/env bash
# Cross-check of io_floor against the engine: the bytes `ravelin-cli list IMAGE -R` reads (seen
# with strace) past the FATs must be exactly io_floor's directory extents, each read once.
#
#   bench/check_extents.sh IMAGE [BUILD_DIR]     (default: build)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
IMAGE="${1:?usage: check_extents.sh IMAGE [BUILD_DIR]}"
BUILD_DIR=${2:-$ROOT/build}
command -v strace >/dev/null || { echo "check_extents: strace missing, skipped"; exit 0; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$BUILD_DIR/bench/io_floor" extents "$IMAGE" > "$work/extents"
strace -f -qq -e trace=openat,pread64 -e signal=none -o "$work/trace" \
    "$BUILD_DIR/cli/ravelin-cli" list "$IMAGE" -R > /dev/null
python3 - "$IMAGE" "$work/extents" "$work/trace" <<'PY'
import re, sys
image, extents_file, trace_file = sys.argv[1:]
lines = open(extents_file).read().splitlines()
start = int(re.search(r"tables from byte (\d+)", lines[-1]).group(1))
extents = [tuple(map(int, l.split())) for l in lines[:-1]]
fds, reads = set(), []
for line in open(trace_file):
    m = re.search(r'openat\(.*"(.*)".*= (\d+)$', line)
    if m and m.group(1) == image:
        fds.add(m.group(2))
    m = re.search(r"pread64\((\d+), .*, (\d+), (\d+)\) = (\d+)$", line)
    if m and m.group(1) in fds and int(m.group(3)) >= start:
        reads.append((int(m.group(3)), int(m.group(4))))
def merged(ranges):
    out = []
    for off, n in sorted(ranges):
        if out and off <= out[-1][1]:
            out[-1][1] = max(out[-1][1], off + n)
        else:
            out.append([off, off + n])
    return out
extent_bytes = sum(n for _, n in extents)
read_bytes = sum(n for _, n in reads)
same = merged(extents) == merged(reads)
print("%s: io_floor %d bytes in %d extents; engine read %d bytes in %d calls past the FATs: %s"
      % (image, extent_bytes, len(extents), read_bytes, len(reads),
         "same bytes" + (", each once" if read_bytes == extent_bytes else ", some more than once")
         if same else "DIFFERENT"))
sys.exit(0 if same else 1)
PY
