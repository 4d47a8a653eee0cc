#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The whole test run: installs what is missing, then builds with warnings as errors and tests
#   - the Release build as a packager makes it (the default generator), and its Debian package;
#   - the build without the window, which needs no Qt (what a bench computer without a desktop builds);
#   - the Windows build, both programs and their .zip, under Wine;
#   - the web page: the engine built with em++, its tests under Node, and the page in headless Chromium;
#   - a build with AddressSanitizer and UndefinedBehaviorSanitizer.
# scripts/quick-test.sh is its first part alone.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

# Everything the whole run needs, installed at once at the start.
bash scripts/setup.sh test windows web
echo "== the scripts and the C++ layout =="
bash scripts/check-style.sh
bash scripts/quick-test.sh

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
# Its Debian package: kiwel alone.
bash tests/package_test.sh build/nowindow

# The web page: the engine in WebAssembly, the engine's own tests run by Node on it against the simulated
# device, and the page driven in headless Chromium over kiwel-sim (screenshots in build/web-shots).
echo "== web page =="
bash scripts/build-web.sh --tests
ctest --test-dir build/wasm --output-on-failure --no-tests=error
bash scripts/web-test.sh build/web-shots

# Both programs cross-built for Windows (Qt for MinGW is built once, the first time), tested under Wine
# against the simulator, and the package Windows users download. KIWEL_SKIP_WINDOWS_WINDOW=1 leaves the
# window out, for a developer's quick run only.
echo "== Windows build, tested under Wine =="
bash scripts/build-windows.sh build/windows
bash tests/windows_test.sh build/windows build/release
if [ "${KIWEL_SKIP_WINDOWS_WINDOW:-0}" = 1 ]; then
    echo "KIWEL_SKIP_WINDOWS_WINDOW=1: the window for Windows is neither built nor tested"
else
    bash tests/windows_package_test.sh build/windows
    bash tests/windows_window_test.sh build/windows build/release build/windows/window-test
fi

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build =="
bash scripts/build.sh build/asan -DKIWEL_TESTS=ON -DKIWEL_SANITIZE=ON -DKIWEL_WERROR=ON
ctest --test-dir build/asan --output-on-failure --no-tests=error -j 2
