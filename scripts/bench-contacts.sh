#!/usr/bin/env bash
# Times the program on address books of generated people (a birthday and an
# anniversary each, in the layout Linux contact tools share): the first run
# into a new home, a run with nothing changed, and a run after one card in a
# hundred was edited; with each run's peak memory. Prints a Markdown table.
#
#   scripts/bench-contacts.sh [--build-dir DIR] [SIZE...]   (default sizes: 5000 20000 50000)
#
# With --build-dir the programs already built there are used (CI calls it so,
# with a small size, to keep the script working); otherwise they are built.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build=""
sizes=()
while (($#)); do
    case "$1" in
    --build-dir) build="$2"; shift 2 ;;
    -h|--help) sed -n '2,9p' "$0"; exit 0 ;;
    *) sizes+=("$1"); shift ;;
    esac
done
((${#sizes[@]})) || sizes=(5000 20000 50000)
if [[ -z "$build" ]]; then
    build="${MORVAINES_BUILD_DIR:-$root/build}"
    bash "$root/scripts/build.sh" morvaines morvaines_contactsgen >&2
fi
app="$build/app/morvaines"
gen="$build/tools/contactsgen/morvaines_contactsgen"
export MORVAINES_BUNDLE="${MORVAINES_BUNDLE:-$build/bundle}"
[[ -x /usr/bin/time ]] || { echo "bench-contacts: /usr/bin/time is needed (apt-get install time)" >&2; exit 2; }

work="$(mktemp -d "${TMPDIR:-/tmp}/morvaines-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT

# One run: seconds and peak kilobytes on stdout; fails when the program does
# or when it does not list every person.
run() {
    local people="$1" book="$2" home="$3"
    /usr/bin/time -f "%e %M" -o "$work/time" "$app" --home "$home" --contacts "$book" --today 2026-03-15 \
        --zone Europe/Prague --format json >"$work/out.json" 2>"$work/err" || {
        echo "bench-contacts: the program failed:" >&2
        cat "$work/err" >&2
        exit 1
    }
    grep -q "\"people\": $people[,}]" "$work/out.json" || {
        echo "bench-contacts: the program did not read $people people" >&2
        exit 1
    }
    cat "$work/time"
}

echo "| people | first run | nothing changed | 1% changed | peak memory |"
echo "|---:|---:|---:|---:|---:|"
for n in "${sizes[@]}"; do
    book="$work/book-$n"
    home="$work/home-$n"
    "$gen" "$book" "$n"
    read -r first firstKB < <(run "$n" "$book" "$home")
    read -r again againKB < <(run "$n" "$book" "$home")
    "$gen" "$book" "$n" --change-every 100 --revision 1
    read -r changed changedKB < <(run "$n" "$book" "$home")
    peak=$(printf '%s\n' "$firstKB" "$againKB" "$changedKB" | sort -n | tail -1)
    printf '| %s | %s s | %s s | %s s | %s MB |\n' "$n" "$first" "$again" "$changed" "$((peak / 1024))"
    rm -rf "$book" "$home"
done
