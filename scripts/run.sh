#!/usr/bin/env bash
# Installs what is missing, builds the program and runs it. Arguments go to
# the program (see: scripts/run.sh --help); relative paths in them are taken
# from the folder the script is started in, as for any command. Without
# --home the program keeps its data in the user's XDG folders and reads the
# user's address books: to try it on the invented people it ships, give a
# home of its own and the sample:
#   scripts/run.sh --home var/home --contacts sample --today 2026-03-15
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MORVAINES_BUILD_DIR:-$root/build}"
bash "$root/scripts/build.sh" morvaines >&2
exec "$build/app/morvaines" "$@"
