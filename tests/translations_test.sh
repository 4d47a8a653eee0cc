#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The window's English texts are complete: lupdate, run over the sources into a copy of the
# translation file, finds no text that is new, changed or gone.
#   tests/translations_test.sh LUPDATE SOURCE_DIR
set -euo pipefail
lupdate="$1"
src="$2"
ts="$src/window/translations/kiwel-prog-tool_en.ts"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$ts" "$work/copy.ts"
(cd "$src" && "$lupdate" -silent -locations none -no-obsolete -source-language ru -target-language en \
    window main.cpp -ts "$work/copy.ts") >/dev/null
if ! diff -u "$ts" "$work/copy.ts"; then
    echo "The window's texts have changed: run 'cmake --build BUILD --target update_translations' and"
    echo "translate every message marked unfinished in $ts."
    exit 1
fi
