#!/usr/bin/env bash
# Installs what is missing, builds the program and runs it. Arguments go to
# the program (see: scripts/run.sh --help); relative paths in them are taken
# from the folder the script is started in, as for any command.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MORVAINES_BUILD_DIR:-$root/build}"
bash "$root/scripts/build.sh" morvaines >&2
exec "$build/app/morvaines" "$@"
