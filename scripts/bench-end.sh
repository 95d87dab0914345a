#!/usr/bin/env bash
# Times the window program's end when it is asked to end while its start
# still updates the list of a large home: the window shown, a request to end
# (SIGTERM, or a second one a second after it) DELAY seconds later, until
# the process has ended; a start asked for half a second after the first
# request is timed until its own window shows. The home is laid out by a
# listing the day before, so the window's start updates every row. Prints a
# Markdown table; runs its own Xvfb (needs Xvfb and xdotool).
#
#   scripts/bench-end.sh [--build-dir DIR] [--people N] [--fifth] [DELAY...]
#       (default: 50000 people, delays 0.5 1 2)
#
# --fifth holds the first program to a fifth of a core (a cgroup's CPU
# quota: root, cgroup v1 or v2).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build=""
people=50000
fifth=0
delays=()
while (($#)); do
    case "$1" in
    --build-dir) build="$2"; shift 2 ;;
    --people) people="$2"; shift 2 ;;
    --fifth) fifth=1; shift ;;
    -h|--help) sed -n '2,14p' "$0"; exit 0 ;;
    *) delays+=("$1"); shift ;;
    esac
done
((${#delays[@]})) || delays=(0.5 1 2)
if [[ -z "$build" ]]; then
    build="${MORVAINES_BUILD_DIR:-$root/build}"
    bash "$root/scripts/build.sh" morvaines morvaines_contactsgen >&2
fi
app="$build/app/morvaines"
gen="$build/tools/contactsgen/morvaines_contactsgen"
export MORVAINES_BUNDLE="${MORVAINES_BUNDLE:-$build/bundle}"
for tool in Xvfb xdotool python3; do
    command -v "$tool" >/dev/null || { echo "bench-end: $tool is needed" >&2; exit 2; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/morvaines-bench-end-XXXXXX")"
xvfb=""
cgroup=""
cleanup() {
    [[ -n "$xvfb" ]] && kill "$xvfb" 2>/dev/null || true
    [[ -n "$cgroup" ]] && rmdir "$cgroup" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A cgroup whose processes get a fifth of a core.
if ((fifth)); then
    if [[ -f /sys/fs/cgroup/cgroup.controllers ]]; then
        cgroup="/sys/fs/cgroup/morvaines-bench-end-$$"
        mkdir "$cgroup"
        echo "20000 100000" >"$cgroup/cpu.max"
    else
        cgroup="/sys/fs/cgroup/cpu/morvaines-bench-end-$$"
        mkdir "$cgroup"
        echo 100000 >"$cgroup/cpu.cfs_period_us"
        echo 20000 >"$cgroup/cpu.cfs_quota_us"
    fi
fi

# Xvfb picks a free display and writes its number once it is ready.
Xvfb -displayfd 4 -screen 0 1280x1024x24 -nolisten tcp 4>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do
    [[ -s "$work/display" ]] && break
    sleep 0.1
done
[[ -s "$work/display" ]] || { echo "bench-end: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -1 "$work/display")"
unset WAYLAND_DISPLAY

book="$work/book"
home="$work/home"
"$gen" "$book" "$people" >/dev/null
"$app" --home "$home" --contacts "$book" --today "2026-03-14 12:00" --zone Europe/Prague >/dev/null
# The walkthrough done: the window opens on the main screen.
python3 - "$home/Library/Preferences/com.tarnwickcode.morvainesplus.plist" <<'PY'
import plistlib, sys
with open(sys.argv[1], 'rb') as f:
    values = plistlib.load(f)
values['InstalledVersion'] = '1.0'
with open(sys.argv[1], 'wb') as f:
    plistlib.dump(values, f, fmt=plistlib.FMT_BINARY)
PY

now() { date +%s.%N; }
since() { python3 -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.1f}')" "$1" "$2"; }

# One run: the seconds from the first request to the end, the status, and
# the seconds from the first request to the later start's window.
run() {
    local delay="$1" requests="$2"
    # The day after the listing: the start updates every row.
    "$app" app --home "$home" --contacts "$book" --today "2026-03-15 12:00" --zone Europe/Prague --scale 1 \
        2>"$work/first.txt" &
    local first=$!
    [[ -n "$cgroup" ]] && echo "$first" >"$cgroup/cgroup.procs"
    xdotool search --sync --onlyvisible --pid "$first" --name '^Morvaines\+$' >/dev/null
    sleep "$delay"
    local asked
    asked=$(now)
    kill -TERM "$first"
    sleep 0.5
    "$app" app --home "$home" --contacts "$book" --today "2026-03-15 12:00" --zone Europe/Prague --scale 1 \
        2>"$work/second.txt" &
    local second=$!
    if ((requests == 2)); then
        sleep 0.5
        kill -TERM "$first" 2>/dev/null || true
    fi
    local status=0
    wait "$first" || status=$?
    local ended
    ended=$(now)
    local opened="none"
    if timeout 120 xdotool search --sync --onlyvisible --pid "$second" --name '^Morvaines\+$' >/dev/null; then
        opened="$(since "$asked" "$(now)") s"
    fi
    kill -TERM "$second" 2>/dev/null || true
    wait "$second" 2>/dev/null || true
    printf '| %s s | %s | %s s | %s | %s |\n' "$delay" "$requests" "$(since "$asked" "$ended")" "$status" "$opened"
}

echo "| request after the window | requests | end | status | later start's window |"
echo "|---:|---:|---:|---:|---:|"
for delay in "${delays[@]}"; do
    run "$delay" 1
    run "$delay" 2
done
