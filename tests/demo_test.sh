#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The demo command, as a newcomer runs it, on a virtual display: it must set up its folder, start the
# simulator and the program, let the program find the virtual speed controller, pass on the commands
# it is given through a pipe, and clean up after the program ends.   tests/demo_test.sh BUILD_DIR
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$(cd "$1" && pwd)"
work="$(mktemp -d)"
demo="$work/demo"
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
# The demo runs in a session of its own, so that its processes can be told apart from any others
# (another test run, a developer's demo) and all of them ended at the end.
demo_pid=""
cleanup() {
    [ -n "$demo_pid" ] && kill -KILL -- "-$demo_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
in_demo() { pgrep -s "$demo_pid" -x "$1"; }

# Without a virtual display this check cannot run: ctest reports it skipped (exit code 77).
for tool in xvfb-run xdotool setsid pgrep; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is missing (scripts/setup.sh installs it)"
        exit 77
    fi
done

# On the virtual display, not on the offscreen platform the other tests use; the port's lock in a folder
# of the test's own.
# Its standard input is a pipe that the test writes commands to.
mkdir -p "$work/locks"
mkfifo "$work/input"
exec 4<>"$work/input"
env -u QT_QPA_PLATFORM KIWEL_BIN="$bin" KIWEL_DEMO_DIR="$demo" KIWEL_LOCK_DIR="$work/locks" \
    setsid xvfb-run -a bash "$root/scripts/demo.sh" <"$work/input" 4>&- >"$work/out" 2>&1 &
demo_pid=$!

identified=""
for _ in $(seq 600); do
    if grep -q '^frame read 5$' "$demo/frames.log" 2>/dev/null; then
        identified=yes
        break
    fi
    kill -0 "$demo_pid" 2>/dev/null || break
    sleep 0.1
done
[ -n "$identified" ] || { fail "the program did not identify the simulated device"; cat "$work/out"; exit 1; }

# The first tick with the device identifies it: the presence check and its 13 reads.
expected='frame check
frame read 64
frame read 65
frame read 66
frame read 65
frame read 66
frame read 69
frame read 70
frame read 71
frame read 1
frame read 2
frame read 3
frame read 4
frame read 5'
[ "$(head -n 14 "$demo/frames.log")" = "$expected" ] || fail "identification frames: $(head -n 14 "$demo/frames.log")"

[ "$(printf '[KELD]\r\nPort=%s\r\n' "$demo/cable")" = "$(cat "$demo/KELD.ini")" ] || fail "KELD.ini: $(cat -A "$demo/KELD.ini")"
for p in kiwel20-1.3 kiwel20-1.4 kiwel20-2.0 kiwel20-hw2-2.1 progcard-1.1; do
    [ -s "$demo/$p.upd" ] || fail "no package $p.upd"
done

# await LINES FILE PATTERN: waits (up to a minute) until FILE has at least LINES lines matching PATTERN.
await() {
    for _ in $(seq 600); do
        [ "$(grep -c -- "$3" "$2" 2>/dev/null)" -ge "$1" ] && return 0
        kill -0 "$demo_pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}
# A command through the demo's standard input reaches the simulator: the device is taken off the
# cable (the program's checks go unheard), and put back (the program identifies it again).
# Four unheard checks: the three of the tick that finds the device gone, and one of the next tick's.
echo detach >&4
if await 4 "$demo/frames.log" '^frame check (no device)$'; then
    echo attach >&4
    await 2 "$demo/frames.log" '^frame read 71$' || fail "attach through the pipe: the device was not identified again"
else
    fail "detach through the pipe: no check went unheard"
fi
# And one through the named pipe the demo offers for another terminal.
echo image >"$demo/commands"
await 1 "$work/out" '^kiwel-sim: image ' || fail "image through build/demo/commands: no answer from the simulator"

# Closing the program ends the demo with the program's exit code and stops the simulator.
in_demo kiwel-sim >/dev/null || fail "kiwel-sim is not running"
program_pid="$(in_demo kiwel-prog-tool)"
if [ -n "$program_pid" ]; then
    kill -TERM "$program_pid"
else
    fail "the program is not running"
fi
for _ in $(seq 300); do
    kill -0 "$demo_pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$demo_pid" 2>/dev/null; then
    fail "the demo did not end with the program"
else
    wait "$demo_pid"
    status=$?
    [ "$status" -eq 0 ] || fail "the demo ended with $status"
fi
# The simulator ends a moment after the demo's script.
for _ in $(seq 300); do
    in_demo kiwel-sim >/dev/null || break
    sleep 0.1
done
in_demo kiwel-sim >/dev/null && fail "kiwel-sim is still running"
[ -e "$demo/cable" ] && fail "the link to the simulator was left behind"
[ -e "$demo/commands" ] && fail "the command pipe was left behind"

[ "$failures" -eq 0 ] || { cat "$work/out"; exit 1; }
echo "demo ok"
