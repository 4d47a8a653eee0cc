#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders every manual page of a build tree with all of groff's warnings on, and fails on any warning:
# the English pages in the C locale (plain ASCII, as `man` shows them where no locale is set) and in
# UTF-8, the Russian ones in UTF-8. Every English page has its Russian one.
#   bash tests/man_pages_test.sh BUILD_DIR
# Reports every fault it finds, then fails if there was one.
set -uo pipefail
build="$(cd "$1" && pwd)"

for tool in groff preconv man; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is missing (scripts/setup.sh test installs it)"
        exit 77
    fi
done
if ! compgen -G "$build/doc/*.1.gz" >/dev/null; then
    echo "SKIP: the build has no manual pages (scdoc is missing)"
    exit 77
fi

faults=0
fail() {
    echo "FAIL: $*" >&2
    faults=$((faults + 1))
}

# render PAGE LOCALE DEVICE: groff's own warnings (all of them), then man's, both on standard output.
render() {
    zcat "$1" | LC_ALL="$2" preconv -e UTF-8 | LC_ALL="$2" groff -man -t -ww -z -T"$3" 2>&1
    # man's warnings alone: its standard error, the page itself thrown away.
    # shellcheck disable=SC2069
    LC_ALL="$2" MANWIDTH=80 man --warnings -l "$1" 2>&1 >/dev/null
}

for page in "$build"/doc/*.1.gz "$build"/doc/ru/*.1.gz; do
    name="${page#"$build"/doc/}"
    case "$name" in
        ru/*) ways=("C.UTF-8 utf8") ;;
        *) ways=("C ascii" "C.UTF-8 utf8") ;;
    esac
    for way in "${ways[@]}"; do
        read -r locale device <<<"$way"
        out="$(render "$page" "$locale" "$device")"
        [ -z "$out" ] || fail "$name in $locale: $out"
    done
    # What the reader sees: the Russian page's headings in Russian, the English page's in ASCII.
    case "$name" in
        ru/*)
            text="$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null)"
            grep -q '^ОПИСАНИЕ$' <<<"$text" || fail "$name shows no heading ОПИСАНИЕ" ;;
        *)
            text="$(LC_ALL=C MANWIDTH=80 man -l "$page" 2>/dev/null | col -bx)"
            if LC_ALL=C grep -q '[^ -~]' <<<"$text"; then
                fail "$name is not plain ASCII in the C locale: $(LC_ALL=C grep -n '[^ -~]' <<<"$text" | head -3)"
            fi ;;
    esac
done

# Each English page has its Russian counterpart, and the other way round.
english="$(cd "$build/doc" && ls -- *.1.gz 2>/dev/null)"
russian="$(cd "$build/doc/ru" 2>/dev/null && ls -- *.1.gz 2>/dev/null)"
[ "$english" = "$russian" ] || fail "English pages: ${english//$'\n'/ }, Russian pages: ${russian//$'\n'/ }"

if [ "$faults" -ne 0 ]; then
    echo "manual pages: $faults fault(s)" >&2
    exit 1
fi
echo "manual pages: every page renders without a warning"
