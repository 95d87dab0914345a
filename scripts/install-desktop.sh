#!/usr/bin/env bash
# Installs the program for the current user and makes the desktop know it:
# `cmake --install` of the build into PREFIX (default ~/.local): the program
# in PREFIX/bin/morvaines (the executables it starts and its bundle in
# PREFIX/libexec/morvaines), its menu entry (started as "morvaines app"), its
# icon, the two file types it opens (backups, .morvainesbackup, and Morvaines
# Classic exports, .mvxport) and the URL schemes a Kinlink login or dialog in
# the browser comes back with, under PREFIX/share; then the desktop's MIME
# and menu databases there are brought up to date (made, where there were
# none: those the uninstall removes with it). The menu shows it only
# when PREFIX/share is in the desktop's search path (XDG_DATA_HOME or
# XDG_DATA_DIRS), as the last line says. The installed program needs nothing
# of the build folder. scripts/uninstall-desktop.sh removes it. With DESTDIR,
# it installs into the stage DESTDIR/PREFIX and touches no database. An
# installation that fails removes what it wrote and says in its last line,
# on stderr, which step failed and why.
# Usage:
#   [DESTDIR=STAGE] scripts/install-desktop.sh [PREFIX]
# The build is $MORVAINES_BUILD_DIR (default build/), built first when needed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MORVAINES_BUILD_DIR:-$root/build}"
prefix="${1:-$HOME/.local}"
[[ "$prefix" == /* ]] || prefix="$PWD/$prefix"
if [[ ! -x "$build/app/morvaines" ]]; then
    bash "$root/scripts/build.sh" morvaines >&2
fi
work="$(mktemp -d)"
trap 'rm -rf -- "$work"' EXIT
# The end of an installation whose step $1 failed for the cause $2, once
# what it wrote is removed.
removed="what it wrote is removed"
failed() {
    echo "install-desktop.sh: Morvaines+ is not installed in $prefix: $1 failed ($2); $removed" >&2
    exit 1
}

# The cause of a failed step $1 as its output $2 says it: CMake's error
# (the lines below "CMake Error ..."), else the last line, else its status $3.
cause() {
    local why
    why="$(sed -n '/^CMake Error/,/^$/{/^ /p}' -- "$2" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//')"
    [[ -n "$why" ]] || why="$(grep -v '^[[:space:]]*$' -- "$2" | tail -n 1)" || true
    echo "${why:-$1 ended with $3}"
}

# Removes what a `cmake --install` that failed wrote, as it said so in $1:
# each file it installed, then the folders it made (those it names, as
# cmake/InstallFolders.cmake says them, and those it installed), deepest
# first, each once it is empty, with the prefix (and those above it) where
# this script made it.
remove_what_cmake_wrote() {
    local line path folders=()
    while IFS= read -r line; do
        case "$line" in
        "-- Installing: "*) path="${line#-- Installing: }" ;;
        "-- Making folder: "*)
            folders+=("${line#-- Making folder: }")
            continue
            ;;
        *) continue ;;
        esac
        if [[ -d "$path" && ! -L "$path" ]]; then
            folders+=("$path")
        else
            rm -f -- "$path"
        fi
    done < "$1"
    folders+=("${made_prefix[@]}")
    printf '%s\n' "${folders[@]}" | LC_ALL=C sort -ru | while IFS= read -r path; do
        rmdir -- "$path" 2>/dev/null || true
    done
}

# CMake takes a \ in a path for a /: into a prefix (or its stage) whose path
# holds one, it installs through a link to it of the script's own, made
# first, and the menu entry is told the prefix the program is at. Where the
# script makes the prefix for that, its list names it, as cmake --install's
# list names a prefix it makes, so that the uninstall removes it.
destination="${DESTDIR:-}$prefix"
[[ "$destination" == /* ]] || destination="$PWD/$destination"
made_prefix=()
installing=(cmake --install "$build" --prefix "$prefix")
if [[ "$destination" == *\\* ]]; then
    folder="$destination"
    while [[ ! -d "$folder" && "$folder" == /?* ]]; do
        made_prefix+=("$folder")
        folder="$(dirname -- "$folder")"
    done
    if ! why="$(mkdir -p -- "$destination" 2>&1)"; then
        remove_what_cmake_wrote /dev/null
        failed "making the folder $destination" "${why#mkdir: }"
    fi
    ln -s -- "$destination" "$work/prefix"
    installing=(env -u DESTDIR "MORVAINES_INSTALL_PREFIX=$prefix"
        cmake --install "$build" --prefix "$work/prefix")
fi
status=0
"${installing[@]}" > "$work/installed" 2> "$work/errors" || status=$?
if ((status)); then
    remove_what_cmake_wrote "$work/installed"
    why="$(cause "cmake --install" "$work/errors" "$status")"
    failed "cmake --install" "${why//"$work/prefix"/"$destination"}"
fi
# What the tools say on stderr besides (warnings, notes) is said once the
# installation is whole: one that fails says only why.
cat -- "$work/errors" > "$work/notes"
if ((${#made_prefix[@]})); then
    echo "./" >> "$destination/libexec/morvaines/installed-files"
fi
if [[ -n "${DESTDIR:-}" ]]; then
    # A packager's stage standing for the prefix: as `cmake --install` into a
    # stage, it touches no database (neither the stage's nor the machine's):
    # the package's installation brings them up to date where it installs.
    cat -- "$work/notes" >&2
    echo "install-desktop.sh: Morvaines+ is installed in $DESTDIR$prefix, a stage for $prefix;" \
        "the desktop's MIME and menu databases are left to the installation of the package"
    exit 0
fi
data="$prefix/share"
# shellcheck source-path=SCRIPTDIR
source "$(dirname "$0")/desktop-databases.sh"
# A database the tools make where there was none is the installation's: its
# record names it (once, so that an update keeps knowing it as its own), and
# the uninstall removes it even where other programs' files are left.
made=()
for database in "${desktop_databases[@]}"; do
    database_in "$prefix/$database" || made+=("$database")
done
# The MIME database keeps a folder for each kind of type (application/ ...):
# those it makes now are the installation's too, listed for the uninstall.
shopt -s nullglob
declare -A kinds=()
for kind in "$data/mime"/*/; do
    kinds[$kind]=1
done
# Lists what the tools made so far as the installation's: the MIME
# database's new folders, the databases made where there were none.
list_what_the_tools_made() {
    local kind database
    for kind in "$data/mime"/*/; do
        if [[ -z "${kinds[$kind]:-}" ]]; then
            kinds[$kind]=1
            echo "share/mime/$(basename -- "$kind")/" >> "$prefix/libexec/morvaines/installed-files"
        fi
    done
    for database in "${made[@]}"; do
        if database_in "$prefix/$database" && ! made_by_installation "$prefix" "$database"; then
            echo "$database" >> "$prefix/$desktop_databases_record"
        fi
    done
}
# Where a tool fails, the installation, whole by now, is removed as the
# uninstall removes it.
for database in "${desktop_databases[@]}"; do
    status=0
    update_database "$prefix/$database" 2> "$work/errors" || status=$?
    list_what_the_tools_made
    if ((status)); then
        step="bringing the database $prefix/$database up to date"
        why="$(cause "$step" "$work/errors" "$status")"
        if bash "$(dirname "$0")/uninstall-desktop.sh" "$prefix" > /dev/null 2>&1; then
            remove_what_cmake_wrote "$work/installed"
        else
            removed="scripts/uninstall-desktop.sh $prefix removes what it wrote"
        fi
        failed "$step" "$why"
    fi
    cat -- "$work/errors" >> "$work/notes"
done
# The desktop finds menu entries and file types in the folders of its search
# path only: $XDG_DATA_HOME (~/.local/share), then those of $XDG_DATA_DIRS
# (/usr/local/share:/usr/share); a folder that is not an absolute path is
# none of them.
searched=("$HOME/.local/share")
if [[ "${XDG_DATA_HOME:-}" == /* ]]; then
    searched=("$XDG_DATA_HOME")
fi
IFS=: read -r -a dirs <<< "${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
searched+=("${dirs[@]}")
cat -- "$work/notes" >&2
found=""
for folder in "${searched[@]}"; do
    if [[ "$folder" == /* && "$(realpath -m -- "$folder")" == "$(realpath -m -- "$data")" ]]; then
        found=yes
    fi
done
if [[ -n "$found" ]]; then
    echo "install-desktop.sh: Morvaines+ is installed in $prefix (run $prefix/bin/morvaines) and in the menu;" \
        ".morvainesbackup and .mvxport files open with it"
else
    echo "install-desktop.sh: Morvaines+ is installed in $prefix (run $prefix/bin/morvaines); the menu shows it," \
        "and .morvainesbackup and .mvxport files open with it, only when $data is in XDG_DATA_DIRS" \
        "(the desktop's search path, now $(IFS=:; echo "${searched[*]}"))"
fi
