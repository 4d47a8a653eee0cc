#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages that building, running and testing need. Does nothing when they are all
# there already, so it is safe to run again.
set -euo pipefail

packages=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev libgl-dev qt6-l10n-tools
    libgtest-dev libgmock-dev
    nlohmann-json3-dev libcli11-dev
    fonts-dejavu-core fonts-liberation
    xvfb xauth imagemagick xdotool
    desktop-file-utils
    scdoc bash-completion ccache
    lintian appstream man-db
)
# The Windows build and its tests under Wine: scripts/build-windows.sh, and the test command.
if [ "${1:-}" = "--windows" ]; then
    packages+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix googletest wine64)
    # Qt for MinGW from Debian's source package (scripts/build-qt-mingw.sh), and the face the window
    # carries on Windows.
    packages+=(dpkg-dev fonts-liberation2 unzip)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
    as_root=()
else
    as_root=(sudo)
fi
# env: sudo would drop an exported DEBIAN_FRONTEND.
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
