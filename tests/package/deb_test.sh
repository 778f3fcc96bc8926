#!/bin/sh
# make package's .deb, unpacked into a scratch root with dpkg -x: the installed ravelin-cli
# runs, and the manual page, completions, desktop file and icon are where they belong.
# $1: the build tree.
set -eu
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! (cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    exit 1
fi
deb=$(ls "$work"/out/*.deb)
dpkg-deb --field "$deb" Package Version Depends
dpkg -x "$deb" "$work/root"

version=$("$work/root/usr/bin/ravelin-cli" --version)
echo "$version"
case "$version" in
    "ravelin-cli "[0-9]*) ;;
    *) echo "unexpected --version output"; exit 1 ;;
esac

missing=0
for file in usr/share/man/man1/ravelin-cli.1 \
            usr/share/bash-completion/completions/ravelin-cli \
            usr/share/zsh/vendor-completions/_ravelin-cli; do
    [ -f "$work/root/$file" ] || { echo "missing: /$file"; missing=1; }
done
# The desktop program's files, when this build has it.
if [ -x "$build/app/ravelin" ]; then
    for file in usr/bin/ravelin usr/share/applications/ravelin.desktop \
                usr/share/icons/hicolor/scalable/apps/ravelin.svg; do
        [ -f "$work/root/$file" ] || { echo "missing: /$file"; missing=1; }
    done
fi
# The package depends on the libraries the programs link.
dpkg-deb --field "$deb" Depends | grep -q libicu || { echo "no libicu in Depends"; missing=1; }
exit $missing
