#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows build under Wine, against kiwel-sim on pseudo-terminals: the Win32 port backend's tests
# and kiwel.exe end to end. COM ports of a Wine prefix of our own (under the Windows build folder) are
# links to the simulators' terminals.
#   tests/windows_test.sh WINDOWS_BUILD_DIR LINUX_BUILD_DIR
# Prints "windows: N passed, M failed"; exits 77 (skipped) when Wine or a build is missing.
# The simulators' command descriptors (com9_fd, sim_in_cable, ...) are named by eval as they start.
# shellcheck disable=SC2154
set -uo pipefail
win="$(cd "$1" && pwd)"
linux="$(cd "$2" && pwd)"
wine=""
for w in /usr/lib/wine/wine64 "$(command -v wine64 || true)"; do
    [ -n "$w" ] && [ -x "$w" ] && wine="$w" && break
done
kiwel="$win/cli/kiwel.exe"
tests="$win/tests/test_windows.exe"
console="$win/tests/console_cp.exe"
sim="$linux/tools/kiwel-sim/kiwel-sim"
mkupd="$linux/tools/mkupd/kiwel-mkupd"
for f in "$wine" "$kiwel" "$tests" "$console" "$sim" "$mkupd"; do
    if [ -z "$f" ] || [ ! -x "$f" ]; then
        echo "SKIP: ${f:-wine64} is missing"
        exit 77
    fi
done

export WINEPREFIX="$win/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# kiwel.exe speaks English unless a check says otherwise; Wine takes the words of the command line and
# writes to a terminal in the Unix locale's character set.
export KIWEL_LANG=en LANG=C.UTF-8
unset LC_ALL LC_MESSAGES LANGUAGE
# shellcheck source=tests/wine_prefix.sh
source "$(dirname "$0")/wine_prefix.sh"
wine_prefix_ready "$wine"

work="$(mktemp -d)"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    wait 2>/dev/null
    for n in 6 7 8 9; do wine_com "$n"; done
    wine_prefix_done
    rm -rf "$work"
}
trap cleanup EXIT

passed=0
failed=0
check() {  # check NAME CONDITION...
    local name="$1"
    shift
    if "$@"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL: $name"
    fi
}

# start_sim COM FIFO [kiwel-sim options]: a simulator whose terminal is COM in the prefix, taking
# commands through FIFO.
start_sim() {
    local com="$1" fifo="$2"
    shift 2
    mkfifo "$fifo"
    "$sim" --paced --type H --version 1.2 --hw 1 --link "$work/$com" "$@" <"$fifo" >/dev/null 2>&1 &
    pids+=($!)
    exec {fd}>"$fifo"
    eval "${com}_fd=$fd"
    for _ in $(seq 50); do [ -L "$work/$com" ] && break; sleep 0.1; done
    wine_com "${com#com}" "$(readlink "$work/$com")"
}
start_sim com9 "$work/in9"
# The port backend's tests send a block, which leaves a controller without firmware: they get their own.
start_sim com5 "$work/in5"
start_sim com6 "$work/in6" --unplug-after 20
start_sim com7 "$work/in7" --no-device
start_sim com8 "$work/in8" --unplug-after 3000

# The Win32 backend.
if KIWEL_TEST_PORT='\\.\COM5' KIWEL_TEST_UNPLUG='\\.\COM6' "$wine" "$tests" >"$work/gtest.log" 2>&1; then
    passed=$((passed + 1))
else
    failed=$((failed + 1))
    echo "FAIL: the port backend's tests"
    cat "$work/gtest.log"
fi

# kiwel.exe, in a folder of its own.
cd "$work" || exit 1
"$mkupd" --type H --hw 1 --version 2.0 --sample -o good.upd
"$mkupd" --type H --hw 2 --version 2.1 --sample -o other.upd
sed '20s/^..../XYZ!/' good.upd >damaged.upd
run() {  # run EXPECTED_STATUS OUTPUT_PART kiwel arguments...
    local expected="$1" part="$2"
    shift 2
    local out status
    out="$("$wine" "$kiwel" "$@" 2>&1)"
    status=$?
    if [ "$status" -ne "$expected" ] || [[ "$out" != *"$part"* ]]; then
        echo "kiwel $* gave $status, expected $expected with \"$part\":"
        echo "$out"
        return 1
    fi
}
check "find takes the highest COM port that echoes" run 0 '\\.\COM9' find
check "info" run 0 "Tervan Kiwel 20" --port COM9 info
check "get" run 0 "brake      1    Soft" --port '\\.\com9' get
check "set" run 0 "brake = 2 (Hard)" --port COM9 set brake=2
check "flash of 97 blocks" run 0 "now reports firmware 2.0" --port COM9 flash good.upd
check "the new version" run 0 "firmware:  2.0" --port COM9 info
check "no port" run 3 "COM3" --port COM3 info
check "no device" run 4 "no device answers" --port COM7 info
check "a package for other hardware" run 6 "Nothing was sent." --port COM9 flash other.upd
check "a damaged package" run 5 "damaged.upd is damaged: line" --port COM9 flash damaged.upd
# Words and texts in Russian: a Cyrillic argument arrives whole, a file with a Cyrillic name opens, a
# Russian system gets Russian, and a console shows it right whatever its code page.
"$mkupd" --type H --hw 1 --version 2.1 --sample -o "прошивка 2.1.upd"
check "a Cyrillic argument" run 0 "brake = 1 (Soft)" --port COM9 set brake=Мягкий
check "a package with a Cyrillic name" run 0 "now reports firmware 2.1" --port COM9 flash "прошивка 2.1.upd"
russian_system() {
    local out
    out="$(env -u KIWEL_LANG LC_ALL=ru_RU.UTF-8 "$wine" "$kiwel" --port COM9 get 2>&1)"
    [[ "$out" == *"brake      1    Мягкий"* ]] || { echo "$out"; return 1; }
}
check "a Russian system" russian_system
in_console() {  # in_console CODEPAGE: kiwel.exe's Russian in a console of that code page
    local out
    out="$(KIWEL_LANG=ru timeout 120 script -qec "'$wine' '$console' $1 '$kiwel' --port COM9 get" /dev/null)"
    [[ "$out" == *"Мягкий"* ]] || { echo "code page $1:"; printf '%s\n' "$out" | od -c | head -20; return 1; }
}
for cp in 437 866 1251 65001; do
    check "a console in code page $cp" in_console "$cp"
done
# Wine knows only the ports it made itself (no simulator's): the list is what it says, and its JSON is JSON.
ports_json() {
    local out
    out="$("$wine" "$kiwel" ports --json)" || { echo "$out"; return 1; }
    [[ "$out" == '{"format":1,"ports":['* ]] || { echo "$out"; return 1; }
}
check "ports" ports_json

# Another controller, at 1.2, that refuses the blocks.
echo "set 65 1" >&"$com9_fd"
echo "set 66 2" >&"$com9_fd"
echo "refuse 10" >&"$com9_fd"
sleep 0.3


check "blocks refused ten times" run 7 "refused block 1 of 97 10 times. The firmware in the device has not changed." --port COM9 flash good.upd
check "the cable pulled in mid-update" run 3 "The cable was disconnected at block" --port COM8 flash good.upd

echo "windows: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
