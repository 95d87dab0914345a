#!/usr/bin/env bash
# Runs morvaines_walk on a walk written by hand (its pictures and step log
# written, exit 0) and on one whose step has no target (exit 1, the line
# named). Usage: check-walk-tool.sh TOOL
set -euo pipefail
tool="$1"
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
echo "morvaines_walk runs a walk and names a failing step's line"
