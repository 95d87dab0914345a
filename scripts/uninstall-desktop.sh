#!/usr/bin/env bash
# Removes what scripts/install-desktop.sh (or `cmake --install`) put into
# PREFIX (default ~/.local): every file listed in
# PREFIX/libexec/morvaines/installed-files, then the folders the installation
# made (the list names them too: in the prefix, the prefix itself, "./", and
# those above it by how far up they are, "../", "../../" ...) and the
# program's own folder, once empty,
# and the program from the desktop's MIME and menu databases there: a
# database the installation made (where there was none, as its record
# PREFIX/libexec/morvaines/installed-databases names it) goes, and so does
# one that describes nothing else; one that was there before and still
# describes other programs' files is brought up to date; none is made where
# there was none. The list itself (with the record) goes last, once all it
# names is gone, so that a run that failed can be run again. The user's data
# (~/.local/share/morvaines and the other XDG folders) stays. The list names
# the files relative to the prefix, so a staged installation (`DESTDIR=stage
# cmake --install build --prefix /usr`) is removed by giving the stage's
# prefix, stage/usr, or as it was installed, with DESTDIR=stage and /usr:
# then no database is touched, as the installation into a stage touches
# none. A listed file that can't be
# removed (or a line that names no file inside the prefix) is named, and the
# script ends with 1.
# Usage:
#   [DESTDIR=STAGE] scripts/uninstall-desktop.sh [PREFIX]
set -euo pipefail
shopt -s nullglob
# shellcheck source-path=SCRIPTDIR
source "$(dirname "$0")/desktop-databases.sh"
prefix="${1:-$HOME/.local}"
[[ "$prefix" == /* ]] || prefix="$PWD/$prefix"
root="${DESTDIR:-}$prefix"
[[ "$root" == /* ]] || root="$PWD/$root"
plain_path "$root" root
own="libexec/morvaines"
listed="$own/installed-files"
list="$root/$listed"
if [[ ! -f "$list" ]]; then
    echo "uninstall-desktop.sh: Morvaines+ is not installed in $root (no $list)" >&2
    exit 1
fi
mapfile -t lines < "$list"
files=()
folders=()
left=()
for line in "${lines[@]}"; do
    [[ -n "$line" && "$line" != "$listed" ]] || continue
    if [[ "$line" == ./ ]]; then
        # The prefix, when the installation made it.
        folders+=("$root")
    elif [[ "$line" =~ ^(\.\./)+$ ]]; then
        # A folder above it the installation made, as far up as it says.
        folder="$root"
        for ((up = ${#line} / 3; up > 0; --up)); do
            folder="${folder%/*}"
        done
        folders+=("${folder:-/}")
    elif [[ "$line" == /* || "/$line/" == */../* ]]; then
        # Else only paths inside the prefix, as the installation writes them.
        echo "uninstall-desktop.sh: $list names $line, which is not inside the prefix: it is left" >&2
        left+=("$line")
    elif [[ "$line" == */ ]]; then
        # A folder the installation made: removed below, when nothing is left in it.
        folders+=("$root/${line%/}")
    else
        files+=("$line")
    fi
done
# All at once (a program started for each file would take seconds), then
# each one still there is named, with rm's reason.
for file in "${files[@]}"; do
    printf '%s\0' "$root/$file"
done | xargs -0 rm -f -- 2>/dev/null || true
for file in "${files[@]}"; do
    if [[ -e "$root/$file" || -L "$root/$file" ]]; then
        why="$(rm -f -- "$root/$file" 2>&1)" || true
        echo "uninstall-desktop.sh: $root/$file could not be removed${why:+ ($why)}" >&2
        left+=("$file")
        continue
    fi
    # The program's own folder goes with all its folders (the bundle's).
    folder="${file%/*}"
    while [[ "$folder" == "$own" || "$folder" == "$own/"* ]]; do
        folders+=("$root/$folder")
        folder="${folder%/*}"
    done
done

# The desktop's databases (none under DESTDIR): one the installation made,
# where there was none, goes, and so does one that describes nothing else;
# one that was there before is brought up to date with the files left.
for database in "${desktop_databases[@]}"; do
    folder="$root/$database"
    if [[ -n "${DESTDIR:-}" ]] || ! database_in "$folder"; then
        continue
    fi
    if made_by_installation "$root" "$database" || ! database_sources_in "$folder"; then
        remove_database "$folder"
    else
        update_database "$folder"
    fi
done

if ((${#left[@]} == 0)) && ! rm -f -- "$root/$desktop_databases_record" "$list"; then
    left+=("$listed")
fi
# The folders left empty, deepest first (a folder's path sorts after those
# of the folders above it); one that holds anything else stays.
if ((${#folders[@]})); then
    printf '%s\0' "${folders[@]}" | LC_ALL=C sort -zru | xargs -0 rmdir -- 2>/dev/null || true
fi
if ((${#left[@]})); then
    count="${#left[@]} of its files are left"
    ((${#left[@]} > 1)) || count="1 of its files is left"
    echo "uninstall-desktop.sh: Morvaines+ is not wholly removed from $root: $count" >&2
    exit 1
fi
echo "uninstall-desktop.sh: Morvaines+ is removed from $root; its data stays in the XDG folders"
