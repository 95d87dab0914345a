#!/usr/bin/env bash
# Removes what scripts/install-desktop.sh (or `cmake --install`) put into
# PREFIX (default ~/.local): every file listed in
# PREFIX/libexec/morvaines/installed-files, then the folders the installation
# made (the list names them too) and the program's own folder, once empty,
# and the program from the desktop's MIME and menu databases there: a
# database that still describes other programs' files is brought up to date,
# one that describes nothing else goes, and none is made where there was
# none. The list itself goes last, once all it names is gone, so that a run
# that failed can be run again. The user's data (~/.local/share/morvaines and
# the other XDG folders) stays. The list names the files relative to the
# prefix, so a staged installation (`DESTDIR=stage cmake --install build
# --prefix /usr`) is removed by giving the stage's prefix, stage/usr, or as
# it was installed, with DESTDIR=stage and /usr: then no database is touched,
# as the installation into a stage touches none. A listed file that can't be
# removed (or a line that names no file inside the prefix) is named, and the
# script ends with 1.
# Usage:
#   [DESTDIR=STAGE] scripts/uninstall-desktop.sh [PREFIX]
set -euo pipefail
shopt -s nullglob
prefix="${1:-$HOME/.local}"
[[ "$prefix" == /* ]] || prefix="$PWD/$prefix"
root="${DESTDIR:-}$prefix"
[[ "$root" == /* ]] || root="$PWD/$root"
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
    # Only paths inside the prefix, as the installation writes them.
    if [[ "$line" == /* || "/$line/" == */../* ]]; then
        echo "uninstall-desktop.sh: $list names $line, which is not inside the prefix: it is left" >&2
        left+=("$line")
    elif [[ "$line" == ./ ]]; then
        # The prefix, when the installation made it.
        folders+=("$root")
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

# The desktop's databases: each is made from the files of a folder (the
# file types' definitions in mime/packages, the menu entries in
# applications) by its tool, which writes it beside them.
data="$root/share"
mime_database=(XMLnamespaces aliases generic-icons globs globs2 icons magic mime.cache subclasses treemagic types version)
if [[ -z "${DESTDIR:-}" && -d "$data/mime" ]]; then
    if compgen -G "$data/mime/packages/*.xml" >/dev/null; then
        for file in "${mime_database[@]}"; do
            if [[ -f "$data/mime/$file" ]]; then
                update-mime-database "$data/mime"
                break
            fi
        done
    else
        # Nothing else is described: the database goes, with its file for
        # each type in a folder for each kind of type (application/ ...).
        for file in "${mime_database[@]}"; do
            rm -f -- "$data/mime/$file"
        done
        for kind in "$data/mime"/*/; do
            [[ "$kind" == "$data/mime/packages/" ]] || rm -f -- "$kind"*.xml
        done
    fi
fi
if [[ -z "${DESTDIR:-}" && -f "$data/applications/mimeinfo.cache" ]]; then
    if [[ -n "$(find "$data/applications" -name '*.desktop' -print -quit)" ]]; then
        if command -v update-desktop-database >/dev/null; then
            update-desktop-database "$data/applications"
        fi
    else
        rm -f -- "$data/applications/mimeinfo.cache"
    fi
fi

if ((${#left[@]} == 0)) && ! rm -f -- "$list"; then
    left+=("$listed")
fi
# The folders left empty, deepest first; one that holds anything else stays.
if ((${#folders[@]})); then
    mapfile -t folders < <(printf '%s\n' "${folders[@]}" | LC_ALL=C sort -ru)
    for folder in "${folders[@]}"; do
        rmdir -- "$folder" 2>/dev/null || true
    done
fi
if ((${#left[@]})); then
    count="${#left[@]} of its files are left"
    ((${#left[@]} > 1)) || count="1 of its files is left"
    echo "uninstall-desktop.sh: Morvaines+ is not wholly removed from $root: $count" >&2
    exit 1
fi
echo "uninstall-desktop.sh: Morvaines+ is removed from $root; its data stays in the XDG folders"
