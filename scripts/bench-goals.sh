#!/usr/bin/env bash
# Prints the performance goals' table: each figure of the application beside
# its reference, measured the same way on the same pinned cores, program and
# reference taking turns, medians of the runs.
#
#   scripts/bench-goals.sh [--build-dir DIR] [--cpus LIST] [--runs N] [--people N]
#
#   --cpus LIST   the cores every run is pinned to (taskset; default 6,7)
#   --runs N      runs of each side (default 5; the start-up times take 4N)
#   --people N    the large address book (default 50000; the growth is
#                 measured from 2N/5, i.e. 20,000 to 50,000)
#
# The figures: a listing run over generated people (first run, its peak
# memory, nothing changed, one card in a hundred changed, and how each grows
# from 20,000 to 50,000) beside bench/goals/contacts_floor, a one-thread
# program doing the same work with raw SQLite from scratch; the store's full
# update and its loading of every row (model_bench) beside raw SQLite; the
# JSON codec beside RapidJSON (kinlink_bench); the window's first frame
# beside a bare SDL2 window of the same size, both ended at their first
# frame by bench/goals' firstframe_shim; dragging a long list, CPU a frame at
# scale 1 and 2, beside repainting a bare window whole (ui_bench); and the
# listing's warm start on the sample beside `morvaines --help`.
#
# With --build-dir the programs already built there are used; otherwise they
# are built. Needs Xvfb and /usr/bin/taskset.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build=""
cpus="6,7"
runs=5
people=50000
while (($#)); do
    case "$1" in
    --build-dir) build="$2"; shift 2 ;;
    --cpus) cpus="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --people) people="$2"; shift 2 ;;
    -h|--help) sed -n '2,25p' "$0"; exit 0 ;;
    *) echo "bench-goals: unknown option $1" >&2; exit 2 ;;
    esac
done
small=$((people * 2 / 5))
if [[ -z "$build" ]]; then
    build="${MORVAINES_BUILD_DIR:-$root/build}"
    bash "$root/scripts/build.sh" morvaines morvaines_contactsgen contacts_floor bare_sdl_window firstframe_shim \
        bench_timed model_bench kinlink_bench ui_bench >&2
fi
app="$build/app/morvaines"
gen="$build/tools/contactsgen/morvaines_contactsgen"
goals="$build/bench/goals"
export MORVAINES_BUNDLE="${MORVAINES_BUNDLE:-$build/bundle}"
command -v Xvfb >/dev/null || { echo "bench-goals: Xvfb is needed" >&2; exit 2; }
pin=(taskset -c "$cpus")
today=(--today 2026-03-15 --zone Europe/Prague)

work="$(mktemp -d "${TMPDIR:-/tmp}/morvaines-goals-XXXXXX")"
xpid=""
cleanup() {
    [[ -n "$xpid" ]] && kill "$xpid" 2>/dev/null && wait "$xpid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# One timed run: "wall-ms cpu-ms peak-kB" on stdout; stops the script when
# the program fails.
timed() {
    local out="$1"
    shift
    if ! "${pin[@]}" "$goals/bench_timed" --out "$out" "$@" 2>"$work/err"; then
        echo "bench-goals: $* failed:" >&2
        cat "$work/err" >&2
        exit 1
    fi
}

# The median of the numbers on stdin.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# a / b to two places.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", a / b }'; }
ms() { awk -v a="$1" 'BEGIN { printf (a >= 100 ? "%.0f ms" : a >= 1 ? "%.1f ms" : "%.2f ms"), a }'; }
seconds() { awk -v a="$1" 'BEGIN { printf "%.2f s", a / 1000 }'; }
mb() { awk -v a="$1" 'BEGIN { printf "%.0f MB", a / 1024 }'; }
row() { printf '| %s | %s | %s | %s | %s |\n' "$@"; }

# --- The listing over generated people, beside the floor ---------------------
declare -A figure
listing() {
    local home="$1" book="$2" people="$3"
    timed "$work/out.json" "$app" --home "$home" --contacts "$book" "${today[@]}" --format json
    grep -q "\"people\": $people[,}]" "$work/out.json" || {
        echo "bench-goals: the program did not read $people people" >&2
        exit 1
    }
}
for n in "$small" "$people"; do
    echo "bench-goals: $n people, $runs rounds" >&2
    book="$work/book-$n"
    "$gen" "$book" "$n"
    : >"$work/floor" >"$work/first" >"$work/again" >"$work/changed"
    for ((r = 0; r < runs; r++)); do
        timed "$work/floor.txt" "$goals/contacts_floor" "$book" "$work/floor.db" 2026-03-15 >>"$work/floor"
        grep -q "^people $n rows $((2 * n))\$" "$work/floor.txt" || {
            echo "bench-goals: the floor did not list $n people" >&2
            exit 1
        }
        rm -rf "$work/home"
        listing "$work/home" "$book" "$n" >>"$work/first"
        listing "$work/home" "$book" "$n" >>"$work/again"
        "$gen" "$book" "$n" --change-every 100 --revision 1
        listing "$work/home" "$book" "$n" >>"$work/changed"
        "$gen" "$book" "$n"
    done
    for what in floor first again changed; do
        figure[$what-$n]=$(awk '{ print $1 }' "$work/$what" | median)
        figure[$what-rss-$n]=$(awk '{ print $3 }' "$work/$what" | median)
    done
    rm -rf "$book" "$work/home" "$work/floor.db"*
done

# --- Google Benchmark programs: medians of interleaved repetitions -----------
# Prints "name real-time(ms) counter..." lines of the medians of the
# benchmarks the filter picks.
gbench() {
    local program="$1" filter="$2"
    "${pin[@]}" "$program" --benchmark_filter="$filter" --benchmark_repetitions="$((runs < 2 ? 2 : runs))" \
        --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
        --benchmark_format=json 2>"$work/err" >"$work/bench.json" || {
        echo "bench-goals: $program failed:" >&2
        cat "$work/err" >&2
        exit 1
    }
    jq -r '.benchmarks[] | select(.aggregate_name == "median") |
        [.run_name, .real_time * ({"ns": 1e-6, "us": 1e-3, "ms": 1, "s": 1e3}[.time_unit]),
         (.mean_frame_cpu_ms // "")] | @tsv' "$work/bench.json"
}
benchvalue() { awk -F'\t' -v n="$2" -v c="$3" '$1 == n { print $c }' <<<"$1"; }

echo "bench-goals: the store beside raw SQLite" >&2
store=$(gbench "$build/bench/model/model_bench" \
    '^(BM_FullUpdate10k|BM_LoadAllRows10k|BM_RawSqliteReadAllRows10k|BM_RawSqliteWriteSameColumns10k)$')
echo "bench-goals: the JSON codec beside RapidJSON" >&2
json=$(gbench "$build/bench/kinlink/kinlink_bench" '^BM_Parse_(KLJSON|RapidJSON)/[01]$')
echo "bench-goals: dragging the list beside a bare repaint" >&2
drag=$(gbench "$build/bench/ui/ui_bench" '^BM_(DragLongTableFrames|BareFullRepaintFrames)/[12]')

# --- The window's first frame, beside a bare SDL2 window ---------------------
echo "bench-goals: the window's first frame" >&2
display=""
for d in $(seq 90 140); do
    if [[ ! -e "/tmp/.X11-unix/X$d" && ! -e "/tmp/.X$d-lock" ]]; then display=":$d"; break; fi
done
[[ -n "$display" ]] || { echo "bench-goals: no free X display number" >&2; exit 1; }
Xvfb "$display" -screen 0 1280x1280x24 -nolisten tcp >/dev/null 2>&1 &
xpid=$!
for _ in $(seq 100); do [[ -e "/tmp/.X11-unix/X${display#:}" ]] && break; sleep 0.05; done
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
windowhome="$work/window-home"
timed /dev/null "$app" --home "$windowhome" --contacts sample "${today[@]}" >/dev/null # a used home
: >"$work/window" >"$work/bare"
for ((r = 0; r < runs; r++)); do
    DISPLAY="$display" LD_PRELOAD="$goals/libfirstframe_shim.so" \
        timed /dev/null "$app" app --home "$windowhome" --scale 2 "${today[@]}" >>"$work/window"
    DISPLAY="$display" LD_PRELOAD="$goals/libfirstframe_shim.so" \
        timed /dev/null "$goals/bare_sdl_window" 640 1136 >>"$work/bare"
done
kill "$xpid"
wait "$xpid" 2>/dev/null || true
xpid=""
window=$(awk '{ print $1 }' "$work/window" | median)
bare=$(awk '{ print $1 }' "$work/bare" | median)

# --- The listing's warm start, beside --help ---------------------------------
echo "bench-goals: the listing's warm start" >&2
listhome="$work/list-home"
timed /dev/null "$app" --home "$listhome" --contacts sample "${today[@]}" --holidays CZ_holidays >/dev/null
: >"$work/warm" >"$work/help"
for ((r = 0; r < 4 * runs; r++)); do
    timed "$work/warm.txt" "$app" --home "$listhome" --contacts sample "${today[@]}" --holidays CZ_holidays \
        >>"$work/warm"
    timed /dev/null "$app" --help >>"$work/help"
done
grep -q '^Badge: ' "$work/warm.txt" || { echo "bench-goals: the warm start listed nothing" >&2; exit 1; }
warm=$(awk '{ print $1 }' "$work/warm" | median)
help=$(awk '{ print $1 }' "$work/help" | median)

# --- The table ---------------------------------------------------------------
P="$people" S="$small"
f() { echo "${figure[$1]}"; }
echo
echo "Pinned to cores $cpus; medians of $runs runs ($((4 * runs)) for the start-ups); program and reference taking turns."
echo
row "figure" "program" "reference" "ratio" "goal"
echo "|---|---:|---:|---:|---|"
row "$P people, first run" "$(seconds "$(f first-$P)")" "floor $(seconds "$(f floor-$P)")" \
    "$(ratio "$(f first-$P)" "$(f floor-$P)")" "within 2x"
row "$P people, first run, peak memory" "$(mb "$(f first-rss-$P)")" "floor $(mb "$(f floor-rss-$P)")" \
    "$(ratio "$(f first-rss-$P)" "$(f floor-rss-$P)")" "under 100 MB"
row "$P people, nothing changed" "$(seconds "$(f again-$P)"), $(mb "$(f again-rss-$P)")" \
    "floor from scratch $(seconds "$(f floor-$P)")" "$(ratio "$(f again-$P)" "$(f floor-$P)")" \
    "under 0.3 s and 60 MB"
row "$P people, 1 card in 100 changed" "$(seconds "$(f changed-$P)")" "floor from scratch $(seconds "$(f floor-$P)")" \
    "$(ratio "$(f changed-$P)" "$(f floor-$P)")" "nothing changed + in proportion"
for what in first again changed; do
    case $what in first) name="first run" ;; again) name="nothing changed" ;; changed) name="1% changed" ;; esac
    row "growth $S to $P people, $name" "$(seconds "$(f $what-$S)") to $(seconds "$(f $what-$P)")" \
        "floor $(seconds "$(f floor-$S)") to $(seconds "$(f floor-$P)")" \
        "$(ratio "$(f $what-$P)" "$(f $what-$S)") (floor $(ratio "$(f floor-$P)" "$(f floor-$S)"))" "at most 2.5x"
done
full=$(benchvalue "$store" BM_FullUpdate10k 2)
rawWrite=$(benchvalue "$store" BM_RawSqliteWriteSameColumns10k 2)
load=$(benchvalue "$store" BM_LoadAllRows10k 2)
rawRead=$(benchvalue "$store" BM_RawSqliteReadAllRows10k 2)
row "store: full update of 10,000 rows" "$(ms "$full")" "raw SQLite writing the same columns $(ms "$rawWrite")" \
    "$(ratio "$full" "$rawWrite")" "within 1.5x"
row "store: loading every row" "$(ms "$load")" "raw SQLite stepping the same rows $(ms "$rawRead")" \
    "$(ratio "$load" "$rawRead")" "within 1.5x"
for doc in 1 0; do
    [[ $doc == 1 ]] && name="600 KB mixed document" || name="friends list of 5,000"
    kl=$(benchvalue "$json" "BM_Parse_KLJSON/$doc" 2)
    rj=$(benchvalue "$json" "BM_Parse_RapidJSON/$doc" 2)
    row "JSON parse, $name" "$(ms "$kl")" "RapidJSON $(ms "$rj")" "$(ratio "$kl" "$rj")" \
        "$([[ $doc == 1 ]] && echo "within 1.5x" || echo "")"
done
row "window, first frame" "$(ms "$window")" "bare SDL2 window $(ms "$bare")" "$(ratio "$window" "$bare")" \
    "within 1.5x"
for scale in 1 2; do
    dragged=$(benchvalue "$drag" "BM_DragLongTableFrames/$scale/iterations:3" 3)
    repaint=$(benchvalue "$drag" "BM_BareFullRepaintFrames/$scale/iterations:3" 3)
    row "dragging the list, CPU a frame, scale $scale" "$(ms "$dragged")" "bare full repaint $(ms "$repaint")" \
        "$(ratio "$dragged" "$repaint")" "$([[ $scale == 1 ]] && echo "under 2 ms" || echo "measured")"
done
row "listing, warm start, sample" "$(ms "$warm")" "\`morvaines --help\` $(ms "$help")" "$(ratio "$warm" "$help")" \
    "within 1.5x"
