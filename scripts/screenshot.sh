#!/usr/bin/env bash
# Takes docs/screenshot.png: runs the desktop program under Xvfb with a throw-away INI file and
# the demo volume open, and lets it draw its main window into the picture.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
program="$build/app/ravelin"
output=${1:-$root/docs/screenshot.png}

if [ ! -x "$program" ]; then
  echo "screenshot: $program is not built (run: make build)" >&2
  exit 1
fi
command -v xvfb-run >/dev/null || { echo "screenshot: xvfb-run is missing (package xvfb)" >&2; exit 1; }

# The program keeps Ravelin.ini beside itself: a copy in a temporary folder leaves the real
# settings alone.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$program" "$work/ravelin"
printf '[Settings]\nUpdateAllowed=0\nPlaylistMode=1\n' > "$work/Ravelin.ini"
# The demo volume, sorted, opened from the command line on an album in playlist mode.
"$root/scripts/demo.sh" "$work/demo.img" >/dev/null
"$build/cli/ravelin-cli" sort "$work/demo.img" -q

RAVELIN_INSTANCE="ravelin-screenshot-$$" RAVELIN_SCREENSHOT="$output" \
  RAVELIN_SCREENSHOT_FOLDER="Music/Pink Floyd/Animals" \
  timeout 60 xvfb-run -a -s "-screen 0 1024x768x24" "$work/ravelin" "$work/demo.img"

[ -s "$output" ] || { echo "screenshot: no picture was written" >&2; exit 1; }
echo "screenshot: $output"
