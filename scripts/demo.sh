#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The program with a simulated cable and speed controller, no hardware needed.
#
# Installs and builds what is missing, makes a fresh working directory build/demo with sample firmware
# packages, starts kiwel-sim (a virtual cable with a device on it, at the real 19200 baud) and the
# program, and stops the simulator when the program's window is closed.
#
# Two settings from the environment, for the tests: KIWEL_BIN names a build tree whose programs are used
# as they are (nothing is installed or built), KIWEL_DEMO_DIR another working directory.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

usage() {
    cat <<'EOT'
usage: scripts/demo.sh [DEVICE] [--refuse-blocks K] [--silent-after-blocks N]

DEVICE
  kiwel20   a Tervan Kiwel 20 speed controller (type H) with firmware 1.2 (the default)
  card      the Kiwel programming card (type F) with firmware 1.0
  blank     a Tervan Kiwel 20 without firmware (version 0.0)

Failures to try
  --refuse-blocks K         the device refuses the next K firmware blocks; each block is tried up
                            to 10 times, so K of 10 or more makes the update fail
  --silent-after-blocks N   the device stops answering after N blocks of an update

While the program runs, the demo passes commands to the simulator, one a line, from its standard
input (this terminal, or a pipe: some-command | scripts/demo.sh) and from the named pipe
build/demo/commands (from another terminal: echo detach > build/demo/commands):
  detach | attach     take the device off the cable or put it back
  unplug | plug       pull the cable out or put it back in
  refuse K            refuse the next K firmware blocks
  silent on|off       the device stops or resumes answering
  silent after N      the device stops answering after N more firmware blocks
  set ADDR VALUE      set a device parameter (1 to 5 are the settings)
  fault N drop|corrupt|junk|delay MS
                      damage the N-th reply byte from now (1: the next one) once: lose it,
                      flip its bits, put a stray byte before it, or send it MS ms late
  echo off|on         the cable stops returning the program's bytes, or returns them again
  image               how many firmware blocks the device took, and its version
EOT
}

device=kiwel20
sim_faults=()
while [ $# -gt 0 ]; do
    case "$1" in
        kiwel20|card|blank) device="$1" ;;
        --refuse-blocks|--silent-after-blocks)
            [ $# -ge 2 ] || { usage >&2; exit 2; }
            sim_faults+=("$1" "$2")
            shift ;;
        -h|--help) usage; exit 0 ;;
        *) usage >&2; exit 2 ;;
    esac
    shift
done

bin="${KIWEL_BIN:-}"
if [ -z "$bin" ]; then
    # Standard input is kept for the simulator's commands.
    bash "$root/scripts/setup.sh" run </dev/null
    bash "$root/scripts/build.sh" "$root/build/app" -DKIWEL_TESTS=OFF </dev/null
    bin="$root/build/app"
fi
program="$bin/kiwel-prog-tool"
sim="$bin/tools/kiwel-sim/kiwel-sim"
mkupd="$bin/tools/mkupd/kiwel-mkupd"

demo="${KIWEL_DEMO_DIR:-$root/build/demo}"
# Start afresh, but never empty a folder given from outside that no earlier demo made.
if [ -n "${KIWEL_DEMO_DIR:-}" ] && [ -d "$demo" ] && [ -n "$(ls -A "$demo")" ] && [ ! -e "$demo/.kiwel-demo" ]; then
    echo "$demo is not empty and was not made by the demo; not touching it" >&2
    exit 1
fi
rm -rf "$demo"
mkdir -p "$demo"
touch "$demo/.kiwel-demo"

# Sample packages: three versions for the demo speed controller, one for the same model with other
# hardware (rightly not listed), and one for the programming card.
"$mkupd" --type H --hw 1 --version 1.3 --sample --comment "Kiwel 20, demo build" -o "$demo/kiwel20-1.3.upd"
"$mkupd" --type H --hw 1 --version 1.4 --sample --comment "Kiwel 20, demo build" -o "$demo/kiwel20-1.4.upd"
"$mkupd" --type H --hw 1 --version 2.0 --sample --comment "Kiwel 20, demo build" -o "$demo/kiwel20-2.0.upd"
"$mkupd" --type H --hw 2 --version 2.1 --sample --comment "Kiwel 20 rev. 2, demo build" -o "$demo/kiwel20-hw2-2.1.upd"
"$mkupd" --type F --hw 1 --version 1.1 --sample --comment "programming card, demo build" -o "$demo/progcard-1.1.upd"

case "$device" in
    kiwel20) sim_device=(--type H --version 1.2 --hw 1) ;;
    card) sim_device=(--type F --version 1.0 --hw 1) ;;
    blank) sim_device=(--type H --version 0.0 --hw 1) ;;
esac

# The simulator reads its commands from a named pipe that this script holds open and writes to; anybody
# else may write to it too.
commands="$demo/commands"
mkfifo "$commands"
exec 3<>"$commands"
sim_pid=""
program_pid=""
# shellcheck disable=SC2317  # run by the trap below
cleanup() {
    if [ -n "$program_pid" ]; then
        kill "$program_pid" 2>/dev/null || true
    fi
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
    fi
    wait 2>/dev/null || true
    exec 3>&- || true
    rm -f "$commands"
}
trap cleanup EXIT

"$sim" "${sim_device[@]}" --paced --log --link "$demo/cable" ${sim_faults[@]+"${sim_faults[@]}"} \
    <"$commands" 2>"$demo/frames.log" 3>&- > >(sed -u 's/^/kiwel-sim: /') &
sim_pid=$!
for _ in $(seq 100); do
    [ -L "$demo/cable" ] && break
    sleep 0.1
done
if [ ! -L "$demo/cable" ]; then
    echo "kiwel-sim did not start" >&2
    exit 1
fi
printf '[KELD]\r\nPort=%s\r\n' "$demo/cable" >"$demo/KELD.ini"

(cd "$demo" && exec "$program") 3>&- &
program_pid=$!

cat <<EOT

The program runs in $demo, talking to kiwel-sim through $demo/cable.
Every frame the program sends is logged in $demo/frames.log.
Closing the program's window ends the demo.
Simulator commands (for example: detach, attach, refuse 10, image) go to $commands,
one a line.
EOT
# Commands come from a terminal or a pipe alike; without any (standard input at its end, as from
# /dev/null), the demo just waits for the window to close.
if [ -t 0 ]; then
    echo "Or type them here; 'help' lists them."
fi
while kill -0 "$program_pid" 2>/dev/null; do
    if IFS= read -r -t 0.5 line; then
        [ -n "$line" ] && printf '%s\n' "$line" >&3
    elif [ $? -le 128 ]; then
        break
    fi
done
status=0
wait "$program_pid" || status=$?
program_pid=""
exit "$status"
