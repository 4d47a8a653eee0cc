#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian packages from a build tree (kiwel, and kiwel-prog-tool where the window is built) and
# checks them as a distribution would: lintian with no error and no warning, each package's files and
# dependencies, the desktop entry, the AppStream metadata, the manual pages; and that every source file
# names its licence.
#   bash tests/package_test.sh BUILD_DIR
# Reports every fault it finds, then fails if there was one.
set -uo pipefail
build="$(cd "$1" && pwd)"
root="$(cd "$(dirname "$0")/.." && pwd)"

faults=0
fail() {
    echo "FAIL: $*" >&2
    faults=$((faults + 1))
}

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The packages, made in a folder of their own: kiwel always, kiwel-prog-tool with the window.
if ! (cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1); then
    cat "$work/cpack.log" >&2
    echo "FAIL: cpack -G DEB failed" >&2
    exit 1
fi
packages=(kiwel)
grep -qx 'KIWEL_WINDOW:BOOL=OFF' "$build/CMakeCache.txt" || packages+=(kiwel-prog-tool)
made="$(cd "$work/out" && find . -maxdepth 1 -name '*.deb' -printf '%f\n' | sed 's/_.*//' | sort | tr '\n' ' ')"
if [ "$made" != "$(printf '%s\n' "${packages[@]}" | sort | tr '\n' ' ')" ]; then
    echo "FAIL: cpack made the packages '$made', not ${packages[*]}" >&2
    exit 1
fi
deb() { echo "$work/out/$1"_*.deb; }
version="$(dpkg-deb -f "$(deb kiwel)" Version)"
echo "packages: ${packages[*]}, version $version"

# lintian: no error, no warning.
if out="$(lintian --fail-on error,warning "$work/out"/*.deb 2>&1)"; then
    echo "lintian: no error, no warning"
else
    fail "lintian: $(echo "$out" | grep -v 'running with root privileges')"
fi

# What each package holds, file by file: the command's files in kiwel, the window's in kiwel-prog-tool.
# (Read below as expected_PACKAGE.)
# shellcheck disable=SC2034
expected_kiwel='usr/bin/kiwel
usr/share/bash-completion/completions/kiwel
usr/share/doc/kiwel/changelog.gz
usr/share/doc/kiwel/copyright
usr/share/kiwel-prog-tool/60-kiwel-prog-tool.rules
usr/share/man/man1/kiwel.1.gz
usr/share/man/ru/man1/kiwel.1.gz'
# shellcheck disable=SC2034
expected_kiwel_prog_tool='usr/bin/kiwel-prog-tool
usr/share/applications/kiwel-prog-tool.desktop
usr/share/doc/kiwel-prog-tool/changelog.gz
usr/share/doc/kiwel-prog-tool/copyright
usr/share/icons/hicolor/16x16/apps/kiwel-prog-tool.png
usr/share/icons/hicolor/32x32/apps/kiwel-prog-tool.png
usr/share/icons/hicolor/48x48/apps/kiwel-prog-tool.png
usr/share/man/man1/kiwel-prog-tool.1.gz
usr/share/man/ru/man1/kiwel-prog-tool.1.gz
usr/share/metainfo/io.github.tervan.kiwel-prog-tool.metainfo.xml'
for p in "${packages[@]}"; do
    dpkg-deb -x "$(deb "$p")" "$work/$p"
    expected_var="expected_${p//-/_}"
    files="$(cd "$work/$p" && find . ! -type d | sed 's|^\./||' | sort)"
    if [ "$files" != "${!expected_var}" ]; then
        fail "$p holds other files than it should: $(diff <(echo "${!expected_var}") <(echo "$files") | grep '^[<>]' | tr '\n' ' ')"
    fi
    # The package's changelog names the package and its version first.
    if ! zcat "$work/$p/usr/share/doc/$p/changelog.gz" 2>/dev/null | head -n 1 | grep -qF "$p ($version)"; then
        fail "the changelog of $p does not start with $p ($version)"
    fi
    [ "$(dpkg-deb -f "$(deb "$p")" Version)" = "$version" ] || fail "$p is not of version $version"
    # Its manual pages format without a warning, the Russian ones too.
    for page in "$work/$p"/usr/share/man/man1/*.1.gz "$work/$p"/usr/share/man/ru/man1/*.1.gz; do
        if ! out="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)" || [ -n "$out" ]; then
            fail "man --warnings ${page#"$work/$p"/}: $out"
        fi
    done
done

# kiwel runs where there is no desktop: nothing of Qt, no fonts.
depends="$(dpkg-deb -f "$(deb kiwel)" Depends)"
case "$depends" in
    *qt* | *fonts-*) fail "kiwel depends on the window's libraries: $depends" ;;
esac
[[ "$depends" == *libstdc++6* ]] || fail "kiwel's dependencies were not computed from its libraries: $depends"

if [ -d "$work/kiwel-prog-tool" ]; then
    share="$work/kiwel-prog-tool/usr/share"
    # The window needs the command of its own version, Qt and the face it is laid out for.
    depends="$(dpkg-deb -f "$(deb kiwel-prog-tool)" Depends)"
    for d in "kiwel (= $version)" libqt6widgets6 fonts-liberation; do
        [[ ", $depends," == *", $d"[\ ,]* ]] || fail "kiwel-prog-tool does not depend on $d: $depends"
    done
    if ! out="$(desktop-file-validate "$share/applications/kiwel-prog-tool.desktop" 2>&1)" || [ -n "$out" ]; then
        fail "desktop-file-validate: $out"
    fi
    metainfo="$share/metainfo/io.github.tervan.kiwel-prog-tool.metainfo.xml"
    if ! out="$(appstreamcli validate --no-net "$metainfo" 2>&1)"; then
        fail "appstreamcli validate: $out"
    fi
    # The metainfo's release is the package's version.
    grep -qF "<release version=\"$version\"" "$metainfo" || fail "the AppStream metadata's release is not $version"
fi

# Every source file names its licence in its first lines.
if [ -e "$root/.git" ] && command -v git >/dev/null; then
    while IFS= read -r f; do
        case "$f" in
            *.cpp | *.h | *.def | *.in | *.rc | *.sh | *.cmake | *CMakeLists.txt | *.qrc | *.manifest | \
                *.desktop | *.rules | *.bash-completion | *.scd | .ci/run) ;;
            *) continue ;;
        esac
        # The licence file's own text in the package's format carries no such line.
        [ "$f" = dist/debian/copyright.in ] && continue
        if ! head -n 3 "$root/$f" | grep -q 'SPDX-License-Identifier: GPL-3.0-or-later'; then
            fail "$f has no SPDX-License-Identifier line"
        fi
    done < <(git -C "$root" ls-files)
fi

if [ "$faults" -ne 0 ]; then
    echo "packages: $faults fault(s)" >&2
    exit 1
fi
echo "packages: every check passed"
