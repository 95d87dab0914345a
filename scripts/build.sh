#!/usr/bin/env bash
# Configures and builds the project into build/ (or $MORVAINES_BUILD_DIR).
# Usage: scripts/build.sh [--configure-only | --programs | target...]
#   --programs  everything but the test programs, and those of tests/system
#               (the tests that only mean something without the sanitizers):
#               what scripts/test.sh needs of this build when the tests run
#               under the sanitizers.
# The build's whole output (configuration and compilation) goes to
# <build>/build.log. On a terminal a single progress line is written over in
# place; elsewhere one line says the build started and one how it ended; a
# failed build names the log and shows its last lines.
# MORVAINES_BUILD_OUTPUT=full shows the whole output as it comes instead
# (scripts/test.sh, whose output is what CI keeps).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MORVAINES_BUILD_DIR:-$root/build}"
bash "$root/scripts/setup.sh"
full=0
[[ "${MORVAINES_BUILD_OUTPUT:-}" == full ]] && full=1
mkdir -p "$build"
log="$build/build.log"
((full)) || : >"$log"
terminal=0
[[ -t 2 ]] && terminal=1

# The end of a failed step: the log named, with its last lines.
failed() {
    local what="$1" status="$2"
    if ((!full)); then
        ((terminal)) && printf '\r\033[K' >&2
        echo "build.sh: $what failed (exit $status); the whole log is $log; its last lines:" >&2
        tail -n 30 "$log" >&2
    fi
    exit "$status"
}

# Reads the build's output: keeps all of it in the log and shows the steps'
# count ("[12/498] ..." lines of Ninja), noting it in `steps` (and in
# `announced` that a build began). It runs in this shell (lastpipe, below),
# so that what the build's end says knows both the count and how it ended.
announced=0
steps=0
progress() {
    local line
    while IFS= read -r line; do
        printf '%s\n' "$line" >>"$log"
        # "[0/2] Re-checking globbed directories..." comes before every
        # build, also one with nothing to do: the steps count from 1.
        if [[ "$line" =~ ^\[([1-9][0-9]*)/([0-9]+)\]\  ]]; then
            # The count starts again after Ninja has CMake regenerate the build.
            steps="${BASH_REMATCH[2]}"
            if ((terminal)); then
                printf '\rbuilding Morvaines+: %s/%s' "${BASH_REMATCH[1]}" "$steps" >&2
            elif ((!announced)); then
                echo "build.sh: building Morvaines+ (the log: $log)" >&2
            fi
            announced=1
        fi
    done
    if ((terminal && announced)); then
        printf '\r\033[K' >&2
    fi
}

# The end of a build that succeeded: its steps (on a terminal only when the
# compiler warned), and the compiler's warnings.
built() {
    ((announced)) || return 0
    local warnings
    warnings="$(grep -c 'warning:' "$log" || true)"
    if ((warnings)); then
        echo "build.sh: built ($steps steps), with $warnings compiler warnings (in $log)" >&2
    elif ((!terminal)); then
        echo "build.sh: built ($steps steps)" >&2
    fi
}

if [[ ! -f "$build/build.ninja" ]]; then
    configure=(cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
        -DMORVAINES_DEBUG_INFO=lines)
    if ((full)); then
        "${configure[@]}" >/dev/null
    else
        ((terminal)) && printf 'configuring Morvaines+' >&2
        status=0
        "${configure[@]}" >>"$log" 2>&1 || status=$?
        ((terminal)) && printf '\r\033[K' >&2
        ((status == 0)) || failed "the configuration" "$status"
    fi
fi
if [[ "${1:-}" == --configure-only ]]; then exit 0; fi
jobs="${MORVAINES_JOBS:-$(nproc)}"
if [[ "${1:-}" == --programs ]]; then
    mapfile -t folders < <(ninja -C "$build" -t targets all | sed -n 's|^\(.*/all\): phony$|\1|p' | grep -v '^tests/')
    set -- "${folders[@]}" tests/system/all
fi
command=(cmake --build "$build" -j "$jobs")
(($# == 0)) || command+=(--target "$@")
if ((full)); then
    "${command[@]}"
else
    # A progress line cut by Ctrl-C ends before the shell's prompt.
    ((terminal)) && trap 'printf "\r\033[K" >&2; exit 130' INT
    set +e
    shopt -s lastpipe
    "${command[@]}" 2>&1 | progress
    status=${PIPESTATUS[0]}
    set -e
    ((status == 0)) || failed "the build" "$status"
    built
fi
ln -sf "$build/compile_commands.json" "$root/compile_commands.json"
