#!/usr/bin/env bash
# Runs morvaines_walk on a walk written by hand (its pictures and step log
# written, exit 0) and on one whose step has no target (exit 1, the line
# named); then on a home of a thousand people, whose walk ends with work
# still going on, both ways: the tool ends as it said, nothing crashing on
# the way out. Usage: check-walk-tool.sh TOOL LISTING PEOPLEGEN
set -euo pipefail
tool="$1"
listing="$2"
peoplegen="$3"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$tool" "$here/menu-and-back.walk" --home "$work/home" --out "$work/out"
pictures=$(find "$work/out" -name '*.png' | wc -l)
if ((pictures != 8)); then
    echo "expected 8 pictures, found $pictures" >&2
    exit 1
fi
grep -q '^line 11: tap "Calendar"$' "$work/out/steps.log"
grep -q '^pictures:$' "$work/out/steps.log"

status=0
"$tool" "$here/missing-button.walk" --home "$work/home2" --out "$work/out2" 2>"$work/err" || status=$?
if ((status != 1)) || ! grep -q 'line 5' "$work/err"; then
    echo "a missing target: exit $status, said: $(cat "$work/err")" >&2
    exit 1
fi
if "$tool" --home "$work/home3" 2>/dev/null; then
    echo "no script given, yet exit 0" >&2
    exit 1
fi

# A thousand people: their rows fill the list, and the holiday page opens
# with its flags still loading as the walk ends, through its last step or
# a step that fails.
"$peoplegen" "$work/books/gen" 1000 >/dev/null
echo Generated >"$work/books/gen/displayname"
"$listing" --home "$work/many" --contacts "$work/books/gen" --today 2026-03-15 >/dev/null
cp "$here/many-people.walk" "$work/many-people.walk"
cp "$here/many-people.walk" "$work/many-fails.walk"
echo 'tap "No Such Flag"' >>"$work/many-fails.walk"
for walk in "$work/many-people.walk" "$work/many-fails.walk"; do
    expected=0
    [[ "$walk" == *fails* ]] && expected=1
    for round in 1 2; do
        rm -rf "$work/many-home" "$work/many-out"
        cp -r "$work/many" "$work/many-home"
        status=0
        "$tool" "$walk" --home "$work/many-home" --out "$work/many-out" >/dev/null 2>"$work/err" || status=$?
        if ((status != expected)); then
            echo "$(basename "$walk") on a thousand people, round $round: exit $status, not $expected;" \
                "its last words: $(grep -v '\[Info\]' "$work/err" | tail -n 5)" >&2
            exit 1
        fi
    done
done
echo "morvaines_walk runs a walk and names a failing step's line, and ends whole on a thousand people"
