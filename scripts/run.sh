#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
#
#   scripts/run.sh              with the simulated cable and speed controller (kiwel-sim): the program
#                               runs in build/demo, whose KELD.ini names the simulator's port
#   scripts/run.sh --hardware   with the real cable, in the current directory
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
here="$(pwd)"

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$root/build/release" -DKIWEL_TESTS=OFF

program="$root/build/release/kiwel-prog-tool"
sim="$root/build/release/tools/kiwel-sim/kiwel-sim"

if [ "${1:-}" = "--hardware" ]; then
    cd "$here"
    exec "$program"
fi

demo="$root/build/demo"
mkdir -p "$demo"
"$sim" --type H --version 1.5 --hw 1 --log </dev/null >"$demo/kiwel-sim.out" 2>"$demo/kiwel-sim.log" &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null || true' EXIT

for _ in $(seq 50); do
    [ -s "$demo/kiwel-sim.out" ] && break
    sleep 0.1
done
port="$(head -n 1 "$demo/kiwel-sim.out")"
if [ -z "$port" ]; then
    echo "kiwel-sim did not start; see $demo/kiwel-sim.log" >&2
    exit 1
fi
printf '[KELD]\r\nPort=%s\r\n' "$port" >"$demo/KELD.ini"
if ls "$root"/tests/data/demo/*.upd >/dev/null 2>&1; then
    cp "$root"/tests/data/demo/*.upd "$demo/"
fi

cat <<EOT
Simulated cable and speed controller on $port (frames it receives: $demo/kiwel-sim.log).
The program runs in $demo; close its window to end both.
EOT
cd "$demo"
"$program"
