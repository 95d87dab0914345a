#!/usr/bin/env bash
# Installs what is missing, builds the program and runs it. Arguments go to
# the program (see: scripts/run.sh --help, which prints the program's help
# at once, without a build); relative paths in them are taken from the
# folder the script is started in, as for any command. Without --home the
# program keeps its data in the user's XDG folders and reads the user's
# address books: to try it on the invented people it ships, give a home of
# its own and the sample:
#   scripts/run.sh --home var/home --contacts sample --today 2026-03-15
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MORVAINES_BUILD_DIR:-$root/build}"
# The help is the program's own text (app/usage.txt), printed as the
# program prints it: nothing waits for a build.
for argument in "$@"; do
    [[ "$argument" == -- ]] && break
    if [[ "$argument" == -h || "$argument" == --help ]]; then
        cat "$root/app/usage.txt"
        exit 0
    fi
done
bash "$root/scripts/build.sh" morvaines >&2
exec "$build/app/morvaines" "$@"
