#!/usr/bin/env bash
# Runs the program on a virtual display against the simulated cable and speed controller and saves a
# picture of its window: scripts/screenshot.sh [OUTPUT.png] [kiwel-sim options...]
# Needs a build in build/release (scripts/run.sh or scripts/test.sh make one).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(realpath -m "${1:-$root/docs/screenshot.png}")"
shift || true
sim_options=("$@")
[ ${#sim_options[@]} -gt 0 ] || sim_options=(--type H --version 1.5 --hw 1)

program="$root/build/release/kiwel-prog-tool"
sim="$root/build/release/tools/kiwel-sim/kiwel-sim"
for f in "$program" "$sim"; do
    [ -x "$f" ] || { echo "missing $f: build first (bash scripts/run.sh)" >&2; exit 1; }
done
IM=/usr/bin/import
CONVERT=/usr/bin/convert
[ -x "$IM" ] && [ -x "$CONVERT" ] || { echo "needs ImageMagick: apt-get install imagemagick" >&2; exit 1; }

work="$(mktemp -d)"
trap 'kill "${sim_pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
"$sim" "${sim_options[@]}" </dev/null >"$work/sim.out" 2>/dev/null &
sim_pid=$!
for _ in $(seq 50); do
    [ -s "$work/sim.out" ] && break
    sleep 0.1
done
printf '[KELD]\r\nPort=%s\r\n' "$(head -n 1 "$work/sim.out")" >"$work/KELD.ini"
cp "$root"/tests/data/demo/*.upd "$work/" 2>/dev/null || true

mkdir -p "$(dirname "$out")"
cd "$work"
xvfb-run -a -s "-screen 0 800x600x24" bash -c "
    '$program' &
    pid=\$!
    sleep 3
    '$IM' -window root '$work/screen.png'
    kill \$pid
"
# The window sits at its designed place on a black screen with no window manager: cut it out.
"$CONVERT" "$work/screen.png" -crop 300x300+344+125 +repage -trim +repage "$out"
echo "saved $out"
