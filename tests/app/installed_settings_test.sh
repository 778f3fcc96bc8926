#!/bin/sh
# The installed desktop program, run by root with a user's environment (as sudo -E does), keeps
# its settings in root's own ~/.config/ravelin/ from the password database: nothing beside the
# installed program, nothing in the user's folders. A Ravelin.ini put beside the program (portable
# use) is the one it uses.
# $1: the build tree. Needs root and a private mount namespace (unshare -m), in which a scratch
# tmpfs stands in for root's home; skipped (77) otherwise.
set -eu
build=$1
[ "$(id -u)" -eq 0 ] || { echo "needs root"; exit 77; }
unshare -m true 2>/dev/null || { echo "unshare -m is not available"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; exit 1; }
program="$work/prefix/bin/ravelin"
rootHome=$(getent passwd 0 | cut -d: -f6)
mkdir -p "$work/user"

# Runs the installed program until its window has settled (it then closes itself), in a mount
# namespace where root's home is empty, and copies root's settings file out to $work/root.ini.
run() {
    rm -f "$work/root.ini"
    unshare -m sh -c '
        mount -t tmpfs ravelin-test-home "$1" || exit 1
        env HOME="$2/user" XDG_CONFIG_HOME="$2/user/.config" QT_QPA_PLATFORM=offscreen \
            RAVELIN_SCREENSHOT="$2/shot.png" "$3" >"$2/run.log" 2>&1 || exit 1
        if [ -f "$1/.config/ravelin/Ravelin.ini" ]; then
            cp "$1/.config/ravelin/Ravelin.ini" "$2/root.ini"
        fi' sh "$rootHome" "$work" "$program" || { cat "$work/run.log"; exit 1; }
}

run
fail=0
[ -f "$work/root.ini" ] || { echo "no settings in root's ~/.config/ravelin/"; fail=1; }
[ ! -e "$work/prefix/bin/Ravelin.ini" ] || { echo "settings written beside the program"; fail=1; }
[ ! -e "$work/user/.config" ] || { echo "root wrote into the user's ~/.config:"; ls -lAR "$work/user"; fail=1; }

# Portable use: the file is already beside the program.
: >"$work/prefix/bin/Ravelin.ini"
run
grep -q '^\[Settings\]' "$work/prefix/bin/Ravelin.ini" ||
    { echo "the Ravelin.ini beside the program was not used"; fail=1; }
[ ! -f "$work/root.ini" ] || { echo "portable use also wrote root's ~/.config"; fail=1; }
exit $fail
