#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the web page into build/web: index.html, its scripts and style, and the engine as kiwel.js and
# kiwel.wasm. These are static files; any web server serves them (see the README).
#   scripts/build-web.sh [--tests]   --tests also builds the engine's tests for Node (build/wasm)
# Uses Debian's emscripten (scripts/setup.sh web installs it), with the system libraries it ships built.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
tests=OFF
if [[ "${1:-}" == "--tests" ]]; then
    tests=ON
fi
for tool in em++ emcmake node; do
    if ! command -v "$tool" >/dev/null; then
        echo "build-web: $tool is missing: run bash scripts/setup.sh web" >&2
        exit 1
    fi
done
# Debian's emscripten runs its optimizer with Node and finds acorn there.
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"
# shellcheck source=scripts/compiler_cache.sh
source "$root/scripts/compiler_cache.sh"
build="$root/build/wasm"
site="$root/build/web"
generator=()
if command -v ninja >/dev/null; then
    generator=(-G Ninja)
fi
emcmake cmake "${generator[@]}" -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=MinSizeRel -DKIWEL_WINDOW=OFF \
    -DKIWEL_TESTS="$tests" -DKIWEL_WERROR=ON "${kiwel_compiler_cache[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)"
rm -rf "$site.new"
mkdir -p "$site.new"
cp "$root"/web/page/* "$site.new/"
cp "$build/web/kiwel.js" "$build/web/kiwel.wasm" "$site.new/"
rm -rf "$site"
mv "$site.new" "$site"
echo "build-web: the page is in $site"
