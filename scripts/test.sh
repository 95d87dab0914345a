#!/usr/bin/env bash
# Installs what is missing, builds everything (and checks that the fuzz
# targets still build), then runs every test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MORVAINES_BUILD_DIR:-$root/build}"
bash "$root/scripts/build.sh"
if [[ "${MORVAINES_SKIP_FUZZ_BUILD:-}" != 1 ]]; then
    bash "$root/scripts/fuzz.sh" 0 >/dev/null
    echo "fuzz targets build"
fi
cd "$build"
ctest --output-on-failure -j "${MORVAINES_JOBS:-$(nproc)}" --timeout 1200
