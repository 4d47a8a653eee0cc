#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# kiwel's bash completion, as bash calls it, with the words the built kiwel offers: each command line
# (its last word being completed) against the words offered.
#   tests/completion_test.sh COMPLETION_FILE KIWEL
# Exits 77 (skipped) when bash-completion is not installed.
set -uo pipefail
completion="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
kiwel_dir="$(cd "$(dirname "$2")" && pwd)"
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
nodes="$(mktemp -d)"
trap 'rm -rf "$work" "$nodes"' EXIT
cd "$work" || exit 1
touch fw-1.6.upd fw-2.0.upd notes.txt mine.json
mkdir models
# kiwel as the completion finds it, and the serial ports it sees: a device folder of its own, where
# ttyS0 is COM1 and ttyUSB0 is COM33.
PATH="$kiwel_dir:$PATH"
ln -s /dev/null "$nodes/ttyS0"
ln -s /dev/null "$nodes/ttyUSB0"
export KIWEL_DEVICE_DIR="$nodes"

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
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')
    if [ "$got" != "$expected" ]; then
        echo "FAIL: '$line': got '$got', expected '$expected'"
        failed=1
    fi
}

check "kiwel " "bench check find flash get info packages ports set"
check "kiwel fl" "flash"
check "kiwel --l" "--lang --log"
check "kiwel --lang " "en ru"
check "kiwel --lang=" "en ru"
check "kiwel --json i" "info"
check "kiwel --port COM1 fl" "flash"
check "kiwel -" "--help --json --lang --log --port --quiet --verbose --version -h -q -v"
check "kiwel info -" "--help --json"
check "kiwel find --" "--help --json --save"
check "kiwel packages --" "--all --help --json"
check "kiwel flash -" "--any-version --force --help --json"
check "kiwel bench -" "--any-version --flash --help --json --other-model --settings"
check "kiwel bench --flash " "fw-1.6.upd fw-2.0.upd models"
check "kiwel bench --settings=m" "mine.json models"
check "kiwel check -" "--help --json"
check "kiwel dance -" ""
check "kiwel set br" "brake="
check "kiwel set brake=h" "hard"
check "kiwel set brake=hard timing=" "15 22 7"
check "kiwel set cutoff=l" "lifepo lipo"
check "kiwel set voltage=" ""
check "kiwel set --from " "- mine.json models"
check "kiwel set --from=m" "mine.json models"
check "kiwel flash " "fw-1.6.upd fw-2.0.upd models"
check "kiwel flash fw-2" "fw-2.0.upd"
check "kiwel flash -- " "fw-1.6.upd fw-2.0.upd models"
check "kiwel packages " "models"
check "kiwel check " "fw-1.6.upd fw-2.0.upd models"
check "kiwel check fw-1.6.upd " "fw-1.6.upd fw-2.0.upd models"
check "kiwel --port " "$nodes/ttyS0 $nodes/ttyUSB0 COM1 COM33"
check "kiwel --port=COM3" "COM33"
if [ "$failed" -ne 0 ]; then
    exit 1
fi
echo "completion: all cases passed"
