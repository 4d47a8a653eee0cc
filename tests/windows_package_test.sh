#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The .zip that Windows users download, as they would check it: SHA256SUMS in it names every other file
# and each matches; the .zip's own checksum beside it matches; both programs carry a version block with
# the product's name, the project's version and the licence.
#   tests/windows_package_test.sh WINDOWS_BUILD_DIR
set -uo pipefail
win="$(cd "$1" && pwd)"
root="$(cd "$(dirname "$0")/.." && pwd)"
version="$(sed -n 's/^project(KiwelProgTool VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
name="kiwel-prog-tool-$version-windows-x64"
zip="$win/$name.zip"

failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

[ -f "$zip" ] || { echo "FAIL: no $zip"; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
unzip -q "$zip" -d "$work" || { echo "FAIL: $zip does not unzip"; exit 1; }
top="$work/$name"
[ -f "$top/SHA256SUMS" ] || { echo "FAIL: the .zip has no SHA256SUMS"; exit 1; }

(cd "$top" && sha256sum --quiet --strict -c SHA256SUMS) || fail "a file does not match SHA256SUMS"
listed="$(awk '{ print $2 }' "$top/SHA256SUMS" | sort)"
present="$(cd "$top" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | sort)"
[ "$listed" = "$present" ] || fail "SHA256SUMS lists [${listed//$'\n'/ }], the .zip holds [${present//$'\n'/ }]"
for exe in kiwel.exe kiwel-prog-tool.exe; do
    grep -q "  $exe\$" "$top/SHA256SUMS" || fail "SHA256SUMS has no line for $exe"
done

if [ -f "$zip.sha256" ]; then
    [ "$(awk '{ print $1 }' "$zip.sha256")" = "$(sha256sum "$zip" | awk '{ print $1 }')" ] ||
        fail "$name.zip.sha256 does not match the .zip"
else
    fail "no $name.zip.sha256 beside the .zip"
fi

# The version block's texts are UTF-16 strings in the program's resources.
for exe in kiwel.exe kiwel-prog-tool.exe; do
    texts="$(strings -el "$top/$exe")"
    for want in "ProductName" "Kiwel Prog Tool" "ProductVersion" "$version" "LegalCopyright" "OriginalFilename" "$exe"; do
        grep -qxF -- "$want" <<<"$texts" || fail "$exe's version block lacks \"$want\""
    done
    grep -q "GPL-3.0-or-later" <<<"$texts" || fail "$exe's version block does not name the licence"
done

if [ "$failed" -ne 0 ]; then
    echo "windows package: FAILED"
    exit 1
fi
echo "windows package: $name.zip, SHA256SUMS and version blocks as they should be"
