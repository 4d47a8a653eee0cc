#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The whole test run: installs what is missing, then builds with warnings as errors and tests
#   - the Release build as a packager makes it (the default generator), and its Debian package;
#   - the build without the window, which needs no Qt (what a bench computer without a desktop builds);
#   - the Windows build, under Wine;
#   - a build with AddressSanitizer and UndefinedBehaviorSanitizer.
# scripts/quick-test.sh is its first part alone.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/quick-test.sh
# shellcheck source=scripts/compiler_cache.sh
source scripts/compiler_cache.sh

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# The Debian package made from the Release build, checked as a distribution checks one.
bash tests/package_test.sh build/release

# Qt is kept out of reach: a look for it would fail the configuration.
echo "== build without the window (no Qt) =="
bash scripts/build.sh build/nowindow -DCMAKE_BUILD_TYPE=Release -DKIWEL_WINDOW=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON -DKIWEL_TESTS=ON -DKIWEL_WERROR=ON
ctest --test-dir build/nowindow --output-on-failure --no-tests=error -j 2

# The engine and kiwel.exe cross-built for Windows, tested under Wine against the simulator.
echo "== Windows build, tested under Wine =="
bash scripts/build-windows.sh build/windows
bash tests/windows_test.sh build/windows build/release
# The window built for Windows (when Qt for MinGW is in the cache, or KIWEL_BUILD_QT=1), under Wine.
if [ -f build/windows/kiwel-prog-tool.exe ]; then
    bash tests/windows_window_test.sh build/windows build/release build/windows/window-test
fi

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build =="
bash scripts/build.sh build/asan -DKIWEL_TESTS=ON -DKIWEL_SANITIZE=ON -DKIWEL_WERROR=ON
ctest --test-dir build/asan --output-on-failure --no-tests=error -j 2
