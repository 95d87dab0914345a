#!/usr/bin/env bash
# Installs what is missing, builds everything (and checks that the fuzz
# targets still build), runs every test, then the data tests under
# ThreadSanitizer (scripts/tsan.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MORVAINES_BUILD_DIR:-$root/build}"
bash "$root/scripts/build.sh"
if [[ "${MORVAINES_SKIP_FUZZ_BUILD:-}" != 1 ]]; then
    fuzz_log="$build/fuzz-build.log"
    mkdir -p "$build"
    if ! bash "$root/scripts/fuzz.sh" 0 >"$fuzz_log" 2>&1; then
        tail -60 "$fuzz_log" >&2
        echo "the fuzz targets do not build (whole log: $fuzz_log)" >&2
        exit 1
    fi
    echo "fuzz targets build"
fi
(cd "$build" && ctest --output-on-failure -j "${MORVAINES_JOBS:-$(nproc)}" --timeout 1200)
if [[ "${MORVAINES_SKIP_TSAN:-}" != 1 ]]; then
    bash "$root/scripts/tsan.sh"
    echo "data tests pass under ThreadSanitizer"
fi
