#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The window program built for Windows, under Wine on a virtual display, against kiwel-sim on a COM port
# of the Wine prefix; and the Linux build's window, the same way, for comparison. Each must start and
# open the port KELD.ini names, identify the device with the same frames on the wire, show the settings
# page and write a setting picked with the keyboard, run a whole update from the firmware page with the
# version read back, and say "Ошибка подключения!" when every block is refused. Screenshots of each
# page go to the output folder; the Windows pages are compared with the Linux ones: a missing control
# or a clipped text fails, a difference in the pixels (font rendering) is reported.
#   tests/windows_window_test.sh WINDOWS_BUILD_DIR LINUX_BUILD_DIR [OUTPUT_DIR]
# Exits 77 (skipped) when Wine, Xvfb or a build is missing.
set -uo pipefail
win="$(cd "$1" && pwd)"
linux="$(cd "$2" && pwd)"
out="$(realpath -m "${3:-$win/window-test}")"
wine=/usr/lib/wine/wine64
exe="$win/kiwel-prog-tool.exe"
linux_exe="$linux/kiwel-prog-tool"
sim="$linux/tools/kiwel-sim/kiwel-sim"
mkupd="$linux/tools/mkupd/kiwel-mkupd"
IM=/usr/bin/import
COMPARE=/usr/bin/compare
for f in "$wine" "$exe" "$linux_exe" "$sim" "$mkupd" "$IM" "$COMPARE" /usr/bin/Xvfb /usr/bin/xdotool; do
    if [ ! -x "$f" ]; then
        echo "SKIP: $f is missing"
        exit 77
    fi
done

export WINEPREFIX="$win/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export KIWEL_LANG=ru
# Both windows on the virtual display, also when the caller runs Qt offscreen.
unset QT_QPA_PLATFORM
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    timeout 300 "$wine" wineboot -i >/dev/null 2>&1
fi

work="$(mktemp -d)"
pids=()
display_pid=""
cleanup() {
    for p in "${pids[@]}" $display_pid; do kill "$p" 2>/dev/null; done
    wait 2>/dev/null
    rm -f "$WINEPREFIX/dosdevices/com5"
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$out"

Xvfb -displayfd 5 -screen 0 800x600x24 -nolisten tcp 5>"$work/display" >/dev/null 2>&1 &
display_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "FAIL: Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"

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

# A control's centre, in the window's pixels, from the last page the report shows it on.
centre_of() {
    grep "^control $1 " "$report" | tail -n 1 | awk '{ print int($3 + $5 / 2), int($4 + $6 / 2) }'
}

click() {
    xdotool mousemove "$((X + $1))" "$((Y + $2))" click 1
    sleep 0.7
}

shot() {
    "$IM" -window root "$work/screen.png"
    /usr/bin/convert "$work/screen.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out/$platform-$1.png"
}

# The controls a page shows, the last time the report shows it: "name x y w h fits|clipped".
controls_of_page() {
    awk -v page="page $2" '{ sub(/\r$/, "") } $0 == page { block = ""; inside = 1; next } /^page / { inside = 0 } /^message / { inside = 0 }
        inside && /^control / { block = block $2 " " $7 "\n" } END { printf "%s", block }' "$1" | sort
}

run() {
    platform=$1
    local dir="$work/$platform"
    mkdir -p "$dir"
    report="$dir/report.txt"
    log="$dir/sim.log"
    "$mkupd" --type H --hw 1 --version 2.0 --sample -o "$dir/kiwel20-2.0.upd"
    mkfifo "$dir/commands"
    exec 3<>"$dir/commands"
    "$sim" --type H --version 1.5 --hw 1 --paced --log --link "$dir/cable" <"$dir/commands" >/dev/null 2>"$log" 3>&- &
    pids+=($!)
    wait_for 5 test -L "$dir/cable" || { fail "kiwel-sim did not start"; return; }
    local program=()
    if [ "$platform" = windows ]; then
        ln -sfn "$(readlink -f "$dir/cable")" "$WINEPREFIX/dosdevices/com5"
        printf '[KELD]\r\nPort=\\\\.\\COM5\r\n' >"$dir/KELD.ini"
        program=("$wine" "$exe")
    else
        printf '[KELD]\r\nPort=%s\r\n' "$dir/cable" >"$dir/KELD.ini"
        program=("$linux_exe")
    fi
    (cd "$dir" && KIWEL_WINDOW_REPORT="$report" exec "${program[@]}") >"$dir/program.log" 2>&1 3>&- &
    local program_pid=$!
    pids+=($program_pid)

    local window=""
    for _ in $(seq 1200); do
        window="$(xdotool search --name 'Tervan Kiwel Prog Tool' 2>/dev/null | head -n 1 || true)"
        [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || { fail "the window did not appear: $(tail -n 5 "$dir/program.log")"; return; }

    # Opens the port and identifies the device: the same frames as ever.
    wait_for 30 report_has "page 1" || { fail "the settings page did not come: $(tail -n 3 "$report" "$log" 2>&1)"; return; }
    local identification="frame check frame read 64 frame read 65 frame read 66 frame read 65 frame read 66 frame read 69 frame read 70 frame read 71 frame read 1 frame read 2 frame read 3 frame read 4 frame read 5"
    if ! grep '^frame ' "$log" | sed 's/ accepted$//; s/ refused$//' | tr '\n' ' ' | grep -qF "$identification"; then
        fail "the identification's frames differ: $(grep '^frame ' "$log" | head -n 20 | tr '\n' ';')"
    fi
    sleep 1
    eval "$(xdotool getwindowgeometry --shell "$window")"  # X, Y, WIDTH, HEIGHT
    shot settings

    # A setting picked with the keyboard: the brake list opened, one entry down, Enter.
    read -r bx by <<<"$(centre_of combo_brake)"
    click "$bx" "$by"
    xdotool key Down
    sleep 0.3
    xdotool key Return
    wait_for 10 log_has "frame write 2=" || fail "the brake picked with the keyboard was not written"

    # "Режим" → "Прошивка": the firmware page, the package listed.
    click 69 9
    click 108 51
    wait_for 10 report_has "page 2" || { fail "the firmware page did not come"; return; }
    sleep 1
    shot firmware
    read -r ux uy <<<"$(centre_of fw_but_upd)"
    click "$ux" "$uy"
    if ! wait_for 60 bash -c "echo image >&3; sleep 0.5; grep -q 'read 5' '$log' && [ \"\$(grep -c '^frame block' '$log')\" -ge 97 ]"; then
        fail "the update did not send its 97 blocks"
    fi
    sleep 3
    shot update-done
    if [ "$(grep -c '^frame block' "$log")" -ne 97 ]; then
        fail "$(grep -c '^frame block' "$log") block frames for a 97-block update"
    fi
    if report_has "message"; then
        fail "a good update said: $(grep '^message' "$report")"
    fi

    # Every block refused: "Ошибка подключения!".
    echo "refuse 1000" >&3
    click 69 9
    click 108 51
    sleep 1
    click "$ux" "$uy"
    wait_for 30 report_has "message Ошибка подключения!" || fail "a refused update did not say Ошибка подключения!"
    sleep 1
    shot refused
    # The failure's box waits for its Ok, and the program for the box: ended without asking.
    kill -9 "$program_pid" 2>/dev/null
    exec 3>&-
    cp "$report" "$out/$platform-report.txt"
    cp "$log" "$out/$platform-sim.log"
}

for platform in linux windows; do
    echo "== $platform"
    run "$platform"
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
    pids=()
done

# The Windows pages against the Linux ones: the same controls, no text clipped; pixels only reported.
platform=windows
for page in 1 2; do
    linux_controls="$(controls_of_page "$out/linux-report.txt" "$page" | cut -d' ' -f1)"
    windows_controls="$(controls_of_page "$out/windows-report.txt" "$page" | cut -d' ' -f1)"
    if [ -z "$linux_controls" ]; then
        fail "page $page: the Linux build's report names no control"
    elif [ "$linux_controls" != "$windows_controls" ]; then
        fail "page $page's controls differ: Linux [$(echo $linux_controls)], Windows [$(echo $windows_controls)]"
    fi
    clipped="$(controls_of_page "$out/windows-report.txt" "$page" | awk '$2 == "clipped" { print $1 }')"
    [ -z "$clipped" ] || fail "page $page: clipped text in $(echo $clipped)"
done
for name in settings firmware update-done; do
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
