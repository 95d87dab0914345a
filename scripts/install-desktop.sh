#!/usr/bin/env bash
# Installs the program for the current user and makes the desktop know it:
# `cmake --install` of the build into PREFIX (default ~/.local): the program
# in PREFIX/bin/morvaines (the executables it starts and its bundle in
# PREFIX/libexec/morvaines), its menu entry (started as "morvaines app"), its
# icon, the two file types it opens (backups, .morvainesbackup, and Morvaines
# Classic exports, .mvxport) and the URL schemes a Kinlink login or dialog in
# the browser comes back with, under PREFIX/share; then the desktop's MIME
# and menu databases there are brought up to date. The installed program
# needs nothing of the build folder. scripts/uninstall-desktop.sh removes it.
# Usage:
#   scripts/install-desktop.sh [PREFIX]
# The build is $MORVAINES_BUILD_DIR (default build/), built first when needed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MORVAINES_BUILD_DIR:-$root/build}"
prefix="${1:-$HOME/.local}"
[[ "$prefix" == /* ]] || prefix="$PWD/$prefix"
if [[ ! -x "$build/app/morvaines" ]]; then
    bash "$root/scripts/build.sh" morvaines >&2
fi
cmake --install "$build" --prefix "$prefix" >/dev/null
data="$prefix/share"
update-mime-database "$data/mime"
if command -v update-desktop-database >/dev/null; then
    update-desktop-database "$data/applications"
fi
echo "install-desktop.sh: Morvaines+ is installed in $prefix (run $prefix/bin/morvaines) and in the menu;" \
    ".morvainesbackup and .mvxport files open with it"
