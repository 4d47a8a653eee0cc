#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes the README's pictures of the program: each page, and an update under way. Runs the program on
# a virtual display against kiwel-sim and clicks through it as a user would.
#   scripts/screenshot.sh [OUTPUT_DIR]      (default: docs)
# The pictures are of the Russian window; KIWEL_LANG=en takes them of the English one.
set -euo pipefail
export KIWEL_LANG="${KIWEL_LANG:-ru}"
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(realpath -m "${1:-$root/docs}")"

bash "$root/scripts/setup.sh" test
bash "$root/scripts/build.sh" "$root/build/app" -DKIWEL_TESTS=OFF
bin="$root/build/app"
IM=/usr/bin/import
CONVERT=/usr/bin/convert

work="$(mktemp -d)"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display itself and names it once it is ready.
Xvfb -displayfd 5 -screen 0 800x600x24 -nolisten tcp 5>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
DISPLAY=":$(head -n 1 "$work/display")"
export DISPLAY

"$bin/tools/mkupd/kiwel-mkupd" --type H --hw 1 --version 1.3 --sample -o "$work/kiwel20-1.3.upd"
"$bin/tools/mkupd/kiwel-mkupd" --type H --hw 1 --version 1.4 --sample -o "$work/kiwel20-1.4.upd"
"$bin/tools/mkupd/kiwel-mkupd" --type H --hw 1 --version 2.0 --sample -o "$work/kiwel20-2.0.upd"

mkfifo "$work/commands"
exec 3<>"$work/commands"
"$bin/tools/kiwel-sim/kiwel-sim" --type H --version 1.2 --hw 1 --paced --no-device --link "$work/cable" \
    <"$work/commands" >/dev/null 2>&1 3>&- &
pids+=($!)
for _ in $(seq 50); do [ -L "$work/cable" ] && break; sleep 0.1; done
printf '[KELD]\r\nPort=%s\r\n' "$work/cable" >"$work/KELD.ini"

(cd "$work" && exec "$bin/kiwel-prog-tool") >/dev/null 2>&1 3>&- &
pids+=($!)
window=""
for _ in $(seq 100); do
    window="$(xdotool search --name 'Tervan Kiwel Prog Tool' 2>/dev/null | head -n 1 || true)"
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "the program's window did not appear" >&2; exit 1; }
sleep 1.5
eval "$(xdotool getwindowgeometry --shell "$window")"  # X, Y, WIDTH, HEIGHT

# Clicks at a point given in the window's own pixels (menus open as windows of their own, so screen
# coordinates are used throughout).
click() {
    xdotool mousemove "$((X + $1))" "$((Y + $2))" click 1
    sleep 0.6
}
shot() {
    "$IM" -window root "$work/screen.png"
    mkdir -p "$out"
    "$CONVERT" "$work/screen.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out/$1"
    echo "saved $out/$1"
}

# The cable without a device: the splash page and the yellow lamp.
shot page-splash.png
# A Kiwel 20 is plugged in: identified, settings page.
echo attach >&3
sleep 1.5
shot page-settings.png
# Mode -> Firmware.
click 69 9
click 108 51
shot page-firmware.png
# The update to 2.0 under way, and done.
click 165 114
click 208 173
sleep 2
shot update-running.png
sleep 4
shot update-done.png
# Help -> About.
click 121 9
click 140 51
shot page-about.png
