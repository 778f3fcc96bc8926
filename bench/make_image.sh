#!/usr/bin/env bash
# Builds the benchmark volume: FAT32, 52,000 files in 2,050 folders; some folders hold 1,000+
# entries and, because mcopy writes file data between the growths of a folder's table, their
# chains are fragmented. One recursive mcopy fills it. Checked with fsck.fat -n.
set -euo pipefail
image="${1:?usage: make_image.sh IMAGE}"
export MTOOLS_SKIP_CHECK=1 PATH="$PATH:/sbin:/usr/sbin"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

python3 - "$work/tree" <<'PY'
import os, sys, random
root = sys.argv[1]
random.seed(42)
files = 0
folders = 0
def make(folder, count):
    global files
    os.makedirs(folder, exist_ok=True)
    for i in random.sample(range(count), count):  # shuffled creation order
        with open(os.path.join(folder, "%04d - Track title number %d.mp3" % (i + 1, i)), "wb") as f:
            f.write(b"x")
        files += 1
# 5 artists with huge folders (1,200 entries each)
for a in range(5):
    make(os.path.join(root, "Big Collections", "Collection %d" % a), 1200)
    folders += 1
# 2,000 album folders of about 23 files, two levels deep
for artist in range(100):
    for album in range(20):
        make(os.path.join(root, "Artists", "Artist %03d" % artist, "Album %02d (live)" % album), 23)
        folders += 1
print("%d files in %d leaf folders" % (files, folders), file=sys.stderr)
PY

rm -f "$image"
mkfs.fat -C -F 32 -s 1 -n BENCH "$image" 524288 >/dev/null
mcopy -s -i "$image" "$work/tree/Big Collections" "$work/tree/Artists" ::/
fsck.fat -n "$image" | tail -1
