#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The web page's browser tests: headless Chromium drives the built page (build/web) over the serial
# stand-in, the bridge and kiwel-sim (tests/web). Screenshots of the page's states go to SHOTS.
#   scripts/web-test.sh [SHOTS]        SHOTS: default build/web-shots
# Needs Node.js with npm and Debian's chromium (the test command installs them); the npm packages of
# tests/web are installed here, with npm's cache in ~/.cache/npm. Builds the page when build/web is
# missing or older than its sources, and kiwel-sim and kiwel-mkupd when they are missing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
shots="${1:-build/web-shots}"

for tool in node npm "${CHROMIUM:-/usr/bin/chromium}"; do
    if ! command -v "$tool" >/dev/null; then
        echo "web-test: $tool is missing" >&2
        exit 1
    fi
done

(cd tests/web && npm ci --no-audit --no-fund --prefer-offline --cache "${HOME}/.cache/npm" >/dev/null)

# The page's own files and the engine's sources: a build older than any of them is built again.
stale() {
    [ ! -f build/web/index.html ] || [ ! -f build/web/kiwel.wasm ] ||
        [ -n "$(find web link engine CMakeLists.txt -newer build/web/kiwel.wasm -type f -print -quit)" ]
}
if stale; then
    bash scripts/build-web.sh
fi

sim=build/release/tools/kiwel-sim/kiwel-sim
mkupd=build/release/tools/mkupd/kiwel-mkupd
if [ ! -x "$sim" ] || [ ! -x "$mkupd" ]; then
    if [ ! -f build/release/CMakeCache.txt ]; then
        # shellcheck source=scripts/compiler_cache.sh
        source scripts/compiler_cache.sh
        # The same folder and generator as scripts/quick-test.sh, which may configure it again later.
        cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DKIWEL_TESTS=OFF \
            "${kiwel_compiler_cache[@]}" >/dev/null
    fi
    cmake --build build/release -j 2 --target kiwel-sim kiwel-mkupd
fi

# The page's serial line alone, on a virtual clock; then the page in the browser.
node --test --test-reporter=spec tests/web/serial_line_test.mjs tests/web/serve_web_test.mjs tests/web/texts_test.mjs
rm -rf "$shots"
node --test-reporter=spec tests/web/page_test.mjs --web build/web --sim "$sim" --mkupd "$mkupd" --shots "$shots"
echo "web-test: screenshots in $shots"
