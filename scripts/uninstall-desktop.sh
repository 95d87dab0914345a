#!/usr/bin/env bash
# Removes what scripts/install-desktop.sh (or `cmake --install`) put into
# PREFIX (default ~/.local): every file listed in
# PREFIX/libexec/morvaines/installed-files, the folders left empty, and the
# program from the desktop's MIME and menu databases. The list itself goes
# last, once all it names is gone, so that a run that failed can be run
# again once the cause is mended. The user's data
# (~/.local/share/morvaines and the other XDG folders) stays. The list names
# the files relative to the prefix, so a staged installation
# (`DESTDIR=stage cmake --install build --prefix /usr`) is removed by giving
# the stage's prefix, stage/usr. A listed file that can't be removed (or a
# line that names no file inside the prefix) is named, and the script ends
# with 1.
# Usage:
#   scripts/uninstall-desktop.sh [PREFIX]
set -euo pipefail
prefix="${1:-$HOME/.local}"
[[ "$prefix" == /* ]] || prefix="$PWD/$prefix"
listed="libexec/morvaines/installed-files"
list="$prefix/$listed"
if [[ ! -f "$list" ]]; then
    echo "uninstall-desktop.sh: Morvaines+ is not installed in $prefix (no $list)" >&2
    exit 1
fi
mapfile -t files < "$list"
folders=()
left=()
for file in "${files[@]}"; do
    [[ -n "$file" && "$file" != "$listed" ]] || continue
    # Only paths inside the prefix, as the installation writes them.
    if [[ "$file" == /* || "/$file/" == */../* ]]; then
        echo "uninstall-desktop.sh: $list names $file, which is not inside the prefix: it is left" >&2
        left+=("$file")
        continue
    fi
    why=""
    if ! why="$(rm -f -- "$prefix/$file" 2>&1)" || [[ -e "$prefix/$file" || -L "$prefix/$file" ]]; then
        echo "uninstall-desktop.sh: $prefix/$file could not be removed${why:+ ($why)}" >&2
        left+=("$file")
        continue
    fi
    folders+=("$(dirname -- "$prefix/$file")")
done
if ((${#left[@]} == 0)) && ! rm -f -- "$list"; then
    left+=("$listed")
fi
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
if ((${#left[@]})); then
    count="${#left[@]} of its files are left"
    ((${#left[@]} > 1)) || count="1 of its files is left"
    echo "uninstall-desktop.sh: Morvaines+ is not wholly removed from $prefix: $count" >&2
    exit 1
fi
echo "uninstall-desktop.sh: Morvaines+ is removed from $prefix; its data stays in the XDG folders"
