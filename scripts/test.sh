#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, then builds and runs every test twice: a normal build and one with
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/setup.sh

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# The normal build is the Release type a packager builds, here with warnings as errors.
echo "== normal build =="
bash scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release -DKIWEL_TESTS=ON -DKIWEL_WERROR=ON
ctest --test-dir build/release --output-on-failure --no-tests=error -j 2
# The Debian package made from it, checked as a distribution checks one.
bash tests/package_test.sh build/release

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
