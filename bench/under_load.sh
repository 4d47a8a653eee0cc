#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Clean updates through the window and through kiwel while CPU hogs keep every core busy, as on a user's
# loaded computer: bench/under_load.sh [BUILD_DIR [UPDATES [HOGS]]]. Installs stress-ng when missing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/release}"
updates="${2:-100}"
hogs="${3:-8}"
if ! command -v stress-ng >/dev/null; then
    if [ "$(id -u)" = 0 ]; then apt-get install -y stress-ng >/dev/null; else sudo apt-get install -y stress-ng >/dev/null; fi
fi
stress-ng --cpu "$hogs" --timeout 0 --quiet &
hog=$!
trap 'kill "$hog" 2>/dev/null; wait "$hog" 2>/dev/null || true' EXIT
sleep 2
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) with $hogs CPU hogs on $(nproc) cores"
KIWEL_BENCH_REPEAT="$updates" QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$build/bench/upload_bench"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
