#!/usr/bin/env bash
# Times the window program's end when it is asked to end while its start
# still reads and updates the list of a large home: the window shown, a
# request to end DELAY seconds later, until the process has ended; a start
# asked for half a second after the first request is timed until its own
# window shows. Every run has a home of its own, laid out anew from one made
# by a listing the day before, so every start updates every row. Prints a
# Markdown table; runs its own Xvfb (needs Xvfb, xdotool, python3, a C
# compiler and libx11-dev).
#
#   scripts/bench-end.sh [--build-dir DIR] [--people N] [--fifth] [--runs N]
#                        [--requests 'KIND ...'] [--tap] [DELAY...]
#       (default: 50000 people, one run each, delays 0.5 1 2, every kind)
#
# The kinds of request: "term" (SIGTERM), "close" (the window closed as a
# window manager's close button does: WM_DELETE_WINDOW), "term,term" (a
# second SIGTERM a second after the first) and "close,term" (the window
# closed, then SIGTERM a second later). --tap clicks the first row's bell
# DELAY seconds after the window shows and asks 0.2 s after the click: the
# end with a change just made. --fifth holds the first program to a fifth
# of a core (a cgroup's CPU quota: root, cgroup v1 or v2).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build=""
people=50000
fifth=0
runs=1
tap=0
kinds=(term close term,term close,term)
delays=()
while (($#)); do
    case "$1" in
    --build-dir) build="$2"; shift 2 ;;
    --people) people="$2"; shift 2 ;;
    --fifth) fifth=1; shift ;;
    --runs) runs="$2"; shift 2 ;;
    --requests) read -r -a kinds <<<"$2"; shift 2 ;;
    --tap) tap=1; shift ;;
    -h|--help) sed -n '2,20p' "$0"; exit 0 ;;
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
for tool in Xvfb xdotool python3 "${CC:-cc}"; do
    command -v "$tool" >/dev/null || { echo "bench-end: $tool is needed" >&2; exit 2; }
done
for kind in "${kinds[@]}"; do
    case "$kind" in
    term|close|term,term|close,term) ;;
    *) echo "bench-end: no request '$kind' (term, close, term,term or close,term)" >&2; exit 2 ;;
    esac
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
laid="$work/laid-out"
"$gen" "$book" "$people" >/dev/null
"$app" --home "$laid" --contacts "$book" --today "2026-03-14 12:00" --zone Europe/Prague >/dev/null
# The walkthrough done: the window opens on the main screen.
python3 - "$laid/Library/Preferences/com.tarnwickcode.morvainesplus.plist" <<'PY'
import plistlib, sys
with open(sys.argv[1], 'rb') as f:
    values = plistlib.load(f)
values['InstalledVersion'] = '1.0'
with open(sys.argv[1], 'wb') as f:
    plistlib.dump(values, f, fmt=plistlib.FMT_BINARY)
PY

# Asks the window to close as a window manager's close button does: the
# WM_DELETE_WINDOW message of the window's WM_PROTOCOLS (xdotool's
# windowclose destroys the window instead). A program of its own, started
# at once (an interpreter's start takes seconds on a loaded machine).
cat >"$work/close-window.c" <<'C'
#include <X11/Xlib.h>
#include <stdlib.h>
int main(int argc, char** argv) {
    Display* display = XOpenDisplay(NULL);
    if (!display || argc < 2)
        return 1;
    XEvent e = {0};
    e.xclient.type = ClientMessage;
    e.xclient.window = (Window)strtoul(argv[1], NULL, 10);
    e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    e.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display, e.xclient.window, False, NoEventMask, &e);
    XSync(display, False);
    XCloseDisplay(display);
    return sent ? 0 : 1;
}
C
"${CC:-cc}" -o "$work/close-window" "$work/close-window.c" -lX11 ||
    { echo "bench-end: the close helper does not build (needs libx11-dev)" >&2; exit 2; }
close_window() { "$work/close-window" "$1"; }

# The visible window of the process $1 named as the application's: not
# another process's window of that name (xdotool's default joins the two
# conditions with "or"), such as the first run's, still there as it ends.
# Looked for every 50 ms up to $2 seconds, while the process runs
# (xdotool's --sync can miss a window that shows as it begins to wait).
window_of() {
    local found="" tries=$(($2 * 20))
    while ((tries--)) && kill -0 "$1" 2>/dev/null; do
        found="$(xdotool search --all --onlyvisible --pid "$1" --name '^Morvaines\+$' 2>/dev/null | head -1)"
        [[ -n "$found" ]] && break
        sleep 0.05
    done
    echo "$found"
}

ask() {
    case "$1" in
    term) kill -TERM "$first" 2>/dev/null || true ;;
    close) close_window "$window" || true ;;
    esac
}

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }

# One run: the seconds from the first request (and the second) to the end,
# the status, and the seconds from the first request to the later start's
# window (or what that start did instead).
run() {
    local delay="$1" kind="$2"
    local home="$work/home"
    rm -rf "$home"
    cp -a "$laid" "$home"
    # The day after the listing: the start updates every row.
    "$app" app --home "$home" --contacts "$book" --today "2026-03-15 12:00" --zone Europe/Prague --scale 1 \
        2>"$work/first.txt" &
    first=$!
    [[ -n "$cgroup" ]] && echo "$first" >"$cgroup/cgroup.procs"
    window="$(window_of "$first" 120)"
    [[ -n "$window" ]] || { echo "bench-end: no window: $(cat "$work/first.txt")" >&2; exit 1; }
    sleep "$delay"
    if ((tap)); then
        # The first row's bell on the main screen (at one pixel a point).
        xdotool mousemove --window "$window" 297 114 click 1
        sleep 0.2
    fi
    local asked again="" second_asked=""
    asked=$(now)
    ask "${kind%%,*}"
    sleep 0.5
    "$app" app --home "$home" --contacts "$book" --today "2026-03-15 12:00" --zone Europe/Prague --scale 1 \
        2>"$work/second.txt" &
    local second=$!
    if [[ "$kind" == *,* ]]; then
        sleep 0.5
        second_asked=$(now)
        ask "${kind#*,}"
    fi
    local status=0
    wait "$first" || status=$?
    local ended
    ended=$(now)
    [[ -n "$second_asked" ]] && again="$(since "$second_asked" "$ended") s"
    local opened
    if [[ -n "$(window_of "$second" 120)" ]]; then
        opened="$(since "$asked" "$(now)") s"
    elif grep -q "runs already" "$work/second.txt"; then
        opened="handed over"
    else
        opened="none: $(tail -1 "$work/second.txt")"
    fi
    kill -TERM "$second" 2>/dev/null || true
    wait "$second" 2>/dev/null || true
    printf '| %s | %s s | %s s | %s | %s | %s |\n' "${kind/,/, then }" "$delay" "$(since "$asked" "$ended")" \
        "${again:--}" "$status" "$opened"
}

echo "| request | after the window$( ((tap)) && echo ", the bell clicked 0.2 s before") | end | end after the second | status | later start's window |"
echo "|---|---:|---:|---:|---:|---:|"
for ((r = 0; r < runs; r++)); do
    for kind in "${kinds[@]}"; do
        for delay in "${delays[@]}"; do
            run "$delay" "$kind"
        done
    done
done
