#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages that a command needs. Does nothing when they are all there already, so it
# is safe to run again.
#   bash scripts/setup.sh [run] [test] [windows] [web]
#   bash scripts/setup.sh             what building and testing need (run and test)
#   bash scripts/setup.sh --windows   everything: the Windows build's and the web page's tools too
# When another program (an update, a software centre) is installing packages, it waits for that to
# finish, saying so, instead of failing.
set -euo pipefail

usage() {
    cat <<'EOT'
usage: scripts/setup.sh [GROUP...] [--windows]

Installs the Debian packages of the groups named (with apt-get as root, through sudo otherwise):
  run       building and running the programs: compiler, CMake, Qt, fonts, scdoc, ccache
            (scripts/run.sh and scripts/demo.sh ask for this alone)
  test      the test run besides: GoogleTest, a virtual display, lintian, AppStream, man-db
  windows   the Windows build: MinGW-w64, Wine, and what building Qt for MinGW needs
  web       the web page: emscripten (with node-acorn), Node.js and npm, Chromium for its tests
Every group brings run with it. Without a group: run and test. --windows: all four.

A package manager already at work is waited for, up to KIWEL_SETUP_LOCK_TIMEOUT seconds (600).
EOT
}

# What building and running need; the demo needs nothing more.
run_packages=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev libgl-dev qt6-l10n-tools
    nlohmann-json3-dev libcli11-dev
    fonts-dejavu-core fonts-liberation
    scdoc ccache
)
# The tests: their framework, the virtual display the demo's and the screenshots' tests use, the
# checks of the installed files and the Debian package, and of the scripts and the code's layout.
test_packages=(
    libgtest-dev libgmock-dev
    xvfb xauth imagemagick xdotool
    desktop-file-utils bash-completion
    lintian appstream man-db
    shellcheck clang-format
)
# The Windows build and its tests under Wine: scripts/build-windows.sh, and the test command; Qt for
# MinGW from Debian's source package (scripts/build-qt-mingw.sh), and the face the window carries on
# Windows.
windows_packages=(
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix googletest wine64
    dpkg-dev fonts-liberation2 unzip
)

# The web page: Debian's emscripten, whose optimizer needs acorn; GoogleTest's source for the engine's
# tests under Node; Chromium, which the page's tests drive. Node.js and npm come from Debian unless the
# machine has its own already.
web_packages=(
    emscripten node-acorn googletest chromium
)
if ! command -v node >/dev/null; then
    web_packages+=(nodejs)
fi
if ! command -v npm >/dev/null; then
    web_packages+=(npm)
fi

packages=("${run_packages[@]}")
[ $# -gt 0 ] || set -- test
for group in "$@"; do
    case "$group" in
        run) ;;
        test) packages+=("${test_packages[@]}") ;;
        windows) packages+=("${windows_packages[@]}") ;;
        web) packages+=("${web_packages[@]}") ;;
        --windows) packages+=("${test_packages[@]}" "${windows_packages[@]}" "${web_packages[@]}") ;;
        -h | --help) usage; exit 0 ;;
        *) echo "setup.sh: no such group: $group" >&2; usage >&2; exit 2 ;;
    esac
done

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        # Each package once, however many groups name it.
        case " ${missing[*]-} " in *" $p "*) ;; *) missing+=("$p") ;; esac
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

# The locks that apt and dpkg hold while they work; KIWEL_SETUP_LOCKS names others (for the tests).
read -r -a locks <<<"${KIWEL_SETUP_LOCKS:-/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock}"
lock_timeout="${KIWEL_SETUP_LOCK_TIMEOUT:-600}"
case "$lock_timeout" in
    '' | *[!0-9]*) echo "setup.sh: KIWEL_SETUP_LOCK_TIMEOUT must be a number of seconds" >&2; exit 2 ;;
esac

# Prints the process id of whoever holds a lock on file $1, if anybody does. /proc/locks, which
# everybody may read, lists the locks of every process (dpkg's and apt's fcntl locks, and flock's) by
# device and inode; the lock files themselves are for root alone.
lock_holder() {
    local dev ino key
    [ -e "$1" ] || return 0
    dev="$(stat -L -c %d "$1")" || return 0
    ino="$(stat -L -c %i "$1")" || return 0
    key="$(printf '%02x:%02x:%s' $(((dev >> 8) & 0xfff)) $(((dev & 0xff) | ((dev >> 12) & 0xfff00))) "$ino")"
    awk -v key="$key" '{ for (i = 2; i <= NF; i++) if ($i == key) { print $(i - 1); exit } }' /proc/locks
}

# Waits until none of the locks is held, saying once what it waits for.
wait_for_package_manager() {
    local waited=0 said="" lock pid
    while :; do
        pid=""
        for lock in "${locks[@]}"; do
            pid="$(lock_holder "$lock")"
            [ -z "$pid" ] || break
        done
        [ -n "$pid" ] || return 0
        if [ -z "$said" ]; then
            echo "waiting for another package manager to finish (process $pid holds $lock)..."
            said=yes
        fi
        if [ "$waited" -ge "$lock_timeout" ]; then
            echo "setup.sh: another package manager (process $pid) still holds $lock after $lock_timeout s;" \
                "run this again when it has finished" >&2
            exit 1
        fi
        sleep 1
        waited=$((waited + 1))
    done
}

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
    as_root=()
else
    as_root=(sudo)
fi
# apt-get itself waits too, for a package manager that starts between the look and the call.
apt_options=(-o "DPkg::Lock::Timeout=$lock_timeout")
# env: sudo would drop an exported DEBIAN_FRONTEND.
wait_for_package_manager
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${apt_options[@]}" update -qq
wait_for_package_manager
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${apt_options[@]}" install -y -qq \
    --no-install-recommends "${missing[@]}"
