#!/usr/bin/env bash
# Runs a command under a new session bus with a new, unlocked GNOME keyring in
# a temporary home, so tests reach a real Secret Service without touching the
# user's own keyring. Exits 77 (skipped) when the tools are not installed.
set -euo pipefail
if ! command -v dbus-run-session >/dev/null || ! command -v gnome-keyring-daemon >/dev/null; then
    echo "with-session-keyring: dbus-run-session or gnome-keyring-daemon missing; skipped" >&2
    exit 77
fi
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
# The keyring's password only protects the throw-away keyring of this run.
# Not exec'd: the temporary home goes when the command ends.
dbus-run-session -- sh -c 'printf "test-keyring" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; exec "$@"' sh "$@"
