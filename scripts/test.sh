#!/usr/bin/env bash
# Installs what is missing, builds, then runs every test: built with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer (scripts/sanitize.sh, whose
# build also compiles the fuzz targets), and the data tests under
# ThreadSanitizer (scripts/tsan.sh).
#
# The plain build (gcc, build/) makes the programs, tools and benchmarks; its
# test programs would be a second copy of the sanitized ones, so only the
# tests the sanitizers' runtime makes meaningless (tests/system: signal
# stacks) are built and run there. MORVAINES_SKIP_SANITIZE=1 builds and runs
# every test in the plain build instead; MORVAINES_SKIP_TSAN=1 leaves out
# ThreadSanitizer.
#
# Its builds show their whole output (scripts/build.sh is quiet otherwise):
# a CI run keeps nothing but what the command printed, and a failure or a
# warning there is read from it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MORVAINES_BUILD_DIR:-$root/build}"
jobs="${MORVAINES_JOBS:-$(nproc)}"
export MORVAINES_BUILD_OUTPUT=full
if [[ "${MORVAINES_SKIP_SANITIZE:-}" == 1 ]]; then
    bash "$root/scripts/build.sh"
    (cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 1200)
else
    bash "$root/scripts/build.sh" --programs
    bash "$root/scripts/sanitize.sh"
    echo "every test passes under AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz targets build"
    (cd "$build/tests/system" && ctest --output-on-failure -j "$jobs" --timeout 1200)
fi
if [[ "${MORVAINES_SKIP_TSAN:-}" != 1 ]]; then
    bash "$root/scripts/tsan.sh"
    echo "data tests pass under ThreadSanitizer"
fi
