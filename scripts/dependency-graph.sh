#!/usr/bin/env bash
# Prints which of the project's libraries each library links, read from the
# CMake targets (configured in a temporary folder), as docs/architecture.md
# shows it. With --check, compares that page's graph with it and fails when
# they differ, and fails when the model reaches the view system (ui) through
# any library it links; with --write, puts it in that page.
# Usage: scripts/dependency-graph.sh [--check | --write]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
page="$root/docs/architecture.md"
mode="${1:-print}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cmake -S "$root" -B "$work/build" -G Ninja -DMORVAINES_BUILD_TESTS=OFF -DMORVAINES_BUILD_BENCH=OFF \
    --graphviz="$work/targets.dot" >/dev/null
graph="$(python3 - "$work/targets.dot" "$mode" <<'EOF'
import re
import sys

# The libraries of the project: morvaines_<folder>, the platform's under
# platform/; test support, tools and the programs are left out.
labels, edges = {}, {}
for line in open(sys.argv[1]):
    m = re.match(r'\s*"(node\d+)" \[ label = "([^"]+)", shape = (\w+)', line)
    if m:
        if m.group(3) == "octagon":  # a static library
            labels[m.group(1)] = m.group(2)
        continue
    m = re.match(r'\s*"(node\d+)" -> "(node\d+)"', line)
    if m:
        edges.setdefault(m.group(1), set()).add(m.group(2))

PLATFORM = {"foundation", "data", "graphics", "device", "ui", "net", "contacts", "calendarstore",
            "security", "system"}
# Test support and the tools' own libraries.
EXCLUDED = ("testsupport", "goldens", "xtools", "virtualdisplay", "holidaystore", "uidemo", "peoplegen",
            "crashreport_schema")


def short(target):
    name = target[len("morvaines_"):]
    return name.replace("screens_", "screens/")


libs = {}
for node, label in labels.items():
    if label.startswith("morvaines_") and not any(x in label for x in EXCLUDED):
        libs[node] = short(label)
deps = {libs[n]: sorted(libs[d] for d in edges.get(n, ()) if d in libs) for n in libs}
deps = {name: [d for d in ds if d != name] for name, ds in deps.items()}

# Everything a library reaches, to order them from the top down.
reach = {}


def reached(name):
    if name not in reach:
        reach[name] = set()
        for d in deps[name]:
            reach[name] |= {d} | reached(d)
    return reach[name]


order = sorted(deps, key=lambda n: (n in PLATFORM, -len(reached(n)), n))
width = max(len(n) for n in order) + 2
lines, in_platform = [], False
for name in order:
    if name in PLATFORM and not in_platform:
        lines.append("- - - - - - - - - - - platform - - - - - - - - - - -")
        in_platform = True
    ds = sorted(deps[name], key=lambda d: (d in PLATFORM, -len(reached(d)), d))
    lines.append(name if not ds else name + " " + "─" * (width - len(name)) + "> " + ", ".join(ds))
print("\n".join(lines))

# The model links no view code: what it reaches must not hold the views.
if sys.argv[2] == "--check" and "ui" in reached("model"):
    through = [d for d in deps["model"] if d == "ui" or "ui" in reached(d)]
    print("The model reaches ui through " + ", ".join(through) + ": it links no view code", file=sys.stderr)
    sys.exit(1)
EOF
)"
if [[ "$mode" == print ]]; then
    echo "$graph"
    exit 0
fi
if [[ "$mode" == --write ]]; then
    GRAPH="$graph" python3 - "$page" <<'EOF'
import os
import sys

path = sys.argv[1]
text = open(path).read()
opening = "<!-- dependency-graph -->\n```\n"
start = text.index(opening) + len(opening)
end = text.index("```\n<!-- end -->", start)
open(path, "w").write(text[:start] + os.environ["GRAPH"] + "\n" + text[end:])
EOF
    exit 0
fi
# The lines of the code block after the page's "<!-- dependency-graph -->".
shown="$(sed -n '/^<!-- dependency-graph -->$/,/^<!-- end -->$/p' "$page" | sed '1,2d' | sed '$d' | sed '$d')"
if [[ "$shown" != "$graph" ]]; then
    echo "The dependency graph of docs/architecture.md is not the build's; scripts/dependency-graph.sh prints the current one:" >&2
    diff <(echo "$shown") <(echo "$graph") >&2 || true
    exit 1
fi
