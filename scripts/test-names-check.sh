#!/usr/bin/env bash
# Fails when a shipping program carries a name that only tests use: test
# support classes, the run loop's virtual clock, the tests' log capture, the
# animation log's observer, a store's read counter.
# Usage: scripts/test-names-check.sh PROGRAM...
set -euo pipefail
pattern='TestDriver|TestApi|ForTesting|ScopedLogCapture|useVirtualClock|useRealClock|RunLoop::advance|setStartObserver|rowsRead'
status=0
for program in "$@"; do
    found="$(nm -C "$program" | grep -E "$pattern" || true)"
    if [[ -n "$found" ]]; then
        echo "$program carries names only tests use:" >&2
        echo "$found" | head -20 >&2
        status=1
    fi
done
exit "$status"
