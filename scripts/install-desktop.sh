#!/usr/bin/env bash
# Makes the desktop know the application: its menu entry (started as
# "morvaines app"), its icon, the two file types it opens (backups,
# .morvainesbackup, and Morvaines Classic exports, .mvxport) and the URL
# schemes a Kinlink login or dialog in the browser comes back with, for the
# current user (under ${XDG_DATA_HOME:-~/.local/share}). Usage:
#   scripts/install-desktop.sh [path of the morvaines program]   (default: build/app/morvaines)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
program="$(realpath "${1:-$root/build/app/morvaines}")"
[[ -x "$program" ]] || { echo "install-desktop.sh: no program at $program (build it first)" >&2; exit 1; }
data="${XDG_DATA_HOME:-$HOME/.local/share}"
mkdir -p "$data/applications" "$data/icons/hicolor/scalable/apps" "$data/mime/packages"
# The menu entry starts this program; a quoted path keeps spaces in it.
sed "s|^Exec=morvaines |Exec=\"$program\" |" "$root/desktop/morvaines.desktop" > "$data/applications/morvaines.desktop"
cp "$root/desktop/morvaines.svg" "$data/icons/hicolor/scalable/apps/morvaines.svg"
cp "$root/desktop/morvaines-mime.xml" "$data/mime/packages/morvaines.xml"
update-mime-database "$data/mime"
if command -v update-desktop-database >/dev/null; then
    update-desktop-database "$data/applications"
fi
echo "install-desktop.sh: Morvaines+ is in the menu; .morvainesbackup and .mvxport files open with it"
