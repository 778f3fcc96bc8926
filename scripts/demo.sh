#!/usr/bin/env bash
# Makes demo/demo.img, a FAT32 volume whose folders hold music-like files copied in a shuffled
# order (as a file manager copying onto a stick would leave them), then shows each folder's
# entries in table order with ravelin-cli.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cli="${RAVELIN_CLI:-$root/build/cli/ravelin-cli}"
image="${1:-$root/demo/demo.img}"
export MTOOLS_SKIP_CHECK=1
export PATH="$PATH:/sbin:/usr/sbin"

for tool in mkfs.fat mmd mcopy shuf; do
  command -v "$tool" >/dev/null || { echo "demo: $tool is missing (run scripts/install-deps.sh)" >&2; exit 1; }
done
[ -x "$cli" ] || { echo "demo: $cli not found; run 'make build' first" >&2; exit 1; }

mkdir -p "$(dirname "$image")"
rm -f "$image"
mkfs.fat -C -F 32 -s 1 -n "DEMO MUSIC" "$image" 65536 >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# folder|track titles
albums=(
  "Music/Pink Floyd/The Wall (1979)|In the Flesh|The Thin Ice|Another Brick in the Wall, Part 1|The Happiest Days of Our Lives|Mother"
  "Music/Pink Floyd/Animals (1977)|Pigs on the Wing 1|Dogs|Pigs (Three Different Ones)|Sheep"
  "Music/Sigur Rós/Ágætis byrjun|Intro|Svefn-g-englar|Starálfur|Flugufrelsarinn|Ný batterí"
  "Music/久石譲/Spirited Away|One Summer's Day|A Road to Somewhere|The Empty Restaurant|Nighttime Coloration"
  "Music/Various Artists/Road Trip Mix|Highway Song|Desert Wind|CITY LIGHTS|night drive|Last Exit"
  "Audiobooks/Краткая история|Глава первая|Глава вторая|Глава третья"
)

declare -a copies=()
for entry in "${albums[@]}"; do
  IFS='|' read -r -a parts <<<"$entry"
  folder="${parts[0]}"
  mkdir -p "$work/$folder"
  n=1
  for title in "${parts[@]:1}"; do
    ext="mp3"; [ $((n % 4)) -eq 0 ] && ext="ogg"
    file="$(printf '%02d - %s.%s' "$n" "$title" "$ext")"
    head -c $((2000 + n * 700)) /dev/urandom >"$work/$folder/$file"
    copies+=("$folder|$file")
    n=$((n + 1))
  done
done
printf 'Ravelin demo volume\n' >"$work/Read me.txt"
copies+=("|Read me.txt")

# Folders in a shuffled order, then the files in a shuffled order.
mapfile -t folders < <(for entry in "${albums[@]}"; do
  f="${entry%%|*}"; p=""
  IFS='/' read -r -a segs <<<"$f"
  for s in "${segs[@]}"; do p="${p:+$p/}$s"; echo "$p"; done
done | sort -u | shuf)
# Parents must exist first: create by depth, shuffled within each depth.
for depth in 1 2 3; do
  for f in "${folders[@]}"; do
    [ "$(tr -cd '/' <<<"$f" | wc -c)" -eq $((depth - 1)) ] && mmd -i "$image" "::/$f"
  done
done
mapfile -t shuffled < <(printf '%s\n' "${copies[@]}" | shuf)
for entry in "${shuffled[@]}"; do
  folder="${entry%%|*}"; file="${entry#*|}"
  mcopy -i "$image" "$work/$folder/$file" "::/$folder/$file"
done

echo "Made $image; its folders in table order (the order a player plays them):"
echo
"$cli" list "$image" -R

# Sorting: every folder by long name, folders first, then the tree again and a file-system check.
echo
echo "Sorting every folder by long name (ravelin-cli sort -R --by long):"
"$cli" sort "$image" -R --by long --order asc --folders first
echo
echo "The same folders after the sort:"
echo
"$cli" list "$image" -R
echo
fsck_fat="$(command -v fsck.fat || true)"
if [ -n "$fsck_fat" ]; then
  echo "fsck.fat -n $image:"
  "$fsck_fat" -n "$image"
fi
