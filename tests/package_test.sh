#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from a build tree and checks it as a distribution would: lintian with no
# error and no warning, the desktop entry, the AppStream metadata, the manual pages; and that every
# source file names its licence.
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

# The package, made in a folder of its own.
if ! (cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1); then
    cat "$work/cpack.log" >&2
    echo "FAIL: cpack -G DEB failed" >&2
    exit 1
fi
deb="$(find "$work/out" -maxdepth 1 -name '*.deb' | head -n 1)"
if [ -z "$deb" ]; then
    echo "FAIL: cpack made no .deb" >&2
    exit 1
fi
echo "package: $(basename "$deb")"

# lintian: no error, no warning.
if out="$(lintian --fail-on error,warning "$deb" 2>&1)"; then
    echo "lintian: no error, no warning"
else
    fail "lintian: $(echo "$out" | grep -v 'running with root privileges')"
fi

dpkg-deb -x "$deb" "$work/root"
share="$work/root/usr/share"

for f in doc/kiwel-prog-tool/copyright doc/kiwel-prog-tool/changelog.gz man/man1/kiwel.1.gz \
    man/man1/kiwel-prog-tool.1.gz bash-completion/completions/kiwel applications/kiwel-prog-tool.desktop \
    metainfo/io.github.tervan.kiwel-prog-tool.metainfo.xml; do
    [ -f "$share/$f" ] || fail "the package has no /usr/share/$f"
done

# The package's changelog names the package's version first.
version="$(dpkg-deb -f "$deb" Version)"
if ! zcat "$share/doc/kiwel-prog-tool/changelog.gz" | head -n 1 | grep -qF "kiwel-prog-tool ($version)"; then
    fail "the changelog does not start with version $version"
fi

if ! out="$(desktop-file-validate "$share/applications/kiwel-prog-tool.desktop" 2>&1)" || [ -n "$out" ]; then
    fail "desktop-file-validate: $out"
fi
if ! out="$(appstreamcli validate --no-net "$share/metainfo/io.github.tervan.kiwel-prog-tool.metainfo.xml" 2>&1)"; then
    fail "appstreamcli validate: $out"
fi
# The metainfo's release is the package's version.
if ! grep -qF "<release version=\"$version\"" "$share/metainfo/io.github.tervan.kiwel-prog-tool.metainfo.xml"; then
    fail "the AppStream metadata's release is not $version"
fi

# The manual pages format without a warning.
for page in "$share"/man/man1/*.1.gz; do
    if ! out="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)" || [ -n "$out" ]; then
        fail "man --warnings $(basename "$page"): $out"
    fi
done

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
    echo "package: $faults fault(s)" >&2
    exit 1
fi
echo "package: every check passed"
