#!/usr/bin/env bash
# Builds a benchmark volume, filled by one recursive mcopy in a shuffled creation order and
# checked with fsck.fat -n. Files hold one byte, so the fill stays fast.
#
#   bench/make_image.sh IMAGE [CLUSTER_BYTES]
#       FAT32, 512 MiB, 52,000 files in 2,108 folders: 5 of 1,200 entries and 2,000 albums of
#       23. Because mcopy writes file data between the growths of a folder's table, the big
#       folders' chains are fragmented. CLUSTER_BYTES: 512 (the default), 1024, 2048 or 4096
#       (FAT32 needs 65,525 clusters, which 512 MiB of larger clusters do not make).
#   bench/make_image.sh --card IMAGE
#       a sparse 256 GB FAT32 card with mkfs.fat's defaults for that size (32 KiB clusters):
#       105,903 files in 2,008 folders, 1,900 albums of 50 tracks and 11 collections of about
#       990, with long names.
set -euo pipefail
usage="usage: make_image.sh IMAGE [CLUSTER_BYTES] | make_image.sh --card IMAGE"
layout=bench
if [ "${1:-}" = --card ]; then
    layout=card
    shift
fi
image="${1:?$usage}"
cluster="${2:-512}"
case "$layout:$cluster" in
    bench:512 | bench:1024 | bench:2048 | bench:4096 | card:512) ;;
    *) echo "$usage (CLUSTER_BYTES: 512, 1024, 2048 or 4096)" >&2; exit 2 ;;
esac
export MTOOLS_SKIP_CHECK=1 PATH="$PATH:/sbin:/usr/sbin"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

python3 - "$work/tree" "$layout" <<'PY'
import os, sys, random
root, layout = sys.argv[1:]
files = 0
folders = 0
def folder(path):
    global folders
    os.makedirs(path)
    folders += 1
def make(path, count, pattern):
    global files
    folder(path)
    for i in random.sample(range(count), count):  # shuffled creation order
        with open(os.path.join(path, pattern % (i + 1, i)), "wb") as f:
            f.write(b"x")
        files += 1
if layout == "bench":
    random.seed(42)
    track = "%04d - Track title number %d.mp3"
    for name in ("Big Collections", "Artists"):
        folder(os.path.join(root, name))
    # 5 huge folders of 1,200 entries
    for a in range(5):
        make(os.path.join(root, "Big Collections", "Collection %d" % a), 1200, track)
    # 2,000 album folders of 23 files, two levels deep
    for artist in range(100):
        folder(os.path.join(root, "Artists", "Artist %03d" % artist))
        for album in range(20):
            make(os.path.join(root, "Artists", "Artist %03d" % artist, "Album %02d (live)" % album), 23, track)
    assert files == 52000 and folders == 2107, (files, folders)
else:
    random.seed(256)
    for name in ("Music", "Collections"):
        folder(os.path.join(root, name))
    # 95 artists of 20 albums, 50 tracks each
    for artist in range(95):
        folder(os.path.join(root, "Music", "Artist %03d with a longer name" % artist))
        for album in range(20):
            make(os.path.join(root, "Music", "Artist %03d with a longer name" % artist,
                              "Album %02d - Remastered Deluxe Edition" % album),
                 50, "%02d - A track with a rather long title, part %d.mp3")
    # 11 collections share the rest of the 105,903 files
    rest = 105903 - files
    for c in range(11):
        make(os.path.join(root, "Collections", "Collection %02d" % c), rest // 11 + (c < rest % 11),
             "%04d - Collected track with a long title number %d.mp3")
    assert files == 105903 and folders == 2008, (files, folders)
print("%d files in %d folders" % (files, folders), file=sys.stderr)
PY

rm -f "$image"
if [ "$layout" = bench ]; then
    mkfs.fat -C -F 32 -s $((cluster / 512)) -n BENCH "$image" 524288 > /dev/null
    mcopy -s -i "$image" "$work/tree/Big Collections" "$work/tree/Artists" ::/
else
    # 256 GB as cards are sold (decimal), in the 1 KiB blocks mkfs.fat counts.
    mkfs.fat -C -F 32 -n CARD "$image" 250000000 > /dev/null
    mcopy -s -i "$image" "$work/tree/Music" "$work/tree/Collections" ::/
fi
fsck.fat -n "$image" | tail -1
