#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-builds for 64-bit Windows into build/windows, with Debian's MinGW-w64 compiler, statically
# linked: the engine, kiwel.exe, the link's tests and the window, kiwel-prog-tool.exe, with Qt for MinGW
# (scripts/build-qt-mingw.sh builds it the first time and keeps it in a cache folder outside the
# repository); then the .zip for Windows users. KIWEL_SKIP_WINDOWS_WINDOW=1 leaves the window out, for a
# developer's quick run.
#   scripts/build-windows.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$root/build/windows}"
started=$SECONDS

bash "$root/scripts/setup.sh" windows
qt=""
if [ "${KIWEL_SKIP_WINDOWS_WINDOW:-0}" != 1 ]; then
    qt="$(bash "$root/scripts/build-qt-mingw.sh")"
fi

window=(-DKIWEL_WINDOW=OFF)
targets=(kiwel test_windows console_cp)
if [ -n "$qt" ]; then
    window=(-DKIWEL_WINDOW=ON "-DKIWEL_MINGW_QT=$qt" -DQT_HOST_PATH=/usr
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)
    targets+=(kiwel-prog-tool)
    echo "the window too, with Qt from $qt"
else
    echo "KIWEL_SKIP_WINDOWS_WINDOW=1: kiwel.exe only, without the window"
fi
# shellcheck source=scripts/compiler_cache.sh
source "$root/scripts/compiler_cache.sh"
cmake -G Ninja -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" "${kiwel_compiler_cache[@]}" \
    -DKIWEL_TESTS=ON -DKIWEL_WERROR=ON "${window[@]}" "${@:2}" >/dev/null
cmake --build "$dir" -j "$(nproc)" --target "${targets[@]}"
echo "built $dir/cli/kiwel.exe"
if [ -n "$qt" ]; then
    echo "built $dir/kiwel-prog-tool.exe"
    (cd "$dir" && cpack -G ZIP >/dev/null) && echo "packed $(ls "$dir"/kiwel-prog-tool-*-windows-x64.zip)"
fi
echo "Windows build: $((SECONDS - started)) s"
