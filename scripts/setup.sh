#!/usr/bin/env bash
# Installs the Debian packages the project needs. Quick when everything is
# already there: apt-get runs only for what is missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache git
    # the linker of the listing program (app/CMakeLists.txt)
    lld
    libsqlite3-dev libicu-dev libplist-dev
    libcairo2-dev libpango1.0-dev librsvg2-dev
    libcurl4-openssl-dev libssl-dev openssl zlib1g-dev
    libprotobuf-c-dev protobuf-c-compiler
    libjpeg-dev libpng-dev libgif-dev
    libsdl2-dev libx11-dev xvfb xdotool
    # the faces text is drawn in (platform/graphics/FontConfiguration.cpp):
    # PT Sans, DejaVu Sans with its oblique, and for names in other scripts
    # Noto (Greek, Hebrew, Arabic) and WenQuanYi Micro Hei (Chinese,
    # Japanese, Korean)
    fonts-paratype fonts-dejavu-core fonts-dejavu-extra
    fonts-noto-core fonts-noto-ui-core fonts-wqy-microhei
    # tests and benchmarks; the calendar tests read exported files with
    # python3's icalendar module
    libcpp-httplib-dev libgtest-dev libgmock-dev libbenchmark-dev
    # the fake crash service reads the uploads' XML
    libxml2-dev
    python3-icalendar time
    # the stacks of every thread of a test that hangs (tests/support/TestMain.cpp)
    gdb
    libsecret-1-dev gnome-keyring dbus-daemon
    rapidjson-dev nlohmann-json3-dev libsimdjson-dev
    # the desktop's tools the tests meet the application with: the menu
    # entry's validator and the menu's and MIME databases' tools (which
    # scripts/install-desktop.sh runs), khard and vdirsyncer reading and
    # syncing the user's address books, radicale as the CardDAV server on
    # the loopback
    desktop-file-utils shared-mime-info khard vdirsyncer radicale
    # the sanitizer build that scripts/test.sh runs (clang, its sanitizers
    # and libFuzzer) and the fuzz build
    clang libclang-rt-14-dev
)

# One question to the package database for the whole list (a program
# started for each package took seconds): a line for each package it knows,
# one for each architecture a package is installed for; one it doesn't know
# is named on stderr only (and makes it end with 1), and so is missing.
declare -A installed=()
while IFS=$'\t' read -r name status; do
    if [[ "$status" == "install ok installed" ]]; then
        installed[$name]=1
    fi
done < <(dpkg-query -W -f='${Package}\t${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
    if [[ -z "${installed[$p]:-}" ]]; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}" >&2
    SUDO=""
    if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
    export DEBIAN_FRONTEND=noninteractive
    # Another install running at the same time holds the package manager's
    # locks: wait for it (up to ten minutes) instead of failing.
    apt_get() {
        local err deadline=$((SECONDS + 600))
        err="$(mktemp)"
        until $SUDO apt-get -o DPkg::Lock::Timeout=600 "$@" 2>"$err"; do
            if ! grep -q 'Could not get lock\|Unable to lock\|is held by process' "$err" || ((SECONDS >= deadline)); then
                cat "$err" >&2
                rm -f "$err"
                return 1
            fi
            echo "setup: waiting for another package install to finish" >&2
            sleep 5
        done
        grep -v '^debconf: delaying package configuration' "$err" >&2 || true
        rm -f "$err"
    }
    apt_get update -qq
    apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
