#!/usr/bin/env bash
# Removes what scripts/install-desktop.sh (or `cmake --install`) put into
# PREFIX (default ~/.local): every file listed in
# PREFIX/libexec/morvaines/installed-files, the folders left empty, and the
# program from the desktop's MIME and menu databases. The user's data
# (~/.local/share/morvaines and the other XDG folders) stays.
# Usage:
#   scripts/uninstall-desktop.sh [PREFIX]
set -euo pipefail
prefix="${1:-$HOME/.local}"
[[ "$prefix" == /* ]] || prefix="$PWD/$prefix"
list="$prefix/libexec/morvaines/installed-files"
if [[ ! -f "$list" ]]; then
    echo "uninstall-desktop.sh: Morvaines+ is not installed in $prefix (no $list)" >&2
    exit 1
fi
mapfile -t files < "$list"
folders=()
for file in "${files[@]}"; do
    # Only paths inside the prefix, as the installation wrote them.
    [[ -n "$file" && "$file" != /* && "$file" != *..* ]] || continue
    rm -f -- "$prefix/$file"
    folders+=("$(dirname -- "$prefix/$file")")
done
# The program's own folder (with its bundle) goes, deepest first; the
# shared folders (bin, share/applications ...) stay.
own="$prefix/libexec/morvaines"
printf '%s\n' "${folders[@]}" | sort -ru | while read -r folder; do
    while [[ "$folder" == "$own" || "$folder" == "$own/"* ]] && rmdir -- "$folder" 2>/dev/null; do
        folder="$(dirname -- "$folder")"
    done
done
data="$prefix/share"
if [[ -d "$data/mime/packages" ]]; then
    update-mime-database "$data/mime"
fi
if command -v update-desktop-database >/dev/null && [[ -d "$data/applications" ]]; then
    update-desktop-database "$data/applications"
fi
echo "uninstall-desktop.sh: Morvaines+ is removed from $prefix; its data stays in the XDG folders"
