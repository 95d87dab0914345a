#!/usr/bin/env bash
# Configures and builds the project into build/ (or $MORVAINES_BUILD_DIR).
# Usage: scripts/build.sh [--configure-only | --programs | target...]
#   --programs  everything but the test programs, and those of tests/system
#               (the tests that only mean something without the sanitizers):
#               what scripts/test.sh needs of this build when the tests run
#               under the sanitizers.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MORVAINES_BUILD_DIR:-$root/build}"
bash "$root/scripts/setup.sh"
if [[ ! -f "$build/build.ninja" ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVAINES_DEBUG_INFO=lines >/dev/null
fi
if [[ "${1:-}" == --configure-only ]]; then exit 0; fi
jobs="${MORVAINES_JOBS:-$(nproc)}"
if [[ "${1:-}" == --programs ]]; then
    mapfile -t folders < <(ninja -C "$build" -t targets all | sed -n 's|^\(.*/all\): phony$|\1|p' | grep -v '^tests/')
    set -- "${folders[@]}" tests/system/all
fi
if (($# == 0)); then
    cmake --build "$build" -j "$jobs"
else
    cmake --build "$build" -j "$jobs" --target "$@"
fi
ln -sf "$build/compile_commands.json" "$root/compile_commands.json"
