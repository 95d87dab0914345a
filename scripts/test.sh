#!/usr/bin/env bash
# Installs what is missing, builds everything, then runs every test three
# ways: built with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# (scripts/sanitize.sh, whose build also compiles the fuzz targets), in the
# plain build, and the data tests under ThreadSanitizer (scripts/tsan.sh).
# MORVAINES_SKIP_SANITIZE=1 and MORVAINES_SKIP_TSAN=1 leave out those runs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MORVAINES_BUILD_DIR:-$root/build}"
bash "$root/scripts/build.sh"
if [[ "${MORVAINES_SKIP_SANITIZE:-}" != 1 ]]; then
    bash "$root/scripts/sanitize.sh"
    echo "every test passes under AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz targets build"
fi
(cd "$build" && ctest --output-on-failure -j "${MORVAINES_JOBS:-$(nproc)}" --timeout 1200)
if [[ "${MORVAINES_SKIP_TSAN:-}" != 1 ]]; then
    bash "$root/scripts/tsan.sh"
    echo "data tests pass under ThreadSanitizer"
fi
