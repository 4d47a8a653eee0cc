#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Configures and builds one build tree with Ninja: scripts/build.sh DIR [extra cmake options]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$1"
shift
# shellcheck source=scripts/compiler_cache.sh
source "$root/scripts/compiler_cache.sh"
cmake -G Ninja -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${kiwel_compiler_cache[@]}" "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
