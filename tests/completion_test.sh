#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# kiwel's bash completion, as bash calls it: each command line (its last word being completed) against
# the words offered.
#   tests/completion_test.sh COMPLETION_FILE
# Exits 77 (skipped) when bash-completion is not installed.
set -uo pipefail
completion="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
framework=/usr/share/bash-completion/bash_completion
if [ ! -f "$framework" ]; then
    echo "SKIP: bash-completion is not installed"
    exit 77
fi
# shellcheck disable=SC1090
source "$framework"
# shellcheck disable=SC1090
source "$completion"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
touch fw-1.6.upd fw-2.0.upd notes.txt mine.json
mkdir models
# A stand-in for kiwel's port list.
cat > fake-kiwel <<'PORTS'
#!/bin/sh
printf '%s\n' 'PORT        DEVICE          USB        DESCRIPTION' \
    '\\.\COM1    /dev/ttyS0                 [port]' \
    '\\.\COM33   /dev/ttyUSB0    0403:6001  FTDI FT232R USB UART (ftdi_sio)'
PORTS
chmod +x fake-kiwel

failed=0
# check "LINE" "EXPECTED WORDS": LINE is what was typed, split as bash splits it (at "=" too).
check() {
    local line=$1 expected=$2
    COMP_LINE=$line
    COMP_POINT=${#line}
    # bash's own split: blanks, and "=" as a word of its own.
    local spaced=${line//=/ = }
    read -r -a COMP_WORDS <<<"$spaced"
    [[ $line == *" " || $line == *"=" ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _kiwel
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' ' | sed 's/ $//')
    if [ "$got" != "$expected" ]; then
        echo "FAIL: '$line': got '$got', expected '$expected'"
        failed=1
    fi
}

check "kiwel " "find flash get info packages ports set"
check "kiwel fl" "flash"
check "kiwel --l" "--lang"
check "kiwel --lang " "en ru"
check "kiwel --lang=" "en ru"
check "kiwel --json i" "info"
check "kiwel info -" "--help --json -v"
check "kiwel find --" "--help --json --save"
check "kiwel set br" "brake="
check "kiwel set brake=h" "hard"
check "kiwel set brake=hard timing=" "15 22 7"
check "kiwel set cutoff=l" "lifepo lipo"
check "kiwel set voltage=" ""
check "kiwel set --from " "- mine.json models"
check "kiwel flash " "fw-1.6.upd fw-2.0.upd models"
check "kiwel flash fw-2" "fw-2.0.upd"
check "kiwel packages " "models"
check "./fake-kiwel --port " "/dev/ttyS0 /dev/ttyUSB0 COM1 COM33"
check "./fake-kiwel --port=COM3" "COM33"

if [ "$failed" -ne 0 ]; then
    exit 1
fi
echo "completion: all cases passed"
