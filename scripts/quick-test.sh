#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The everyday test run: installs what is missing, builds the Release build as a packager does (the
# default generator, here with warnings as errors) into build/release and runs its tests. The whole run,
# scripts/test.sh, starts with this and adds the other builds.
#   bash scripts/quick-test.sh [ctest options, e.g. -R Upload]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/setup.sh test
# shellcheck source=scripts/compiler_cache.sh
source scripts/compiler_cache.sh

export QT_QPA_PLATFORM=offscreen

echo "== Release build (default generator) =="
# A tree left by another generator (scripts/build.sh uses Ninja) cannot be reused: start it afresh.
if [ -f build/release/CMakeCache.txt ] &&
    ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Unix Makefiles' build/release/CMakeCache.txt; then
    rm -rf build/release
fi
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DKIWEL_TESTS=ON -DKIWEL_WERROR=ON \
    "${kiwel_compiler_cache[@]}" >/dev/null
cmake --build build/release -j "$(nproc)"
ctest --test-dir build/release --output-on-failure --no-tests=error -j 2 "$@"
