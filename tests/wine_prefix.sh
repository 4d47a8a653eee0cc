# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Sourced by the Wine tests, with WINEPREFIX set.
#
# Wine gives a prefix COM ports for the machine's own /dev/ttyS* and USB adapters, as links in
# dosdevices/ that it makes when its server starts, and a program searching COM100 down to COM1 would
# open them; no test touches the machine's real ports. So the tests keep one Wine server running for
# the whole test, let it make its links, remove those, and link the simulators' terminals themselves:
# the running server makes none again.

# wine_prefix_ready WINE: makes the prefix, starts its server for the test, and removes every COM port
# Wine made. The caller's cleanup calls wine_prefix_done.
wine_prefix_ready() {
    wine_program="$1"
    wine_server="${wine_program%/*}/wineserver"
    "$wine_server" -k 2>/dev/null
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        timeout 300 "$wine_program" wineboot -i >/dev/null 2>&1
        "$wine_server" -k 2>/dev/null
    fi
    "$wine_server" -p >/dev/null 2>&1
    "$wine_program" cmd /c exit >/dev/null 2>&1
    local link
    for link in "$WINEPREFIX"/dosdevices/com*; do
        [ -L "$link" ] && rm -f "$link"
    done
}

wine_prefix_done() {
    "$wine_server" -k 2>/dev/null
}

# wine_com N PATH: COMn is the terminal PATH; wine_com N: there is no COMn again.
wine_com() {
    local link="$WINEPREFIX/dosdevices/com$1"
    if [ -n "${2:-}" ]; then
        ln -sfn "$2" "$link"
    else
        rm -f "$link"
    fi
}
