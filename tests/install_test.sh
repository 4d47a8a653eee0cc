#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs a build tree into an empty temporary prefix and checks what lands there:
#   bash tests/install_test.sh BUILD_DIR [CMAKE]
# Needs neither root nor the network. Reports every fault it finds, then fails if there was one.
set -euo pipefail

build="$1"
cmake="${2:-cmake}"
# ImageMagick's own tool; another `identify` may come first on PATH.
identify=/usr/bin/identify

prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT

faults=0
fail() {
    echo "FAIL: $*" >&2
    faults=$((faults + 1))
}

# Without the tools this check needs it cannot run: ctest reports it skipped (exit code 77).
for tool in desktop-file-validate readelf "$identify"; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is missing (scripts/setup.sh installs it)" >&2
        exit 77
    fi
done

unset DESTDIR
if ! log="$("$cmake" --install "$build" --prefix "$prefix" 2>&1)"; then
    echo "$log" >&2
    echo "FAIL: cmake --install failed" >&2
    exit 1
fi

# Only these may be installed: no simulator, tests, benchmarks, libraries or headers.
while IFS= read -r -d '' path; do
    rel="${path#"$prefix"/}"
    case "$rel" in
        bin/kiwel-prog-tool) ;;
        bin/kiwel) ;;
        share/applications/kiwel-prog-tool.desktop) ;;
        share/icons/hicolor/*/apps/kiwel-prog-tool.png) ;;
        share/kiwel-prog-tool/60-kiwel-prog-tool.rules) ;;
        share/metainfo/io.github.tervan.kiwel-prog-tool.metainfo.xml) ;;
        share/bash-completion/completions/kiwel) ;;
        share/doc/kiwel/copyright | share/doc/kiwel-prog-tool/copyright) ;;
        share/doc/kiwel/changelog.gz | share/doc/kiwel-prog-tool/changelog.gz) ;;
        share/man/man1/kiwel.1.gz | share/man/man1/kiwel-prog-tool.1.gz) ;;
        share/man/ru/man1/kiwel.1.gz | share/man/ru/man1/kiwel-prog-tool.1.gz) ;;
        *) fail "unexpected installed file: $rel" ;;
    esac
done < <(find "$prefix" -mindepth 1 ! -type d -print0)

# The programs: the window and the command.
build_abs="$(cd "$build" && pwd)"
for name in kiwel-prog-tool kiwel; do
    exe="$prefix/bin/$name"
    if [ ! -f "$exe" ] || [ ! -x "$exe" ]; then
        fail "bin/$name is missing or not executable"
        continue
    fi
    if ! readelf -h "$exe" 2>/dev/null | grep -q 'Type:.*\(EXEC\|DYN\)'; then
        fail "bin/$name is not an ELF program"
    fi
    if readelf -d "$exe" | grep -E '\((RPATH|RUNPATH)\)' | grep -qF "$build_abs"; then
        fail "bin/$name still looks for libraries in the build tree"
    fi
done
# The command runs where there is no desktop: it needs no Qt.
if readelf -d "$prefix/bin/kiwel" 2>/dev/null | grep -q 'NEEDED.*libQt'; then
    fail "bin/kiwel needs Qt"
fi
if [ "$("$prefix/bin/kiwel" --version 2>&1)" != "kiwel $(sed -n 's/^project(KiwelProgTool VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../CMakeLists.txt")" ]; then
    fail "bin/kiwel --version does not tell the project's version"
fi

# The desktop entry: valid without warnings or hints, and naming the installed program and icon.
desktop="$prefix/share/applications/kiwel-prog-tool.desktop"
if [ ! -f "$desktop" ]; then
    fail "share/applications/kiwel-prog-tool.desktop is missing"
else
    if ! out="$(desktop-file-validate "$desktop" 2>&1)" || [ -n "$out" ]; then
        fail "desktop-file-validate complains: $out"
    fi
    exec_name="$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")"
    if [ -z "$exec_name" ] || [ ! -x "$prefix/bin/$exec_name" ]; then
        fail "Exec=$exec_name is not an installed program in bin"
    fi
    icon_name="$(sed -n 's/^Icon=//p' "$desktop")"
    # The icon theme's minimum: a 48x48 picture in hicolor.
    if [ -z "$icon_name" ] || [ ! -f "$prefix/share/icons/hicolor/48x48/apps/$icon_name.png" ]; then
        fail "Icon=$icon_name has no installed 48x48 hicolor picture"
    fi
fi

# Every icon is a PNG of the size its folder names.
icons=0
for icon in "$prefix"/share/icons/hicolor/*/apps/*.png; do
    [ -e "$icon" ] || continue
    icons=$((icons + 1))
    folder="$(basename "$(dirname "$(dirname "$icon")")")"
    actual="$("$identify" -format '%m %wx%h' "$icon" 2>/dev/null || true)"
    if [ "$actual" != "PNG $folder" ]; then
        fail "${icon#"$prefix"/} is '${actual:-not a picture}', its folder says PNG $folder"
    fi
done
if [ "$icons" -eq 0 ]; then
    fail "no icons installed"
fi

# The udev rule file, installed for the user to copy.
rules="$prefix/share/kiwel-prog-tool/60-kiwel-prog-tool.rules"
if [ ! -s "$rules" ]; then
    fail "share/kiwel-prog-tool/60-kiwel-prog-tool.rules is missing or empty"
fi

if [ "$faults" -ne 0 ]; then
    echo "Installed files:" >&2
    (cd "$prefix" && find . ! -type d | sort) >&2
    exit 1
fi
echo "install into a prefix: all checks passed"
