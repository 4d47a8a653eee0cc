#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The window program built for Windows, under Wine on a virtual display, against kiwel-sim on COM ports
# of the Wine prefix; and the Linux build's window, the same way, for comparison. Each must start and
# open the port KELD.ini names, identify the device with the same frames on the wire, show the settings
# page and write a setting picked with the keyboard, run a whole update from the firmware page with the
# version read back, say "Ошибка подключения!" when every block is refused, and show the program's
# version on its About page. Under Wine, as a user meets it, the Windows window also must
#   - on a first start without KELD.ini, search \\.\COM100 down to \\.\COM1, pass over a port that opens
#     but does not echo, find the cable on the highest COM port that has one, and write KELD.ini;
#   - refuse a close during an update and say why;
#   - show every page in English with KIWEL_LANG=en, with no text cut.
# Screenshots of each go to the output folder; the Windows pages are compared with the Linux ones: a
# missing control or a clipped text fails, a difference in the pixels (font rendering) is reported.
#   tests/windows_window_test.sh WINDOWS_BUILD_DIR LINUX_BUILD_DIR [OUTPUT_DIR]
# Exits 77 (skipped) when Wine, Xvfb or a build is missing.
# The simulators' command descriptors (com9_fd, sim_in_cable, ...) are named by eval as they start.
# shellcheck disable=SC2154
set -uo pipefail
win="$(cd "$1" && pwd)"
linux="$(cd "$2" && pwd)"
out="$(realpath -m "${3:-$win/window-test}")"
wine=/usr/lib/wine/wine64
exe="$win/kiwel-prog-tool.exe"
kiwel_exe="$win/cli/kiwel.exe"
linux_exe="$linux/kiwel-prog-tool"
sim="$linux/tools/kiwel-sim/kiwel-sim"
mkupd="$linux/tools/mkupd/kiwel-mkupd"
IM=/usr/bin/import
COMPARE=/usr/bin/compare
for f in "$wine" "$exe" "$kiwel_exe" "$linux_exe" "$sim" "$mkupd" "$IM" "$COMPARE" /usr/bin/Xvfb /usr/bin/xdotool; do
    if [ ! -x "$f" ]; then
        echo "SKIP: $f is missing"
        exit 77
    fi
done

export WINEPREFIX="$win/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export KIWEL_LANG=ru
# Both windows on the virtual display, also when the caller runs Qt offscreen.
unset QT_QPA_PLATFORM
# shellcheck source=tests/wine_prefix.sh
source "$(dirname "$0")/wine_prefix.sh"
wine_prefix_ready "$wine"
version="$("$wine" "$kiwel_exe" --version 2>/dev/null | tr -d '\r' | awk '{ print $2 }')"

work="$(mktemp -d)"
pids=()
display_pid=""
cleanup() {
    for p in "${pids[@]}" $display_pid; do kill "$p" 2>/dev/null; done
    wait 2>/dev/null
    for n in 3 5 7 42; do wine_com "$n"; done
    wine_prefix_done
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$out"

Xvfb -displayfd 5 -screen 0 800x600x24 -nolisten tcp 5>"$work/display" >/dev/null 2>&1 &
display_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "FAIL: Xvfb did not start"; exit 1; }
DISPLAY=":$(head -n 1 "$work/display")"
export DISPLAY

failed=0
fail() {
    echo "FAIL ($platform): $*"
    failed=1
}

# Waits up to $1 seconds for the command that follows to succeed.
wait_for() {
    local limit=$1
    shift
    for _ in $(seq $((limit * 10))); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

report_has() { grep -qF -- "$1" "$report" 2>/dev/null; }
log_has() { grep -qF -- "$1" "$log" 2>/dev/null; }
count_in_log() { grep -c -- "$1" "$log" 2>/dev/null || true; }
at_least_in_log() { [ "$(count_in_log "$1")" -ge "$2" ]; }
last_page_is() { [ "$(grep '^page ' "$report" 2>/dev/null | tail -n 1 | tr -d '\r')" = "page $1" ]; }

# A control's centre, in the window's pixels, from the last page the report shows it on.
centre_of() {
    grep "^control $1 " "$report" | tail -n 1 | awk '{ print int($3 + $5 / 2), int($4 + $6 / 2) }'
}

click() {
    xdotool mousemove "$((X + $1))" "$((Y + $2))" click 1
    sleep 0.7
}

# pick MENU ENTRY: opens the menu and clicks its entry, where the report says they are.
pick() {
    local x y
    read -r x y <<<"$(grep "^menu $1 " "$report" | tail -n 1 | awk '{ print int($3 + $5 / 2), int($4 + $6 / 2) }')"
    [ -n "$x" ] || { fail "the report names no menu $1"; return 1; }
    click "$x" "$y"
    read -r x y <<<"$(grep "^entry $2 " "$report" | tail -n 1 | awk '{ print int($3 + $5 / 2), int($4 + $6 / 2) }')"
    [ -n "$x" ] || { fail "the report names no entry $2"; return 1; }
    click "$x" "$y"
}

shot() {
    "$IM" -window root "$work/screen.png"
    /usr/bin/convert "$work/screen.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out/$platform-$1.png"
}

# The controls a page shows, the last time the report shows it: "name fits|clipped".
controls_of_page() {
    awk -v page="page $2" '{ sub(/\r$/, "") } $0 == page { block = ""; inside = 1; next } /^page / { inside = 0 } /^message / { inside = 0 }
        inside && /^control / { block = block $2 " " $7 "\n" } END { printf "%s", block }' "$1" | sort
}

# start_sim NAME [kiwel-sim options]: a simulated cable in $dir, its terminal linked as $dir/NAME, its
# frames logged in $dir/NAME.log, taking commands on the descriptor sim_in_NAME.
start_sim() {
    local name=$1
    shift
    mkfifo "$dir/$name.in"
    local fd
    exec {fd}<>"$dir/$name.in"
    eval "sim_in_$name=$fd"
    "$sim" --type H --version 1.5 --hw 1 --paced --log --link "$dir/$name" "$@" <"$dir/$name.in" >/dev/null \
        2>"$dir/$name.log" &
    pids+=($!)
    wait_for 5 test -L "$dir/$name" || fail "kiwel-sim $name did not start"
}

# start_program: the window of $platform in $dir, its report in $report; waits for the window and
# sets window, X, Y, WIDTH and HEIGHT.
start_program() {
    local program=("$linux_exe")
    [ "$platform" = windows ] && program=("$wine" "$exe")
    (cd "$dir" && KIWEL_WINDOW_REPORT="$report" exec "${program[@]}") >"$dir/program.log" 2>&1 &
    program_pid=$!
    pids+=("$program_pid")
    window=""
    for _ in $(seq 1200); do
        window="$(xdotool search --name 'Tervan Kiwel Prog Tool' 2>/dev/null | head -n 1 || true)"
        [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || { fail "the window did not appear: $(tail -n 5 "$dir/program.log")"; return 1; }
    eval "$(xdotool getwindowgeometry --shell "$window")"  # X, Y, WIDTH, HEIGHT
}

# Ends the programs and simulators of a part.
end_part() {
    for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
    pids=()
}

# The About page: the program's own version, the same as kiwel.exe's.
check_about() {
    pick N6 mn_about || return
    wait_for 10 report_has "page 3" || { fail "the About page did not come"; return; }
    grep -q "^control about_lbl1 .* Kiwel Prog Tool v $version\$" <(tr -d '\r' <"$report") ||
        fail "the About page does not show version $version: $(grep '^control about_lbl1 ' "$report")"
    sleep 1
    shot "$1"
}

# part NAME: a folder of its own for the next part of the test, with its report and its cable's log.
part() {
    dir="$work/$1"
    mkdir -p "$dir"
    report="$dir/report.txt"
    log="$dir/cable.log"
}

# kiwel20 NAME: a Kiwel 20 at 1.5 on the simulated cable NAME, which KELD.ini names (as COM5 under
# Wine), and a 2.0 package for it.
kiwel20() {
    "$mkupd" --type H --hw 1 --version 2.0 --sample -o "$dir/kiwel20-2.0.upd"
    start_sim "$1"
    if [ "$platform" = windows ]; then
        wine_com 5 "$(readlink -f "$dir/$1")"
        printf '[KELD]\r\nPort=\\\\.\\COM5\r\n' >"$dir/KELD.ini"
    else
        printf '[KELD]\r\nPort=%s\r\n' "$dir/$1" >"$dir/KELD.ini"
    fi
}

run() {
    part "$platform"
    kiwel20 cable
    start_program || return

    # Opens the port and identifies the device: the same frames as ever.
    wait_for 30 report_has "page 1" || { fail "the settings page did not come: $(tail -n 3 "$report" "$log" 2>&1)"; return; }
    local identification="frame check frame read 64 frame read 65 frame read 66 frame read 65 frame read 66 frame read 69 frame read 70 frame read 71 frame read 1 frame read 2 frame read 3 frame read 4 frame read 5"
    if ! grep '^frame ' "$log" | sed 's/ accepted$//; s/ refused$//' | tr '\n' ' ' | grep -qF "$identification"; then
        fail "the identification's frames differ: $(grep '^frame ' "$log" | head -n 20 | tr '\n' ';')"
    fi
    sleep 1
    shot settings

    # A setting picked with the keyboard: the brake list opened, one entry down, Enter.
    read -r bx by <<<"$(centre_of combo_brake)"
    click "$bx" "$by"
    xdotool key Down
    sleep 0.3
    xdotool key Return
    wait_for 10 log_has "frame write 2=" || fail "the brake picked with the keyboard was not written"

    # "Режим" → "Прошивка": the firmware page, the package listed.
    pick N8 mn_fw_load || return
    wait_for 10 report_has "page 2" || { fail "the firmware page did not come"; return; }
    sleep 1
    shot firmware
    read -r ux uy <<<"$(centre_of fw_but_upd)"
    local reads_before
    reads_before="$(count_in_log '^frame read 5$')"
    click "$ux" "$uy"
    if [ "$platform" = windows ]; then
        # Alt+F4 in the middle of the update: Windows asks the window to close, and it refuses, saying why.
        wait_for 30 at_least_in_log '^frame block' 10 || fail "the update did not start"
        xdotool key alt+F4
        if wait_for 10 report_has "close refused"; then
            shot close-refused
        else
            fail "a close during the update was not refused with a word"
        fi
        xdotool search --name 'Tervan Kiwel Prog Tool' >/dev/null 2>&1 || fail "the window closed during the update"
    fi
    # The settings are read again after the version: the update has ended.
    wait_for 60 at_least_in_log '^frame read 5$' $((reads_before + 1)) || fail "the update did not end"
    sleep 1
    shot update-done
    if [ "$(count_in_log '^frame block')" -ne 97 ]; then
        fail "$(count_in_log '^frame block') block frames for a 97-block update"
    fi
    if report_has "message"; then
        fail "a good update said: $(grep '^message' "$report")"
    fi

    # Every block refused: "Ошибка подключения!". The controller runs 1.5 again, as another one would, so
    # that 2.0 is no re-flash of the version it has (which the window would ask about first).
    echo "set 66 5" >&"$sim_in_cable"
    echo "set 65 1" >&"$sim_in_cable"
    echo "refuse 1000" >&"$sim_in_cable"
    # Another controller on the cable: the window identifies it and shows its settings first.
    wait_for 30 last_page_is 1 || fail "the controller at 1.5 was not identified afresh"
    sleep 0.5
    pick N8 mn_fw_load || return
    sleep 1
    click "$ux" "$uy"
    wait_for 30 report_has "message Ошибка подключения!" || fail "a refused update did not say Ошибка подключения!"
    sleep 1
    shot refused
    # The failure's box waits for its Ok, and the program for the box: ended without asking.
    end_part
    [ "$platform" = windows ] && wine_com 5
    cp "$report" "$out/$platform-report.txt"
    cp "$log" "$out/$platform-sim.log"

    # The About page, in a window started afresh.
    : >"$report"
    kiwel20 cable2
    start_program || return
    wait_for 30 report_has "page 1" || { fail "the settings page did not come again"; return; }
    check_about about
    end_part
    [ "$platform" = windows ] && wine_com 5
}

# A first start without KELD.ini: the search goes from \\.\COM100 down. COM42 opens but does not echo,
# COM7 and COM3 are cables with a device: COM7 must be found, and COM3 never reached.
first_start() {
    part first-start
    log="$dir/com7.log"
    start_sim com42 --no-device
    echo "echo off" >&"$sim_in_com42"
    start_sim com7
    start_sim com3
    for n in 42 7 3; do wine_com "$n" "$(readlink -f "$dir/com$n")"; done
    start_program || return
    wait_for 60 report_has "page 1" || fail "the device on COM7 was not found: $(tail -n 3 "$report" "$dir/program.log" 2>&1)"
    local expected
    expected="$(printf '[KELD]\r\nPort=\\\\.\\COM7\r\n')"
    wait_for 10 test "$(cat "$dir/KELD.ini" 2>/dev/null)" = "$expected" ||
        fail "KELD.ini after the search: $(cat -A "$dir/KELD.ini" 2>&1)"
    grep -q '^frame ' "$dir/com3.log" && fail "the search reached COM3 after it had found COM7"
    sleep 1
    shot first-start
    end_part
    for n in 42 7 3; do wine_com "$n"; done
}

# The window in English: every page, no text cut.
english() {
    part english
    kiwel20 cable
    KIWEL_LANG=en start_program || return
    wait_for 30 report_has "page 1" || { fail "the settings page did not come in English"; return; }
    if ! report_has "control status_lbl " || grep -q "^control status_lbl .*Подключ" "$report"; then
        fail "the status line is not English: $(grep '^control status_lbl ' "$report")"
    fi
    sleep 1
    shot en-settings
    pick N8 mn_fw_load || return
    wait_for 10 report_has "page 2" || { fail "the firmware page did not come in English"; return; }
    sleep 1
    shot en-firmware
    check_about en-about
    grep -q '^entry mn_about .* About$' <(tr -d '\r' <"$report") ||
        fail "the Help menu is not English: $(grep '^entry mn_about ' "$report")"
    for page in 1 2 3; do
        clipped="$(controls_of_page "$report" "$page" | awk '$2 == "clipped" { print $1 }')"
        [ -z "$clipped" ] || fail "English page $page: clipped text in ${clipped//$'\n'/ }"
    done
    cp "$report" "$out/$platform-en-report.txt"
    end_part
    wine_com 5
}

for platform in linux windows; do
    echo "== $platform"
    run
    end_part
done
platform=windows
echo "== windows: a first start without KELD.ini"
first_start
end_part
echo "== windows: in English"
KIWEL_LANG=en english
end_part

# The Windows pages against the Linux ones: the same controls, no text clipped; pixels only reported.
for page in 1 2; do
    linux_controls="$(controls_of_page "$out/linux-report.txt" "$page" | cut -d' ' -f1)"
    windows_controls="$(controls_of_page "$out/windows-report.txt" "$page" | cut -d' ' -f1)"
    if [ -z "$linux_controls" ]; then
        fail "page $page: the Linux build's report names no control"
    elif [ "$linux_controls" != "$windows_controls" ]; then
        fail "page $page's controls differ: Linux [${linux_controls//$'\n'/ }], Windows [${windows_controls//$'\n'/ }]"
    fi
    clipped="$(controls_of_page "$out/windows-report.txt" "$page" | awk '$2 == "clipped" { print $1 }')"
    [ -z "$clipped" ] || fail "page $page: clipped text in ${clipped//$'\n'/ }"
done
for name in settings firmware update-done about; do
    if [ -f "$out/linux-$name.png" ] && [ -f "$out/windows-$name.png" ]; then
        differ="$("$COMPARE" -metric AE -fuzz 10% "$out/linux-$name.png" "$out/windows-$name.png" "$out/diff-$name.png" 2>&1 >/dev/null)"
        echo "page $name: $differ pixels differ from the Linux build (fonts render differently; not a failure)"
    fi
done

if [ "$failed" -ne 0 ]; then
    echo "windows window: FAILED (screenshots and reports in $out)"
    exit 1
fi
echo "windows window: every check passed (screenshots in $out)"
