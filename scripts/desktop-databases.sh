# shellcheck shell=bash
# shellcheck disable=SC2034 # its names are used by the scripts that source it
# What scripts/install-desktop.sh and scripts/uninstall-desktop.sh (which
# source this file) share: how they write a prefix's path, and the desktop's
# databases in a prefix as they know them: each is made from the files of a
# folder of PREFIX/share by its tool, which writes it beside them: the MIME
# database from the file types' definitions in mime/packages
# (update-mime-database), the menu's from the menu entries in applications
# (update-desktop-database). Each is named by its folder relative to the
# prefix.
desktop_databases=(share/mime share/applications)

# Sets the variable named $2 to the absolute path $1 written plainly: no
# empty, "." or ".." folder in it (a ".." takes the folder before it away,
# as written) and no / at its end, whatever its folders' names hold (a
# newline too). The installation lists the folders it made above its prefix
# by how far up they are ("../"), and the uninstall finds them so.
plain_path() {
    local rest="$1/" part path=""
    while [[ -n "$rest" ]]; do
        part="${rest%%/*}"
        rest="${rest#*/}"
        case "$part" in
        "" | .) ;;
        ..) path="${path%/*}" ;;
        *) path+="/$part" ;;
        esac
    done
    printf -v "$2" '%s' "${path:-/}"
}

# The databases the installation made where there were none, one a line:
# the uninstall removes them, whatever other programs' files they describe.
desktop_databases_record=libexec/morvaines/installed-databases

# Whether the installation in the prefix $1 made the database $2 (one of
# desktop_databases): its record names it.
made_by_installation() {
    grep -qsxF -- "$2" "$1/$desktop_databases_record"
}

# The MIME database's own files; beside them it keeps a file for each type
# in a folder for each kind of type (application/ ...).
mime_database_files=(XMLnamespaces aliases generic-icons globs globs2 icons magic mime.cache subclasses
    treemagic types version)

# Whether the database of the folder $1 (a path ending in one of
# desktop_databases) is there.
database_in() {
    local file
    case "$1" in
    */mime)
        for file in "${mime_database_files[@]}"; do
            [[ -f "$1/$file" ]] && return 0
        done
        return 1
        ;;
    */applications) [[ -f "$1/mimeinfo.cache" ]] ;;
    esac
}

# Whether the folder $1 holds files that its database describes (its path
# taken as it is, never as a pattern: a folder may be named with a \ or *).
database_sources_in() {
    local file
    case "$1" in
    */mime)
        for file in "$1"/packages/*.xml; do
            [[ -f "$file" ]] && return 0
        done
        return 1
        ;;
    */applications) [[ -n "$(find "$1" -name '*.desktop' -print -quit)" ]] ;;
    esac
}

# Brings the database of the folder $1 up to date with its files (the
# menu's only where its tool is installed). update-mime-database is told
# that the folder is in the desktop's search path, so that it says nothing
# of it: whether it is, the install's last line says.
update_database() {
    case "$1" in
    */mime) XDG_DATA_HOME="${1%/mime}" update-mime-database "$1" ;;
    */applications)
        if command -v update-desktop-database >/dev/null; then
            update-desktop-database "$1"
        fi
        ;;
    esac
}

# Prints the files of the database of the folder $1, all its tool wrote
# there, each path (the folder's, then the file's name in it) ended by a
# NUL.
database_files() {
    local file kind
    case "$1" in
    */mime)
        for file in "${mime_database_files[@]}"; do
            if [[ -f "$1/$file" ]]; then
                printf '%s\0' "$1/$file"
            fi
        done
        for kind in "$1"/*/; do
            [[ "$kind" != "$1/packages/" ]] || continue
            for file in "$kind"*.xml; do
                if [[ -f "$file" ]]; then
                    printf '%s\0' "$file"
                fi
            done
        done
        ;;
    */applications)
        if [[ -f "$1/mimeinfo.cache" ]]; then
            printf '%s\0' "$1/mimeinfo.cache"
        fi
        ;;
    esac
}

# Removes the database of the folder $1: all its tool wrote.
remove_database() {
    database_files "$1" | xargs -0r rm -f --
}
