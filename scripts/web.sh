#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The web page at home: installs what building it needs, builds it when it is missing or older than its
# sources, and serves build/web on http://127.0.0.1:PORT (default 8320) until Ctrl+C.
#   bash scripts/web.sh [PORT]
# Open the address in Chrome, Edge or another Chromium-based browser: they have Web Serial.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
port="${1:-8320}"
bash "$root/scripts/setup.sh" web
site="$root/build/web"
newest_source="$(find "$root/web" "$root/engine" "$root/link" -type f -newer "$site/kiwel.wasm" -print -quit 2>/dev/null || true)"
if [ ! -f "$site/kiwel.wasm" ] || [ -n "$newest_source" ]; then
    bash "$root/scripts/build-web.sh"
fi
echo "Serving $site; open the address below in Chrome, Edge or another Chromium-based browser."
exec node "$root/scripts/serve-web.mjs" "$site" "$port"
