#!/usr/bin/env bash
# Builds a FAT32 volume whose folder /Big holds COUNT empty files with long names
# ("Track 00001.mp3" ...): mkfs.fat and mmd make the volume and the folder, then the folder's
# table is written straight into its (extended) cluster chain, which is much faster than
# COUNT mcopy runs. Checked with fsck.fat -n. Usage: make_big_folder.sh IMAGE [COUNT]
set -euo pipefail
image="${1:?usage: make_big_folder.sh IMAGE [COUNT]}"
count="${2:-20000}"
export MTOOLS_SKIP_CHECK=1 PATH="$PATH:/sbin:/usr/sbin"
rm -f "$image"
mkfs.fat -C -F 32 -s 1 -n BIGDIR "$image" 262144 >/dev/null
mmd -i "$image" ::/Big
python3 - "$image" "$count" <<'PY'
import struct, sys
path, count = sys.argv[1], int(sys.argv[2])
f = open(path, "r+b")
boot = f.read(512)
bps, spc = struct.unpack_from("<HB", boot, 11)
reserved, nfats = struct.unpack_from("<HB", boot, 14)
fatsz, = struct.unpack_from("<I", boot, 36)
rootclus, = struct.unpack_from("<I", boot, 44)
fsinfo, = struct.unpack_from("<H", boot, 48)
clusbytes = bps * spc
data = (reserved + nfats * fatsz) * bps
def at(c): return data + (c - 2) * clusbytes
f.seek(at(rootclus)); root = f.read(clusbytes)
first = None
for i in range(0, clusbytes, 32):
    if root[i:i + 11] == b"BIG        ":
        hi, = struct.unpack_from("<H", root, i + 20); lo, = struct.unpack_from("<H", root, i + 26)
        first = hi << 16 | lo
f.seek(at(first)); dots = f.read(64)
def checksum(name):
    s = 0
    for b in name: s = (((s & 1) << 7) + (s >> 1) + b) & 0xFF
    return s
table = bytearray(dots)
for n in range(1, count + 1):
    short = b"T%07d" % n + b"MP3"
    units = ("Track %05d.mp3" % n).encode("utf-16-le") + b"\0\0"
    chars = [units[i:i + 2] for i in range(0, len(units), 2)]
    slots = (len(chars) + 12) // 13
    chars += [b"\xff\xff"] * (slots * 13 - len(chars))
    ck = checksum(short)
    for s in range(slots, 0, -1):
        c = chars[(s - 1) * 13:s * 13]
        seq = s | (0x40 if s == slots else 0)
        table += bytes([seq]) + b"".join(c[0:5]) + bytes([0x0F, 0, ck]) + b"".join(c[5:11]) + b"\0\0" + b"".join(c[11:13])
    table += short + bytes([0x20]) + bytes(20)
clusters = -(-len(table) // clusbytes)
table += bytes(clusters * clusbytes - len(table))
fat_at = reserved * bps
f.seek(fat_at); fat = bytearray(f.read(fatsz * bps))
entries = len(fat) // 4
used = max(i for i in range(entries) if struct.unpack_from("<I", fat, 4 * i)[0] & 0x0FFFFFFF)
chain = [first] + list(range(used + 1, used + clusters))
for a, b in zip(chain, chain[1:] + [0x0FFFFFFF]):
    struct.pack_into("<I", fat, 4 * a, b)
for k in range(nfats):
    f.seek(fat_at + k * fatsz * bps); f.write(fat)
for k, c in enumerate(chain):
    f.seek(at(c)); f.write(table[k * clusbytes:(k + 1) * clusbytes])
# The free-cluster count is no longer known.
f.seek(fsinfo * bps + 488); f.write(struct.pack("<II", 0xFFFFFFFF, 0xFFFFFFFF))
f.close()
PY
fsck.fat -n "$image" | tail -1
