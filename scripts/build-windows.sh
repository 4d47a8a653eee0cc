#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-builds the engine, kiwel.exe and the link's tests for 64-bit Windows into build/windows, with
# Debian's MinGW-w64 compiler, statically linked. The window is not part of it (it needs Qt 6 for
# Windows).   scripts/build-windows.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$root/build/windows}"

bash "$root/scripts/setup.sh" --windows
cmake -G Ninja -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DKIWEL_WINDOW=OFF -DKIWEL_TESTS=ON -DKIWEL_WERROR=ON "${@:2}" >/dev/null
cmake --build "$dir" -j "$(nproc)" --target kiwel test_windows console_cp
echo "built $dir/cli/kiwel.exe"
