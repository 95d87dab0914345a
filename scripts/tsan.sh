#!/usr/bin/env bash
# Builds the data tests with ThreadSanitizer in a small build of their own
# (build-tsan/: the foundation, the data layer and their tests) and runs
# them, the context stress test among them. A data race or a lock-order
# inversion fails the run.
# Usage: scripts/tsan.sh [--build-only | gtest flags...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MORVAINES_BUILD_DIR:-$root/build}-tsan"
bash "$root/scripts/setup.sh"
if [[ ! -f "$build/build.ninja" ]]; then
    flags="-fsanitize=thread -O1 -g1"
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE= "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" \
        -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DMORVAINES_BUILD_BENCH=OFF -DMORVAINES_OPTIMIZE_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j "${MORVAINES_JOBS:-$(nproc)}" --target data_tests
if [[ "${1:-}" == --build-only ]]; then exit 0; fi
cd "$build/tests/data"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" ./data_tests --gtest_brief=1 "$@"
