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
# it installs into the stage DESTDIR/PREFIX and touches no database.
# CMake installs into a stage of the script's own in the build folder
# first (CMake takes a \ in a path for a /: the prefix's name is never its
# concern), whose files are then copied into the prefix. An installation
# that fails (a file where a folder goes, a disk that fills, a database's
# tool that fails) leaves the prefix as it found it: what it wrote is
# removed, and what it replaced (an earlier installation's files, the
# databases) is put back, as it was; its last line, on stderr, says which
# step failed and why.
# Usage:
#   [DESTDIR=STAGE] scripts/install-desktop.sh [PREFIX]
# The build is $MORVAINES_BUILD_DIR (default build/), built first when needed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MORVAINES_BUILD_DIR:-$root/build}"
# shellcheck source-path=SCRIPTDIR
source "$root/scripts/desktop-databases.sh"
prefix="${1:-$HOME/.local}"
[[ "$prefix" == /* ]] || prefix="$PWD/$prefix"
plain_path "$prefix" prefix
destination="${DESTDIR:-}$prefix"
[[ "$destination" == /* ]] || destination="$PWD/$destination"
plain_path "$destination" destination
if [[ ! -x "$build/app/morvaines" ]]; then
    bash "$root/scripts/build.sh" morvaines >&2
fi
work="$(mktemp -d "$build/installing.XXXXXX")"
[[ "$work" == /* ]] || work="$PWD/$work"
trap 'rm -rf -- "$work"' EXIT
stage="$work/stage"

# What the installation changed, as it goes, for undo: the files it copies
# (relative to the destination): those that were there (kept in
# $work/kept), the others new, once it began to copy them; the folders it
# made; the databases, where their tools ran (as they were, in
# $work/databases, with the record of those the installation made).
replaced=()
new=()
copying=""
made_folders=()
databases_kept=""
shopt -s nullglob
declare -A kinds=()

# Puts the files $3... (paths relative to the folder $1) from $1 into the
# folder $2, at the same paths below it, each as it is (a link as a link,
# its mode and times), in place of the file there, which is removed first
# (never written over, so that a copy of it kept elsewhere stays as it
# was): as hard links where both folders are on one file system (the
# program's executables are large), else as copies.
copy_files() {
    local from="$1" to="$2"
    shift 2
    (($#)) || return 0
    (cd -- "$from" && printf '%s\0' "$@" |
        xargs -0 cp -P --link --remove-destination --parents -t "$to" -- 2> /dev/null) ||
        (cd -- "$from" && printf '%s\0' "$@" |
            xargs -0 cp -P --preserve=mode,timestamps --remove-destination --parents -t "$to" --)
}

# Puts the prefix back as the installation found it: the databases as they
# were, the files it copied removed or, where they replaced others, those
# put back, and the folders it made removed. False where something could not
# be put back.
undo() {
    local whole=0 database kind kept i
    if [[ -n "$databases_kept" ]]; then
        for database in "${desktop_databases[@]}"; do
            remove_database "$destination/$database" || whole=1
        done
        rm -f -- "$destination/$desktop_databases_record" || whole=1
        mapfile -d '' -t kept < <(cd -- "$work/databases" && find . ! -type d -printf '%P\0')
        copy_files "$work/databases" "$destination" "${kept[@]}" || whole=1
        for kind in "$destination/share/mime"/*/; do
            [[ -n "${kinds[$kind]:-}" ]] || rmdir -- "$kind" 2>/dev/null || true
        done
    fi
    if [[ -n "$copying" ]]; then
        if ((${#new[@]})); then
            (cd -- "$destination" && printf '%s\0' "${new[@]}" | xargs -0 rm -f --) || whole=1
        fi
        copy_files "$work/kept" "$destination" "${replaced[@]}" || whole=1
    fi
    for ((i = ${#made_folders[@]} - 1; i >= 0; --i)); do
        rmdir -- "${made_folders[i]}" 2>/dev/null || true
    done
    return $whole
}

# The end of an installation whose step $1 failed for the cause $2, once
# what it changed is undone.
failed() {
    local undone="what it wrote is removed"
    [[ -z "$copying" ]] || ((${#replaced[@]} == 0)) || undone+=" and what it replaced is put back"
    undo 2>/dev/null || undone="what it wrote could not all be removed, nor all it replaced be put back"
    echo "install-desktop.sh: Morvaines+ is not installed in $prefix: $1 failed ($2); $undone" >&2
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

# Runs the step $1, the command $2...: ends the installation where it
# fails; else what it said on stderr (warnings, notes) is said once the
# installation is whole.
step() {
    local name="$1" status=0
    shift
    "$@" > /dev/null 2> "$work/errors" || status=$?
    if ((status)); then
        local why
        why="$(cause "$name" "$work/errors" "$status")"
        failed "$name" "${why//"$stage"/"$destination"}"
    fi
    cat -- "$work/errors" >> "$work/notes"
}

# The installation in the stage: CMake is told where the files go from
# there, for the menu entry's command and for the list of the folders the
# installation makes.
: > "$work/notes"
step "cmake --install" env -u DESTDIR "MORVAINES_INSTALL_PREFIX=$prefix" \
    "MORVAINES_INSTALL_DESTINATION=$destination" cmake --install "$build" --prefix "$stage"
mapfile -d '' -t files < <(cd -- "$stage" && find . -mindepth 1 ! -type d -printf '%P\0')
mapfile -d '' -t folders < <(cd -- "$stage" && find . -mindepth 1 -type d -printf '%P\0')

# The files it replaces are kept first, as they are.
for file in "${files[@]}"; do
    if [[ -e "$destination/$file" || -L "$destination/$file" ]]; then
        replaced+=("$file")
    else
        new+=("$file")
    fi
done
mkdir -- "$work/kept"
step "keeping the files it replaces" copy_files "$destination" "$work/kept" "${replaced[@]}"

# The folders that are not there yet (the prefix and those above it too),
# each after the one it is in.
folder="$destination"
while [[ -n "$folder" && ! -d "$folder" ]]; do
    made_folders=("$folder" "${made_folders[@]}")
    folder="${folder%/*}"
done
for folder in "${folders[@]}"; do
    [[ -d "$destination/$folder" ]] || made_folders+=("$destination/$folder")
done
# Makes the folders $1..., each after the one it is in; where one can't be
# made, says why of the first.
make_folders() {
    local folder
    (($#)) || return 0
    mkdir -- "$@" 2> /dev/null && return
    for folder in "$@"; do
        if [[ ! -d "$folder" ]]; then
            mkdir -- "$folder"
            return 1
        fi
    done
}
step "making its folders" make_folders "${made_folders[@]}"
copying=yes
step "copying its files into $destination" copy_files "$stage" "$destination" "${files[@]}"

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
# A database the tools make where there was none is the installation's: its
# record names it (once, so that an update keeps knowing it as its own), and
# the uninstall removes it even where other programs' files are left.
made=()
for database in "${desktop_databases[@]}"; do
    database_in "$prefix/$database" || made+=("$database")
done
# The MIME database keeps a folder for each kind of type (application/ ...):
# those it makes now are the installation's too, listed for the uninstall.
for kind in "$data/mime"/*/; do
    kinds[$kind]=1
done
# The databases as they are, with the record of those the installation
# made, kept until their tools have run.
mapfile -d '' -t databases < <(cd -- "$prefix" && for database in "${desktop_databases[@]}"; do
    database_files "$database"
done && if [[ -f "$desktop_databases_record" ]]; then printf '%s\0' "$desktop_databases_record"; fi)
mkdir -- "$work/databases"
step "keeping the desktop's databases" copy_files "$prefix" "$work/databases" "${databases[@]}"
databases_kept=yes
for database in "${desktop_databases[@]}"; do
    step "bringing the database $prefix/$database up to date" update_database "$prefix/$database"
done
# Lists what the tools made as the installation's: the MIME database's new
# folders, the databases made where there were none.
# Adds the lines $2... to the file $1.
add_lines() {
    printf '%s\n' "${@:2}" >> "$1"
}
noted=()
for kind in "$data/mime"/*/; do
    kind="${kind%/}"
    [[ -n "${kinds[$kind/]:-}" ]] || noted+=("share/mime/${kind##*/}/")
done
if ((${#noted[@]})); then
    step "listing the MIME database's new folders" add_lines "$prefix/libexec/morvaines/installed-files" \
        "${noted[@]}"
fi
noted=()
for database in "${made[@]}"; do
    if database_in "$prefix/$database" && ! made_by_installation "$prefix" "$database"; then
        noted+=("$database")
    fi
done
if ((${#noted[@]})); then
    step "noting the databases it made" add_lines "$prefix/$desktop_databases_record" "${noted[@]}"
fi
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
