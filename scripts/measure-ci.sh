#!/usr/bin/env bash
# Measures what `.ci/run` costs, stage by stage, on a clean clone of the
# committed HEAD with an empty compiler cache, as CI meets it.
#
# Usage: scripts/measure-ci.sh [CORES] [OUT]
#   CORES  the CPUs to run on, as taskset takes them (default 0,1: two cores)
#   OUT    the folder for the clone, logs and the table (default: a new one
#          under /tmp)
#
# Each stage runs the same commands scripts/test.sh runs, in its order, pinned
# to CORES with MORVAINES_JOBS set to their count. The table gives each
# stage's wall time and CPU time (user + system of every process it started),
# then each test program's own time as CTest reports it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cores="${1:-0,1}"
out="${2:-$(mktemp -d /tmp/morvaines-ci.XXXXXX)}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
ncores=$(taskset -c "$cores" nproc)

bash "$root/scripts/setup.sh"
rm -rf "$out/src" "$out/ccache"
git clone -q "$root" "$out/src"
src="$out/src"
export CCACHE_DIR="$out/ccache" MORVAINES_JOBS="$ncores"
table="$out/stages.tsv"
printf 'stage\twall s\tCPU s\n' >"$table"

# stage NAME COMMAND...: runs the command pinned to the cores, records its
# times, and stops the measurement when it fails.
stage() {
    local name="$1"
    shift
    echo "== $name" >&2
    local times="$out/.times"
    if ! /usr/bin/time -f '%e %U %S' -o "$times" taskset -c "$cores" "$@" >"$out/$name.log" 2>&1; then
        tail -40 "$out/$name.log" >&2
        echo "measure-ci: stage $name failed (log: $out/$name.log)" >&2
        exit 1
    fi
    read -r wall user sys <"$times"
    printf '%s\t%.0f\t%.0f\n' "$name" "$wall" "$(echo "$user + $sys" | bc)" >>"$table"
}

build="$src/build"
stage configure bash "$src/scripts/build.sh" --configure-only
stage program bash "$src/scripts/build.sh" morvaines
stage tools-and-benchmarks bash "$src/scripts/build.sh" --programs
stage sanitize-build bash "$src/scripts/sanitize.sh" --build-only
stage sanitize-run bash "$src/scripts/sanitize.sh"
stage plain-tests bash -c "cd '$build/tests/system' && ctest --output-on-failure -j $ncores --timeout 1200"
stage tsan-build bash "$src/scripts/tsan.sh" --build-only
stage tsan-run bash "$src/scripts/tsan.sh"

# test_times LOG: each test program's time from a CTest log, slowest first.
test_times() {
    sed -n 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: \([a-z0-9_]*\) \.*[^0-9]*\([0-9.]*\) sec$/\1\t\2/p' "$1" |
        sort -t$'\t' -k2 -rn | column -t -s $'\t'
}

awk -F'\t' 'NR > 1 { w += $2; c += $3 } END { printf "total\t%d\t%d\n", w, c }' "$table" >>"$table"
{
    echo "Stages on $ncores cores ($cores), clean clone, empty compiler cache:"
    column -t -s $'\t' "$table"
    echo
    echo "Test programs under AddressSanitizer and UndefinedBehaviorSanitizer (CTest's times, run $ncores at a time):"
    test_times "$out/sanitize-run.log"
    echo
    echo "Test programs of the plain build:"
    test_times "$out/plain-tests.log"
    echo
    echo "Build steps: $(wc -l <"$build/.ninja_log") (main), $(wc -l <"$build-san/.ninja_log") (sanitizers, fuzz targets among them), $(wc -l <"$build-tsan/.ninja_log") (tsan)"
} | tee "$out/summary.txt"
